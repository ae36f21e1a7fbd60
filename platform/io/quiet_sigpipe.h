// platform/io/quiet_sigpipe.h -- writes that cannot raise SIGPIPE in the host: the signal is
// held back on the calling thread while a guard lives and one raised meanwhile is taken.
#pragma once

#include <signal.h>

namespace plu::platform::io {

// A write to a pipe or socket whose reader went away then fails with EPIPE alone. The host's
// own disposition and mask are left as they were; a SIGPIPE already pending for it stays its own.
class QuietSigpipe {
public:
  QuietSigpipe();
  ~QuietSigpipe();
  QuietSigpipe(const QuietSigpipe&) = delete;
  QuietSigpipe& operator=(const QuietSigpipe&) = delete;

private:
  sigset_t old_mask_;
  bool was_pending_ = false;
};

// A QuietSigpipe that also puts back the process's SIGPIPE disposition, for calls into a library
// that sets its own (libcups ignores the signal on its first connection).
class HostSigpipe {
public:
  HostSigpipe();
  ~HostSigpipe();
  HostSigpipe(const HostSigpipe&) = delete;
  HostSigpipe& operator=(const HostSigpipe&) = delete;

private:
  QuietSigpipe quiet_;
  struct sigaction saved_ {};
};

} // namespace plu::platform::io
