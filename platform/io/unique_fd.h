// platform/io/unique_fd.h -- the owning handle of one file descriptor.
#pragma once

#include <utility>

namespace plu::platform::io {

// Closes the descriptor it holds through reset(), at the latest on destruction. Copying is deleted
// and a move empties its source through release(), so ownership passes on rather than being
// shared; a negative value means nothing is held.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  [[nodiscard]] int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1); // closes the one held

private:
  int fd_ = -1;
};

} // namespace plu::platform::io
