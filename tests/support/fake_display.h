// Window-system servers that are not there: a socket nobody serves, a server that accepts and
// never replies, and a display number nobody uses.
#pragma once

#include <string>

namespace plu::test {

// A Unix stream socket bound at Path ("@name" is the abstract name), listening or not: not
// listening, a connection is refused; listening, it is accepted and never answered. The file
// is removed with the object.
class FakeUnixSocket {
public:
  FakeUnixSocket(std::string path, bool listening);
  ~FakeUnixSocket();
  FakeUnixSocket(const FakeUnixSocket&) = delete;
  FakeUnixSocket& operator=(const FakeUnixSocket&) = delete;
  [[nodiscard]] bool ok() const { return fd_ >= 0; }

private:
  std::string path_;
  int fd_ = -1;
};

// A loopback TCP listener that accepts and never replies, on the first free port from First.
class SilentTcpServer {
public:
  explicit SilentTcpServer(int first);
  ~SilentTcpServer();
  SilentTcpServer(const SilentTcpServer&) = delete;
  SilentTcpServer& operator=(const SilentTcpServer&) = delete;
  [[nodiscard]] int port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

// An X display number from First up with no local socket, abstract or file, and no TCP port
// 6000 + n in use.
[[nodiscard]] int UnusedDisplayNumber(int first);

// A loopback TCP port from First up that nobody listens on.
[[nodiscard]] int UnusedTcpPort(int first);

} // namespace plu::test
