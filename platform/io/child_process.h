// platform/io/child_process.h -- a program started beside the caller that talks to it over a
// socket pair and is always reaped.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "platform/io/fd_io.h"
#include "platform/io/unique_fd.h"
#include "platform/result.h"

namespace plu::platform::io {

class ChildProcess {
public:
  // Starts Program with the caller's environment. The child's descriptor ChildFd (3 or above)
  // is its end of a socket pair, 0 to 2 are /dev/null, no other descriptor of the caller is open
  // in it, and its signals are the defaults, unblocked.
  [[nodiscard]] static Result<ChildProcess>
  startWithSocket(const std::string& program, std::span<const std::string> args, int child_fd);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess(); // ends it as end(0) does

  // The caller's end of the pair, non-blocking.
  [[nodiscard]] int socket() const { return socket_.get(); }

  struct Readiness {
    bool readable = false; // data or the end of the stream on the socket
    bool ended = false;    // the child has exited
  };
  // Waits for either, until the deadline, or without bound when there is none.
  [[nodiscard]] Result<Readiness> wait(std::optional<Deadline> until) const;

  // Gives the child Grace to exit on its own, then kills it; reaped in either case. Only the
  // child itself is ever signalled, also when the host reaps children of its own accord.
  void end(std::chrono::milliseconds grace);

private:
  ChildProcess(int pid, UniqueFd socket, UniqueFd pidfd);
  [[nodiscard]] bool exited(std::optional<Deadline> until);
  int pid_ = -1;
  UniqueFd socket_;
  UniqueFd pidfd_; // invalid where the kernel gives none
};

} // namespace plu::platform::io
