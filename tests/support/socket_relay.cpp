// tests/support/socket_relay.cpp -- one thread accepts, one thread per connection relays.
#include "socket_relay.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plu::test {
namespace {

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The zeroed struct and the one-byte-short copy keep the path terminated.
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  return a;
}

// Loops over partial sends; MSG_NOSIGNAL turns a closed peer into a false return instead of a
// SIGPIPE that would end the test process.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

} // namespace

SocketRelay::SocketRelay(std::string path, std::string target, Break how, std::size_t mark)
    : path_(std::move(path)), target_(std::move(target)), how_(how), mark_(mark) {
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un a = addressOf(path_);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    ADD_FAILURE() << "relay " << path_ << ": " << std::strerror(errno);
    return;
  }
  // Written once at shutdown and never read, so it stays readable and wakes the acceptor and every
  // relay thread.
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  acceptor_ = std::thread([this] { accept(); });
}

SocketRelay::~SocketRelay() {
  {
    std::lock_guard guard(lock_);
    // Setting both flags also frees a relay held at the mark, which then sees stopping_ at its
    // next turn.
    stopping_ = true;
    released_ = true;
  }
  changed_.notify_all();
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }
  // The acceptor is joined first because it alone appends to relays_; after that the vector can be
  // walked without a lock.
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& t : relays_)
    t.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
  ::unlink(path_.c_str());
}

bool SocketRelay::waitForMark(std::chrono::milliseconds timeout) const {
  std::unique_lock guard(lock_);
  // marked_ is never reset, so once any connection has reached the mark later calls return true at
  // once.
  return changed_.wait_for(guard, timeout, [this] { return marked_; });
}

void SocketRelay::release() {
  {
    std::lock_guard guard(lock_);
    // Stays set: connections that reach the mark later are not held either.
    released_ = true;
  }
  changed_.notify_all();
}

void SocketRelay::accept() {
  for (;;) {
    pollfd fds[] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    relays_.emplace_back([this, client] { relay(client); });
    if (how_ == Break::GoneAfterFirst) {
      ::close(listen_fd_);
      // The destructor must not close this descriptor again; it reads the field only after joining
      // this thread.
      listen_fd_ = -1;
      return;
    }
  }
}

void SocketRelay::relay(int client) {
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un a = addressOf(target_);
  if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    if (server >= 0) ::close(server);
    ::close(client);
    return;
  }
  // Counted per connection, so each one meets the mark on its own.
  std::size_t sent = 0; // from the client, relayed
  bool past_mark = false;
  char buf[16 * 1024];
  for (;;) {
    {
      std::lock_guard guard(lock_);
      if (stopping_) break;
    }
    pollfd fds[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents != 0) break;
    if (fds[0].revents != 0) {
      // Up to the mark exactly, so that a drop leaves the rest unread.
      const std::size_t room = past_mark ? sizeof buf : std::min(sizeof buf, mark_ - sent);
      const ssize_t n = ::recv(client, buf, room, 0);
      if (n <= 0 || !writeAll(server, buf, static_cast<std::size_t>(n))) break;
      sent += static_cast<std::size_t>(n);
      if (!past_mark && sent >= mark_) {
        past_mark = true;
        {
          std::lock_guard guard(lock_);
          marked_ = true;
        }
        changed_.notify_all();
        if (how_ == Break::Drop) break;
        if (how_ == Break::Hold) {
          // Waiting here stops both directions, as this one thread serves them; the lock is
          // released while it waits.
          std::unique_lock guard(lock_);
          changed_.wait(guard, [this] { return released_; });
        }
      }
    }
    if (fds[1].revents != 0) {
      const ssize_t n = ::recv(server, buf, sizeof buf, 0);
      // Past the mark, DropAtAnswer discards the server's first bytes and closes, so the client's
      // request arrived but its answer is lost.
      if (n <= 0 || (past_mark && how_ == Break::DropAtAnswer) ||
          !writeAll(client, buf, static_cast<std::size_t>(n)))
        break;
    }
  }
  ::close(server);
  ::close(client);
}

} // namespace plu::test
