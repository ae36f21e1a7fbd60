// Window-system servers that are not there or do not work: a socket nobody serves, a server
// that accepts and never replies, X servers that go wrong after the client's set-up, and a
// display number nobody uses.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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

// An X server on display Number, on its abstract local socket or on loopback TCP port
// 6000 + Number, that reads each client's set-up and then goes wrong as Mode says. Connections
// are kept open until the object goes.
class FakeXServer {
public:
  enum class Mode {
    StallAfterSetup, // a valid set-up reply with one screen, then silence
    CloseAfterSetup, // a valid set-up reply, then the connection closed
    RandomBytes,     // 4 KB of random bytes, then silence
    ShortSetup,      // a set-up reply that declares 262 KB and sends 1 KB, then silence
  };
  FakeXServer(int number, bool tcp, Mode mode);
  ~FakeXServer();
  FakeXServer(const FakeXServer&) = delete;
  FakeXServer& operator=(const FakeXServer&) = delete;
  [[nodiscard]] bool ok() const { return listen_fd_ >= 0; }
  // The DISPLAY value that reaches it.
  [[nodiscard]] std::string display() const;

private:
  void serve();
  int number_;
  bool tcp_;
  Mode mode_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::vector<int> clients_;
  std::thread thread_;
};

// An X display number from First up with no local socket, abstract or file, and no TCP port
// 6000 + n in use.
[[nodiscard]] int UnusedDisplayNumber(int first);

// A loopback TCP port from First up that nobody listens on.
[[nodiscard]] int UnusedTcpPort(int first);

} // namespace plu::test
