// tests/support/pty_pair.cpp -- posix_openpt with the slave side held open.
#include "pty_pair.h"

#include "poll_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

namespace plu::test {

// Failures are recorded without throwing, so the object always exists; a test may then go on with
// an empty slave path or a descriptor of -1. O_NOCTTY keeps the pty from becoming the test
// process's controlling terminal.
PtyPair::PtyPair() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    ADD_FAILURE() << "pty: " << std::strerror(errno);
    return;
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  char name[128] = {};
  if (::ptsname_r(master_, name, sizeof name) != 0) {
    ADD_FAILURE() << "ptsname: " << std::strerror(errno);
    return;
  }
  slave_path_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0) ADD_FAILURE() << "open " << name << ": " << std::strerror(errno);
}

// The checks cover a constructor that returned early, when one or both descriptors were never
// opened.
PtyPair::~PtyPair() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void PtyPair::write(std::string_view bytes) const {
  if (!writeAll(master_, bytes)) ADD_FAILURE() << "pty write: " << std::strerror(errno);
}

// The result can be shorter than count after a timeout, or longer, because each read takes
// whatever is waiting.
std::string PtyPair::read(std::size_t count, std::chrono::milliseconds timeout) const {
  return readFor(master_, count, timeout);
}

std::string PtyPair::drain(std::chrono::milliseconds quiet) const {
  return readQuiet(master_, quiet);
}

} // namespace plu::test
