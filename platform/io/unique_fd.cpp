// platform/io/unique_fd.cpp -- closing, out of line so the header carries no system header.
#include "platform/io/unique_fd.h"

#include <unistd.h>

namespace plu::platform::io {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

} // namespace plu::platform::io
