// platform/io/child_process.cpp -- posix_spawn with a socket pair, and reaping by pid file
// descriptor where the kernel has them.
#include "platform/io/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace plu::platform::io {
namespace {

int msUntil(std::optional<Deadline> until) {
  if (!until) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60'000 ? 60'000 : static_cast<int>(left);
}

// posix_spawn's settings, freed however the start ends.
struct SpawnSettings {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
};

} // namespace

ChildProcess::ChildProcess(int pid, UniqueFd socket, UniqueFd pidfd)
    : pid_(pid), socket_(std::move(socket)), pidfd_(std::move(pidfd)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), socket_(std::move(other.socket_)),
      pidfd_(std::move(other.pidfd_)) {}

ChildProcess::~ChildProcess() {
  end(std::chrono::milliseconds(0));
}

Result<ChildProcess> ChildProcess::startWithSocket(const std::string& program,
                                                   std::span<const std::string> args,
                                                   int child_fd) {
  if (child_fd < 3) return Error::fromErrno(EBADF);
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return Error::lastErrno();
  UniqueFd ours(pair[0]);
  UniqueFd raw_theirs(pair[1]);
  // Above the descriptors the child is given, so that setting those up cannot close it and its
  // move to ChildFd is a real duplication, which clears close-on-exec.
  UniqueFd theirs(::fcntl(raw_theirs.get(), F_DUPFD_CLOEXEC, child_fd + 1));
  if (!theirs) return Error::lastErrno();
  raw_theirs.reset();

  SpawnSettings settings;
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&settings.actions, fd, "/dev/null",
                                     fd == 0 ? O_RDONLY : O_WRONLY, 0);
  for (int fd = 3; fd < child_fd; ++fd)
    posix_spawn_file_actions_addclose(&settings.actions, fd);
  posix_spawn_file_actions_adddup2(&settings.actions, theirs.get(), child_fd);
  posix_spawn_file_actions_addclosefrom_np(&settings.actions, child_fd + 1);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&settings.attributes, &none);
  posix_spawnattr_setsigdefault(&settings.attributes, &all);
  posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (const int failed = ::posix_spawn(&pid, program.c_str(), &settings.actions,
                                       &settings.attributes, argv.data(), environ))
    return Error::fromErrno(failed);
  theirs.reset();

  const int flags = ::fcntl(ours.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(ours.get(), F_SETFL, flags | O_NONBLOCK);
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  return ChildProcess(pid, std::move(ours), std::move(pidfd));
}

Result<ChildProcess::Readiness> ChildProcess::wait(std::optional<Deadline> until) const {
  for (;;) {
    pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {pidfd_.get(), POLLIN, 0}};
    const int n = ::poll(fds, pidfd_ ? 2 : 1, msUntil(until));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::lastErrno();
    }
    Readiness ready;
    ready.readable = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    ready.ended = pidfd_ && fds[1].revents != 0;
    if (n > 0 || !until || Clock::now() >= *until) return ready;
  }
}

// Reaped, or reaped by the host, or gone some other way: no longer ours to signal.
bool ChildProcess::exited(std::optional<Deadline> until) {
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, until ? WNOHANG : 0);
    if (got == pid_ || (got < 0 && errno == ECHILD)) return true;
    if (got < 0 && errno != EINTR) return true;
    if (!until) continue;
    if (Clock::now() >= *until) return false;
    if (pidfd_) {
      pollfd p{pidfd_.get(), POLLIN, 0};
      (void)::poll(&p, 1, msUntil(until));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void ChildProcess::end(std::chrono::milliseconds grace) {
  if (pid_ < 0) return;
  socket_.reset(); // a child waiting on the module sees the end of the stream
  if (!exited(Clock::now() + grace)) {
    // While unreaped, the pid cannot name another process.
    if (!pidfd_ || ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) != 0)
      ::kill(pid_, SIGKILL);
    (void)exited(std::nullopt);
  }
  pid_ = -1;
  pidfd_.reset();
}

} // namespace plu::platform::io
