// tests/support/scoped_cwd.h -- the process's current folder changed for one scope.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace plu::test {

// The current folder belongs to the whole process, so other threads see the change too, and nested
// scopes must end in reverse order.
class ScopedCwd {
public:
  explicit ScopedCwd(const std::string& path) {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer)) before_ = buffer;
    EXPECT_EQ(::chdir(path.c_str()), 0) << path;
  }
  ~ScopedCwd() {
    // If getcwd failed, there is no folder to return to.
    if (!before_.empty()) (void)::chdir(before_.c_str());
  }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
  std::string before_;
};

} // namespace plu::test
