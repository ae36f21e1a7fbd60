// platform/io/tcp_socket.cpp -- non-blocking IPv4 connects over every resolved address.
#include "platform/io/tcp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace plu::platform::io {

namespace {

Error resolverError(int code) {
  // EAI_SYSTEM means the cause is in errno; other codes have their text from gai_strerror().
  if (code == EAI_SYSTEM) return Error::lastErrno();
  return Error{code, ::gai_strerror(code)};
}

// Errors after which the connection is gone. On any other error send() and receive() leave the
// state as it was.
bool lostConnection(const Error& e) {
  return e.code == EPIPE || e.code == ECONNRESET || e.code == ENOTCONN || e.code == ETIMEDOUT;
}

} // namespace

Result<TcpSocket> TcpSocket::connect(std::string_view host, std::string_view port) {
  if (host.empty() || port.empty()) return Error::fromErrno(EINVAL);
  TcpSocket s;
  s.host_ = std::string(host);
  s.port_ = std::string(port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Fixing the socket type keeps the resolver from listing the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(s.host_.c_str(), s.port_.c_str(), &hints, &found); rc != 0)
    return resolverError(rc);
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const auto* bytes = reinterpret_cast<const Byte*>(a->ai_addr);
    // Copied out because the list is freed right after the loop, while update() may need the next
    // address much later.
    s.addresses_.emplace_back(bytes, bytes + a->ai_addrlen);
  }
  ::freeaddrinfo(found);
  if (s.addresses_.empty()) return Error::fromErrno(EADDRNOTAVAIL);
  if (auto started = s.startNext(); !started) return started.error();
  return s;
}

// Takes addresses in order and steps past each one before trying it, so none is tried twice. With
// two addresses, a refusal of the first seen in update() comes back here and starts the second.
// When none is left, the result is the last error of this call, or ECONNREFUSED if it had nothing
// to try.
Result<void> TcpSocket::startNext() {
  Error last = Error::fromErrno(ECONNREFUSED);
  fd_.reset();
  state_ = SocketState::Closed;
  while (next_address_ < addresses_.size()) {
    const auto& address = addresses_[next_address_++];
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return Error::lastErrno();
    const int one = 1;
    (void)::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(address.data()),
                  static_cast<socklen_t>(address.size())) == 0) {
      fd_ = std::move(fd);
      state_ = SocketState::Connected;
      return {};
    }
    // An interrupted connect goes on in the kernel, so EINTR is handled like one in progress.
    if (errno == EINPROGRESS || errno == EINTR) {
      fd_ = std::move(fd);
      state_ = SocketState::Connecting;
      return {};
    }
    last = Error::lastErrno();
  }
  return last;
}

Result<SocketState> TcpSocket::update() {
  if (state_ == SocketState::Closed || !fd_) return SocketState::Closed;
  // A pending connect reports its end, good or bad, as writable. Once connected only a hang-up is
  // asked for, so unread data does not make this poll return.
  pollfd p{fd_.get(), static_cast<short>(state_ == SocketState::Connecting ? POLLOUT : POLLRDHUP),
           0};
  int n = ::poll(&p, 1, 0);
  if (n < 0) return errno == EINTR ? Result<SocketState>(state_) : Error::lastErrno();
  if (n == 0) return state_;
  if (state_ == SocketState::Connecting) {
    int err = 0;
    socklen_t len = sizeof err;
    // Writable alone does not mean success; SO_ERROR holds the outcome of the connect.
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == 0) {
      state_ = SocketState::Connected;
      return state_;
    }
    if (auto next = startNext(); !next) {
      fd_.reset();
      // Gives the error of the attempt that just ended, since startNext() with no addresses left
      // has only its default to offer.
      return Error::fromErrno(err);
    }
    return state_;
  }
  // The descriptor stays open, so receive(), which tests fd_ and not Closed, can still fetch what
  // the peer sent before hanging up.
  if ((p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) state_ = SocketState::Closed;
  return state_;
}

Result<void> TcpSocket::waitConnected(Deadline until) {
  for (;;) {
    auto now = update();
    if (!now) return now.error();
    if (*now == SocketState::Connected) return {};
    if (*now == SocketState::Closed) return Error::fromErrno(ENOTCONN);
    // The same deadline covers all addresses: one that fails late leaves less time for the next.
    // After the wait, update() decides what the readiness meant.
    auto ready = waitReady(fd_.get(), POLLOUT, until);
    if (!ready) return ready.error();
    if (*ready == 0) {
      close();
      return Error::fromErrno(ETIMEDOUT);
    }
  }
}

SocketInterest TcpSocket::interest() const {
  switch (state_) {
  case SocketState::Connecting:
    return {false, true};
  case SocketState::Connected:
    // An idle connection is nearly always writable, so watching for that would keep waking the
    // loop.
    return {true, false};
  case SocketState::Closed:
    break;
  }
  return {};
}

Result<std::size_t> TcpSocket::send(ByteView data) {
  if (state_ != SocketState::Connected) return Error::fromErrno(ENOTCONN);
  auto sent = writeSome(fd_.get(), data, true);
  // Only the state changes; the descriptor stays until close() or a new connect attempt.
  if (!sent && lostConnection(sent.error())) state_ = SocketState::Closed;
  return sent;
}

Result<std::size_t> TcpSocket::send(ByteView data, Deadline until) {
  if (state_ != SocketState::Connected) return Error::fromErrno(ENOTCONN);
  auto sent = writeUntil(fd_.get(), data, until, true);
  if (!sent && lostConnection(sent.error())) state_ = SocketState::Closed;
  return sent;
}

Result<Received> TcpSocket::receive(std::span<Byte> buffer) {
  if (!fd_ || state_ == SocketState::Connecting) return Error::fromErrno(ENOTCONN);
  auto got = readSome(fd_.get(), buffer);
  if (!got) {
    if (lostConnection(got.error())) state_ = SocketState::Closed;
    return got.error();
  }
  if (got->eof) state_ = SocketState::Closed;
  return Received{got->count, got->eof};
}

Result<std::size_t> TcpSocket::pendingInput() const {
  if (!fd_) return Error::fromErrno(ENOTCONN);
  int n = 0;
  if (::ioctl(fd_.get(), FIONREAD, &n) != 0) return Error::lastErrno();
  return static_cast<std::size_t>(n < 0 ? 0 : n);
}

Result<bool> TcpSocket::waitReadable(Deadline until) const {
  if (!fd_) return Error::fromErrno(ENOTCONN);
  auto ready = waitReady(fd_.get(), POLLIN, until);
  if (!ready) return ready.error();
  // True also for a hang-up or error; the next receive() shows which it was.
  return *ready != 0;
}

// The host and port texts are kept, so host() and port() still answer after closing.
void TcpSocket::close() {
  fd_.reset();
  state_ = SocketState::Closed;
}

} // namespace plu::platform::io
