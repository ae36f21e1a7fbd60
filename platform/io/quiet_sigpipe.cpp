// platform/io/quiet_sigpipe.cpp -- SIGPIPE held back and taken on the calling thread.
#include "platform/io/quiet_sigpipe.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace plu::platform::io {
namespace {

sigset_t onlySigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool sigpipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

} // namespace

QuietSigpipe::QuietSigpipe() {
  const sigset_t pipe = onlySigpipe();
  pthread_sigmask(SIG_BLOCK, &pipe, &old_mask_);
  was_pending_ = sigpipePending();
}

QuietSigpipe::~QuietSigpipe() {
  const int err = errno; // what the guarded write failed with
  if (!was_pending_ && sigpipePending()) {
    const sigset_t pipe = onlySigpipe();
    const timespec now{0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  errno = err;
}

HostSigpipe::HostSigpipe() {
  sigaction(SIGPIPE, nullptr, &saved_);
}

HostSigpipe::~HostSigpipe() {
  const int err = errno;
  struct sigaction now {};
  if (sigaction(SIGPIPE, nullptr, &now) == 0) {
    const bool info = (saved_.sa_flags & SA_SIGINFO) != 0;
    const bool same =
        now.sa_flags == saved_.sa_flags &&
        (info ? now.sa_sigaction == saved_.sa_sigaction : now.sa_handler == saved_.sa_handler);
    if (!same) sigaction(SIGPIPE, &saved_, nullptr);
  }
  errno = err;
}

} // namespace plu::platform::io
