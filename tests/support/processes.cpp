/*
 * Scans /proc for one process's direct children, runs a callable in a forked child and collects
 * its text over a pipe, and switches the calling process to another user. These functions share no
 * state. BecomeUser changes the whole process, so calling it inside TextFromChild's callable
 * leaves the parent's identity alone.
 */
#include "support/processes.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace plu::test {

std::vector<ChildProcess> ChildProcesses(int parent) {
  if (parent == 0) parent = ::getpid();
  std::vector<ChildProcess> children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    try {
      std::ifstream stat_file(entry.path() / "stat");
      // A file that failed to open leaves this empty, and the parenthesis check below skips it.
      stat.assign(std::istreambuf_iterator<char>(stat_file), {});
    } catch (const std::ios_base::failure&) {
      continue; // the process ended while its line was read
    }
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const std::size_t close = stat.rfind(')');
    // First '(' and last ')': "12 (a) b) S 1" gives the name "a) b".
    const std::size_t open = stat.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    int ppid = 0;
    if (!(rest >> state >> ppid) || ppid != parent || state == 'Z') continue;
    children.push_back({std::stoi(pid), stat.substr(open + 1, close - open - 1), state});
  }
  return children;
}

std::string TextFromChild(const std::function<std::string()>& call) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    const std::string text = call();
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  // Reads to end of file before waitpid: a child blocked on a full pipe could never exit.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return text;
}

bool BecomeUser(uid_t user) {
  // The user goes last, since giving up root first would make the group calls fail.
  return ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0;
}

} // namespace plu::test
