// tests/support/poll_read.cpp -- poll-based reads with a time limit.
#include "poll_read.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace plu::test {

namespace {

// Waits up to ms for input; appends what one read gives. False when nothing more will come.
bool readOnce(int fd, std::string& out, int ms) {
  pollfd p{fd, POLLIN, 0};
  const int n = ::poll(&p, 1, ms);
  if (n <= 0) return n == 0 || errno == EINTR;
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) {
    out.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
    // A FIFO without a writer polls as hung up; give the writer time to come.
    if ((p.revents & POLLHUP) != 0) ::usleep(1000);
    return true;
  }
  if (got == 0 && (p.revents & POLLHUP) != 0) {
    ::usleep(1000);
    return true; // FIFO: the writer may not have opened yet, or may open again
  }
  return false;
}

} // namespace

std::string readFor(int fd, std::size_t count, std::chrono::milliseconds timeout) {
  std::string out;
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (out.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (!readOnce(fd, out, static_cast<int>(left.count()))) break;
  }
  return out;
}

std::string readQuiet(int fd, std::chrono::milliseconds quiet) {
  std::string out;
  auto last_data = std::chrono::steady_clock::now();
  for (;;) {
    const std::size_t before = out.size();
    if (!readOnce(fd, out, static_cast<int>(quiet.count()))) break;
    const auto now = std::chrono::steady_clock::now();
    if (out.size() != before)
      last_data = now;
    else if (now - last_data >= quiet)
      break;
  }
  return out;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 2000) <= 0) return false;
  }
  return true;
}

} // namespace plu::test
