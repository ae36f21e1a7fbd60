/*
 * Binds real local sockets to play window-system servers that refuse or stay silent, and probes
 * for display numbers and ports that are free. The fakes and the probes build their addresses with
 * the same helpers, so a name found free is the name a fake would bind. A fake keeps its
 * descriptor for its whole lifetime, while a probe closes its own before returning, so a probe's
 * answer holds only for the moment it was made.
 */
#include "support/fake_display.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>

namespace plu::test {
namespace {

// An abstract name starts with a zero byte in sun_path and its length counts no terminator, while
// a file path counts one. With sun_path at offset 2, "@ab" gives 2 + 1 + 2 = 5 and "/ab" gives 2 +
// 3 + 1 = 6.
socklen_t unixAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const bool abstract = !path.empty() && path.front() == '@';
  const std::string name = abstract ? path.substr(1) : path;
  const std::size_t offset = abstract ? 1 : 0;
  std::memcpy(address.sun_path + offset, name.data(),
              std::min(name.size(), sizeof address.sun_path - offset - 1));
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() +
                                (abstract ? 0 : 1));
}

bool connects(const sockaddr* address, socklen_t length) {
  const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool ok = fd >= 0 && ::connect(fd, address, length) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A name another process has bound without listening refuses connections, so only a bind
// tells it apart from a free one.
bool unixNameFree(const sockaddr_un& address, socklen_t length) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool bound =
      fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  // Closing frees an abstract name at once. A bound file path would stay behind on disk, so the
  // caller passes the abstract form.
  if (fd >= 0) ::close(fd);
  return bound;
}

bool tcpPortFree(int port) {
  const sockaddr_in address = loopback(port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool bound =
      fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return bound && !connects(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

} // namespace

FakeUnixSocket::FakeUnixSocket(std::string path, bool listening) : path_(std::move(path)) {
  sockaddr_un address{};
  const socklen_t length = unixAddress(path_, address);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      (listening && ::listen(fd_, 8) != 0)) {
    ::close(fd_);
    // Besides making ok() false, -1 keeps the destructor from unlinking a path that a failed bind
    // left in another socket's hands.
    fd_ = -1;
  }
}

FakeUnixSocket::~FakeUnixSocket() {
  if (fd_ < 0) return;
  ::close(fd_);
  if (path_.front() != '@') ::unlink(path_.c_str());
}

// Tries 200 ports: from 6000, that is 6000 to 6199. When none can be bound, port() stays 0.
SilentTcpServer::SilentTcpServer(int first) {
  for (int port = first; port < first + 200 && fd_ < 0; ++port) {
    const sockaddr_in address = loopback(port);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd, 8) == 0) {
      // The kernel completes connections into the listen backlog, so clients connect although
      // nothing here calls accept.
      fd_ = fd;
      port_ = port;
    } else {
      ::close(fd);
    }
  }
}

SilentTcpServer::~SilentTcpServer() {
  if (fd_ >= 0) ::close(fd_);
}

// The file, the abstract name and the TCP port must all be unused: for n = 5 these are
// /tmp/.X11-unix/X5, the same name in abstract form, and port 6005. The search has no upper limit.
int UnusedDisplayNumber(int first) {
  for (int n = first;; ++n) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    sockaddr_un address{};
    const socklen_t length = unixAddress("@" + path, address);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && unixNameFree(address, length) &&
        !connects(reinterpret_cast<const sockaddr*>(&address), length) && tcpPortFree(6000 + n))
      return n;
  }
}

int UnusedTcpPort(int first) {
  int port = first;
  while (!tcpPortFree(port))
    ++port;
  return port;
}

} // namespace plu::test
