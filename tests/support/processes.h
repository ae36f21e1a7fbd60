// The processes a test's own have started, as the kernel lists them, and a call run in a child.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace plu::test {

// The living children of Parent (this process when 0), with the name of the file each runs.
struct ChildProcess {
  int pid = 0;
  std::string name; // as /proc/PID/comm gives it: at most 15 characters
  char state = 0;   // R, S, T (stopped) ...
};
[[nodiscard]] std::vector<ChildProcess> ChildProcesses(int parent = 0);

// The text `call` gives in a forked child, which then exits; the child failing to exit cleanly
// fails the test.
[[nodiscard]] std::string TextFromChild(const std::function<std::string()>& call);
// Makes this process `user` (group the same number, no further groups); false when refused.
[[nodiscard]] bool BecomeUser(uid_t user);

} // namespace plu::test
