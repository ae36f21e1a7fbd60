/*
 * Plays X servers, Unix sockets and mute TCP ports on the local machine, and looks for display and
 * port numbers that are not in use. FakeXServer binds and listens in its constructor, then hands
 * the socket to one thread that takes clients in turn, reads their set-up and answers according to
 * the mode. Its destructor wakes that thread through a pipe and joins it before closing any
 * descriptor, which is why the client list needs no lock. The search functions release what they
 * bind for a probe, so their result describes the moment of the check and reserves nothing.
 */
#include "support/fake_display.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>

namespace plu::test {
namespace {

// A leading '@' asks for a name in Linux's abstract namespace: the first byte of sun_path stays
// zero and the name follows it. The length matters there, as each byte counted belongs to the
// name, so no final NUL is included. With sun_path at offset 2, "@ab" gives 2 + 1 + 2 = 5 and
// "/ab" gives 2 + 3 + 1 = 6.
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
  // Closing gives an abstract name back at once. A bound path would leave its socket file behind,
  // so callers pass abstract names here.
  if (fd >= 0) ::close(fd);
  return bound;
}

// SO_REUSEADDR is not set, so a port with connections still in TIME_WAIT counts as taken too. The
// connection attempt is made only after a successful bind, with the probing socket already closed.
bool tcpPortFree(int port) {
  const sockaddr_in address = loopback(port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool bound =
      fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return bound && !connects(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// What the X protocol's connection set-up reply holds, least significant byte first: protocol
// 11.0, one pixmap format, one 1024x768 screen of depth 24 with one TrueColor visual.
std::string XSetupReply() {
  std::string out;
  auto u8 = [&](unsigned v) { out.push_back(static_cast<char>(v & 0xFF)); };
  auto u16 = [&](unsigned v) { u8(v), u8(v >> 8); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  auto pad = [&](int n) { out.append(static_cast<std::size_t>(n), '\0'); };
  // The 29 counts the 4-byte words after these first 8 bytes: 32 bytes of fixed fields, 4 of
  // vendor name, 8 of format, 40 of screen, 8 of depth and 24 of visual make 116. A field added or
  // removed below must change it, or clients misread the reply.
  u8(1), pad(1), u16(11), u16(0), u16(29); // success, 29 words follow
  u32(1), u32(0x00200000), u32(0x001FFFFF), u32(256);
  // The leading 4 is the length of the vendor name "fake" appended next, which needs no padding
  // because it is a multiple of 4.
  u16(4), u16(65535), u8(1), u8(1), u8(0), u8(0), u8(32), u8(32), u8(8), u8(255), pad(4);
  out += "fake";
  u8(24), u8(32), u8(32), pad(5);                       // pixmap format
  u32(0x100), u32(0x20), u32(0xFFFFFF), u32(0), u32(0); // screen
  // The closing 0x21 names the screen's root visual and must equal the identifier that starts the
  // visual below.
  u16(1024), u16(768), u16(270), u16(203), u16(1), u16(1), u32(0x21);
  u8(0), u8(0), u8(24), u8(1);
  u8(24), pad(1), u16(1), pad(4);                                                   // depth
  u32(0x21), u8(4), u8(8), u16(256), u32(0xFF0000), u32(0xFF00), u32(0xFF), pad(4); // visual
  return out;
}

// The client's set-up: 12 bytes, then the authorisation's name and data, each padded to 4.
bool readClientSetup(int fd) {
  auto readAll = [fd](char* to, std::size_t n) {
    while (n > 0) {
      pollfd p{fd, POLLIN, 0};
      // The five seconds apply to each wait for data, not to the whole set-up. A client that
      // connects and stays silent is given up after that time.
      if (::poll(&p, 1, 5000) <= 0) return false;
      const ssize_t got = ::recv(fd, to, n, 0);
      if (got <= 0) return false;
      to += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  };
  unsigned char head[12];
  if (!readAll(reinterpret_cast<char*>(head), sizeof head)) return false;
  // The client chooses the byte order: 'l' means that its numbers come low byte first, and the two
  // lengths must be read accordingly.
  const bool lsb = head[0] == 'l';
  auto u16 = [&](int at) {
    return lsb ? head[at] | head[at + 1] << 8 : head[at] << 8 | head[at + 1];
  };
  // Each length is rounded up on its own: a name of 18 bytes and data of 16 make 20 + 16 = 36. The
  // bytes are read and dropped, so any authorisation is accepted, and with both lengths zero
  // nothing more is read.
  const std::size_t rest = static_cast<std::size_t>((u16(6) + 3) / 4 * 4 + (u16(8) + 3) / 4 * 4);
  std::string auth(rest, '\0');
  return readAll(auth.data(), rest);
}

void sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // Without MSG_NOSIGNAL, a client that has already hung up would raise SIGPIPE and end the test
    // process. Here the send fails and the rest is dropped.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

} // namespace

FakeXServer::FakeXServer(int number, bool tcp, Mode mode)
    : number_(number), tcp_(tcp), mode_(mode) {
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) return;
  if (tcp) {
    const sockaddr_in address = loopback(6000 + number);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ >= 0 &&
        ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(listen_fd_);
      listen_fd_ = -1;
    }
  } else {
    sockaddr_un address{};
    // The abstract form of the X socket name creates no file, so the destructor has nothing to
    // unlink.
    const socklen_t length = unixAddress("@/tmp/.X11-unix/X" + std::to_string(number), address);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ >= 0 &&
        ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      ::close(listen_fd_);
      listen_fd_ = -1;
    }
  }
  if (listen_fd_ >= 0 && ::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
  // Started last, once the descriptors that serve() polls are set. If any step above failed, there
  // is no thread, and the destructor's joinable() check allows for that.
  if (listen_fd_ >= 0) thread_ = std::thread([this] { serve(); });
}

FakeXServer::~FakeXServer() {
  // The byte makes the pipe readable and ends the endless poll in serve(). The join has to come
  // before the loop over clients_, which the thread may still be extending.
  if (stop_pipe_[1] >= 0) (void)::write(stop_pipe_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  for (int fd : clients_)
    ::close(fd);
  for (int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]})
    if (fd >= 0) ::close(fd);
}

std::string FakeXServer::display() const {
  return (tcp_ ? "127.0.0.1:" : ":") + std::to_string(number_);
}

void FakeXServer::serve() {
  // Seeded with the display number, so a run's noise can be repeated. The generator lives across
  // clients, so the second client gets the bytes that follow the first one's.
  std::mt19937 random(number_);
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    // The stop pipe is looked at before accepting, so a stop wins over a client that is waiting at
    // the same time.
    if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (!readClientSetup(client)) {
      ::close(client);
      continue;
    }
    switch (mode_) {
    case Mode::StallAfterSetup:
    case Mode::CloseAfterSetup:
      sendAll(client, XSetupReply());
      break;
    case Mode::RandomBytes: {
      std::string noise(4096, '\0');
      for (char& c : noise)
        c = static_cast<char>(random());
      sendAll(client, noise);
      break;
    }
    case Mode::ShortSetup: {
      std::string reply = XSetupReply();
      // Bytes 6 and 7 hold the count of words to follow. The client is promised 65535 * 4 = 262140
      // bytes after the first 8 but gets 1016, and the connection then stays open without the
      // rest.
      reply[6] = reply[7] = static_cast<char>(0xFF); // 65535 words: 262 KB declared
      reply.resize(1024, '\0');
      sendAll(client, reply);
      break;
    }
    }
    if (mode_ == Mode::CloseAfterSetup) {
      ::close(client);
    } else {
      // Kept open until the destructor, so the client meets silence and not an end of file.
      clients_.push_back(client);
    }
  }
}

// With listening false the name is bound but refuses connections, like one held by a process that
// does not serve it. A failed bind or listen leaves fd_ at -1, and the destructor then does
// nothing.
FakeUnixSocket::FakeUnixSocket(std::string path, bool listening) : path_(std::move(path)) {
  sockaddr_un address{};
  const socklen_t length = unixAddress(path_, address);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      (listening && ::listen(fd_, 8) != 0)) {
    ::close(fd_);
    fd_ = -1;
  }
}

FakeUnixSocket::~FakeUnixSocket() {
  if (fd_ < 0) return;
  ::close(fd_);
  // An abstract name goes away with its socket, but a path stays on disk and would make the next
  // bind to it fail.
  if (path_.front() != '@') ::unlink(path_.c_str());
}

// Takes the first port it can bind among 200 starting at first. The kernel completes connections
// for a listening socket without an accept, so clients connect and then wait for an answer that is
// not sent.
SilentTcpServer::SilentTcpServer(int first) {
  for (int port = first; port < first + 200 && fd_ < 0; ++port) {
    const sockaddr_in address = loopback(port);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd, 8) == 0) {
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

// A display counts as unused when its socket file is absent, its abstract name can be bound and
// refuses connections, and TCP port 6000 + n is free. A leftover file X90 is enough to move a
// search from 90 on to 91.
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
