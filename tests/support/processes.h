// The processes a test's own have started, as the kernel lists them.
#pragma once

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

} // namespace plu::test
