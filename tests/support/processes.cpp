#include "support/processes.h"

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
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const std::size_t close = stat.rfind(')');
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

} // namespace plu::test
