// platform/io/fd_io.cpp -- non-blocking passes over a descriptor, bounded by a deadline.
#include "platform/io/fd_io.h"

#include "platform/io/quiet_sigpipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace plu::platform::io {

namespace {

// Moves bytes through a descriptor in passes that retry on EINTR and report "would block" as a
// count of zero. writeUntil alternates such passes with waitReady, which polls in slices until the
// deadline. Without the socket flag, not blocking depends on the descriptor itself being in
// non-blocking mode.
int msUntil(Deadline until) {
  // Rounding up turns 0.3 ms into 1, so poll sleeps instead of spinning on a zero timeout.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60'000 ? 60'000 : static_cast<int>(left);
}

} // namespace

Result<short> waitReady(int fd, short events, Deadline until) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, msUntil(until));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::lastErrno();
    }
    if (n > 0) return p.revents;
    // A slice lasts at most 60 seconds, so a 150-second wait polls for 60, 60 and 30.
    if (Clock::now() >= until) return short{0};
  }
}

Result<std::size_t> writeSome(int fd, ByteView data, bool socket) {
  if (data.empty()) return std::size_t{0};
  for (;;) {
    ssize_t n = 0;
    if (socket) {
      n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
      const QuietSigpipe quiet; // a FIFO whose reader went away
      n = ::write(fd, data.data(), data.size());
    }
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
    return Error::lastErrno();
  }
}

Result<std::size_t> writeUntil(int fd, ByteView data, Deadline until, bool socket) {
  std::size_t done = 0;
  while (done < data.size()) {
    auto n = writeSome(fd, data.subspan(done), socket);
    if (!n) {
      if (done > 0) return done;
      return n.error();
    }
    done += *n;
    if (done == data.size()) break;
    // Progress leads straight to another write; the deadline is consulted only after a pass that
    // took nothing.
    if (*n > 0) continue;
    auto ready = waitReady(fd, POLLOUT, until);
    if (!ready) {
      if (done > 0) return done;
      return ready.error();
    }
    // POLLERR/POLLHUP: the next write reports the failure itself.
    if (*ready == 0) break;
  }
  return done;
}

Result<ReadOutcome> readSome(int fd, std::span<Byte> buffer) {
  // Must come first: a zero-length read returns 0, which would look like end of file below.
  if (buffer.empty()) return ReadOutcome{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) return ReadOutcome{static_cast<std::size_t>(n), false};
    if (n == 0) return ReadOutcome{0, true};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadOutcome{};
    return Error::lastErrno();
  }
}

} // namespace plu::platform::io
