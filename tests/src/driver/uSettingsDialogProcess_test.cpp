// The module's side of the dialog process against stand-in dialog programs (shell scripts that
// speak on descriptor 3): what they answer, when the module stops waiting, and that each one is
// reaped.
#include "src/driver/uSettingsDialogProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "support/fake_settings_device.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace plu {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Messages as printf writes them: "Shown" and "Answer 0".
constexpr const char* kShown = R"(printf '\001\000\000\000\100' >&3)";
constexpr const char* kAnswerOk = R"(printf '\005\000\000\000\101\000\000\000\000' >&3)";

TEST(SettingsDialogProcess, AnswersWhatTheProgramAnsweredAndMinusOneOtherwise) {
  struct Case {
    const char* name;
    std::string script;
    std::chrono::milliseconds shown_bound;
    int32_t answer;
  } const cases[] = {
      {"shown, then OK", std::string(kShown) + "; " + kAnswerOk, 30s, 0},
      {"an open window has no bound", std::string(kShown) + "; sleep 6; " + kAnswerOk, 3s, 0},
      {"answered, then lingering until killed", std::string(kAnswerOk) + "; exec sleep 60", 30s, 0},
      {"ended without an answer", kShown, 30s, -1},
      {"an answer that is neither",
       R"(printf '\005\000\000\000\101\007\000\000\000' >&3; exec sleep 60)", 30s, -1},
      {"a length out of bounds", R"(printf '\377\377\377\377' >&3; exec sleep 60)", 30s, -1},
      {"a message of no kind", R"(printf '\001\000\000\000\177' >&3; exec sleep 60)", 30s, -1},
      {"the socket closed, the program living on", "exec 3>&-; exec sleep 60", 30s, -1},
      {"no window within the bound", "exec sleep 60", 500ms, -1},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("dialog", "#!/bin/sh\n" + c.script + "\n");
    ::chmod(dir.file("dialog").c_str(), 0700);
    test::FakeSettingsDevice device;
    const auto start = Clock::now();
    EXPECT_EQ(RunSettingsDialogProcess(device, dir.file("dialog"), c.shown_bound), c.answer);
    // Far from the 60 s the programs would live and the 30 s bound.
    EXPECT_LT(Clock::now() - start, 20s);
    EXPECT_TRUE(test::ChildProcesses().empty());
  }
}

TEST(SettingsDialogProcess, AProgramThatCannotStartIsCancelled) {
  test::TempDir dir;
  dir.write("not-executable", "#!/bin/sh\n");
  test::FakeSettingsDevice device;
  for (const std::string& program : {dir.file("missing"), dir.file("not-executable")}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(RunSettingsDialogProcess(device, program, kDialogShownBound), -1);
  }
  EXPECT_TRUE(test::ChildProcesses().empty());
}

// What the program is given: its socket at 3, /dev/null for its standard streams, and nothing
// else of the module's, read off the program while it waits to be killed.
TEST(SettingsDialogProcess, TheProgramHasItsSocketAndNothingElse) {
  test::TempDir dir;
  dir.write("dialog", "#!/bin/sh\nexec sleep 60\n");
  ::chmod(dir.file("dialog").c_str(), 0700);
  test::FakeSettingsDevice device;
  auto answer = std::async(std::launch::async, [&] {
    return RunSettingsDialogProcess(device, dir.file("dialog"), 30s);
  });
  std::map<std::string, std::string> fds;
  int pid = 0;
  for (const auto start = Clock::now(); !pid && Clock::now() - start < 20s;) {
    for (const auto& child : test::ChildProcesses())
      if (child.name == "sleep") pid = child.pid;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(pid, 0);
  const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    fds[entry.path().filename().string()] = std::filesystem::read_symlink(entry.path()).string();
  ::kill(pid, SIGKILL);
  EXPECT_EQ(answer.get(), -1);
  ASSERT_EQ(fds.size(), 4u);
  for (const char* fd : {"0", "1", "2"})
    EXPECT_EQ(fds[fd], "/dev/null") << fd;
  EXPECT_TRUE(fds["3"].starts_with("socket:")) << fds["3"];
}

} // namespace
} // namespace plu
