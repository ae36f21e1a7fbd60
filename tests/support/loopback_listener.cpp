// tests/support/loopback_listener.cpp -- one poll thread over the listener and its connections.
#include "loopback_listener.h"

#include "poll_read.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace plu::test {

namespace {

// The address leaves the port at 0, so the kernel picks a free one, and getsockname reads the
// choice back. On failure the result is -1 and port is left unchanged.
int boundLoopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

} // namespace

LoopbackListener::LoopbackListener(bool reading) : reading_(reading) {
  listen_fd_ = boundLoopback(port_);
  if (listen_fd_ < 0 || ::listen(listen_fd_, 16) != 0) {
    ADD_FAILURE() << "listen: " << std::strerror(errno);
    return;
  }
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Started last, because the thread reads both descriptors without taking the lock.
  thread_ = std::thread([this] { run(); });
}

LoopbackListener::~LoopbackListener() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  // The thread polls without a time limit, so stopping_ alone would go unnoticed and the join
  // below would hang.
  wake();
  // The descriptors are closed only after the join, so the thread cannot poll one that is already
  // gone.
  if (thread_.joinable()) thread_.join();
  for (auto& c : connections_)
    if (c.fd >= 0) ::close(c.fd);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

// The eventfd keeps its count until it is read, so a wake sent before the thread reaches poll is
// not lost.
void LoopbackListener::wake() const {
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

// Each round copies the poll set under the lock, sleeps without it so that other threads can get
// in, then takes it again to store what came.
void LoopbackListener::run() {
  for (;;) {
    // Slots 0 and 1 are fixed and connections follow from slot 2, with which[k] naming the
    // connection behind fds[k + 2]. If connection 1 of three is closed, which is {0, 2} and fds[3]
    // belongs to connection 2.
    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    std::vector<std::size_t> which;
    {
      std::lock_guard guard(lock_);
      if (stopping_) return;
      for (std::size_t i = 0; i < connections_.size(); ++i) {
        const auto& c = connections_[i];
        // A connection at its end would stay readable and make poll return at once each time. With
        // reading off, data stays in the kernel's buffers until the sender can write no more.
        if (c.fd < 0 || c.closed || !reading_) continue;
        fds.push_back({c.fd, POLLIN, 0});
        which.push_back(i);
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) {
      // Reading sets the eventfd back to zero; otherwise poll would never sleep again.
      std::uint64_t n = 0;
      (void)!::read(wake_fd_, &n, sizeof n);
    }
    std::lock_guard guard(lock_);
    bool accepted = false;
    if ((fds[0].revents & POLLIN) != 0) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      // Appending keeps the indexes in which valid; the new connection is first read in the next
      // round.
      if (fd >= 0) connections_.push_back({fd, {}, false});
      accepted = fd >= 0;
    }
    for (std::size_t k = 0; k < which.size(); ++k) {
      if (fds[k + 2].revents == 0) continue;
      auto& c = connections_[which[k]];
      // closeConnection may have run while poll slept without the lock.
      if (c.fd < 0) continue;
      char buffer[4096];
      // One read per round is enough, as poll reports any remainder again. End of file or a real
      // error marks the connection closed, but its descriptor stays open until closeConnection or
      // the destructor.
      const ssize_t got = ::read(c.fd, buffer, sizeof buffer);
      if (got > 0)
        c.bytes.append(buffer, static_cast<std::size_t>(got));
      else if (got == 0 || (errno != EAGAIN && errno != EINTR))
        c.closed = true;
    }
    // Counted after this round's reads: a close that came before the connect is seen by now.
    if (accepted) {
      // The new connection itself is left out: with connection 0 closed, 1 open and 2 just
      // accepted, open_before is 1.
      std::size_t open = 0;
      for (std::size_t i = 0; i + 1 < connections_.size(); ++i)
        open += connections_[i].closed ? 0 : 1;
      connections_.back().open_before = open;
    }
    changed_.notify_all();
  }
}

std::size_t LoopbackListener::connectionCount() const {
  std::lock_guard guard(lock_);
  return connections_.size();
}

std::string LoopbackListener::received(std::size_t i) const {
  std::lock_guard guard(lock_);
  return i < connections_.size() ? connections_[i].bytes : std::string();
}

std::string LoopbackListener::receivedAll() const {
  std::lock_guard guard(lock_);
  std::string all;
  for (const auto& c : connections_)
    all += c.bytes;
  return all;
}

bool LoopbackListener::waitForConnections(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock guard(lock_);
  // The condition is checked again at each notify, which also comes after rounds that brought
  // nothing; false means the time ran out.
  return changed_.wait_for(guard, timeout, [&] { return connections_.size() >= n; });
}

bool LoopbackListener::waitForBytes(std::size_t i, std::size_t count,
                                    std::chrono::milliseconds timeout) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, timeout, [&] {
    return i < connections_.size() && connections_[i].bytes.size() >= count;
  });
}

bool LoopbackListener::peerClosed(std::size_t i) const {
  std::lock_guard guard(lock_);
  return i < connections_.size() && connections_[i].closed;
}

std::size_t LoopbackListener::openWhenAccepted(std::size_t i) const {
  std::lock_guard guard(lock_);
  return i < connections_.size() ? connections_[i].open_before : 0;
}

void LoopbackListener::setReading(bool reading) {
  {
    std::lock_guard guard(lock_);
    reading_ = reading;
  }
  // The thread may be asleep on a poll set built with the old value, so it is woken to build a new
  // one.
  wake();
}

void LoopbackListener::send(std::size_t i, std::string_view bytes) {
  int fd = -1;
  {
    std::lock_guard guard(lock_);
    if (i < connections_.size()) fd = connections_[i].fd;
  }
  // Written outside the lock, because a peer that reads slowly would otherwise block the poll
  // thread as well. An index that is unknown or already closed fails the test.
  if (fd < 0 || !writeAll(fd, bytes)) ADD_FAILURE() << "send on connection " << i;
}

void LoopbackListener::closeConnection(std::size_t i) {
  {
    std::lock_guard guard(lock_);
    if (i >= connections_.size() || connections_[i].fd < 0) return;
    ::close(connections_[i].fd);
    // With -1 the poll thread and the destructor skip this entry, while the bytes received so far
    // stay readable.
    connections_[i].fd = -1;
    connections_[i].closed = true;
  }
  wake();
}

// Returns 0 when no port could be bound.
std::uint16_t LoopbackListener::unusedPort() {
  std::uint16_t port = 0;
  const int fd = boundLoopback(port);
  if (fd >= 0) ::close(fd); // bound but never listening: connects are refused
  return port;
}

} // namespace plu::test
