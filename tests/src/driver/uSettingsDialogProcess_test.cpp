// The module's side of the dialog process against stand-in dialog programs (shell scripts that
// speak on descriptor 3): what they answer, when the module stops waiting, and that each one is
// reaped.
#include "src/driver/uSettingsDialogProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "driver_fixture.h"
#include "src/base/kvSettingsChannel.h"
#include "src/driver/uSettingsForms.h"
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

// A stand-in program's command that sends Message.
std::string Send(const SettingsMessage& message) {
  std::string command = "printf '";
  for (const unsigned char c : message.frame()) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", c);
    command += octal;
  }
  return command + "' >&3; ";
}

std::string WriteProgram(const test::TempDir& dir, const std::string& script) {
  dir.write("dialog", "#!/bin/sh\n" + script + "\n");
  ::chmod(dir.file("dialog").c_str(), 0700);
  return dir.file("dialog");
}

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
    const std::string program = WriteProgram(dir, c.script);
    test::FakeSettingsDevice device;
    const auto start = Clock::now();
    EXPECT_EQ(RunSettingsDialogProcess(device, program, c.shown_bound), c.answer);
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
  const std::string program = WriteProgram(dir, "exec sleep 60");
  test::FakeSettingsDevice device;
  auto answer = std::async(std::launch::async,
                           [&] { return RunSettingsDialogProcess(device, program, 30s); });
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

// However a dialog ends without OK, a test it began is ended and the values it opened with come
// back; OK keeps what the dialog wrote.
TEST(SettingsDialogProcess, WithoutOkTheDeviceIsLeftAsTheDialogFoundIt) {
  using Op = SettingsOp;
  const std::string shown = Send(SettingsMessage(Op::Shown));
  const std::string begin = shown + Send(SettingsMessage(Op::BeginTest)) +
                            Send(SettingsMessage(Op::SetParamText).text("RowLength").text("77")) +
                            Send(SettingsMessage(Op::RunTest));
  // Its reply read, so that the program's end cannot cut it off.
  const std::string defaults =
      shown + Send(SettingsMessage(Op::SetDefaults)) + "head -c 5 <&3 >/dev/null; ";
  const std::string end_test = Send(SettingsMessage(Op::EndTest).flag(true).text(""));
  const std::vector<std::string> restored{"RestoreOpeningValues"};
  const std::vector<std::string> test_ended{"EndTest 0 ", "RestoreOpeningValues"};
  struct Case {
    const char* name;
    std::string script;
    int32_t answer;
    std::vector<std::string> last_calls;
  } const cases[] = {
      {"ended during a test", begin + "exit 0", -1, test_ended},
      {"a bad message during a test", begin + R"(printf '\001\000\000\000\177' >&3; exec sleep 60)",
       -1, test_ended},
      {"answering OK during a test", begin + kAnswerOk + "; exec sleep 60", -1, test_ended},
      {"no window within the bound during a test",
       Send(SettingsMessage(Op::BeginTest)) + "exec sleep 60", -1, test_ended},
      {"ended after the defaults", defaults + "exit 0", -1, restored},
      {"cancelled after a test it ended",
       begin + end_test + Send(SettingsMessage(Op::Answer).i32(-1)) + "exec sleep 60",
       -1,
       {"EndTest 1 ", "RestoreOpeningValues"}},
      {"OK after the defaults", defaults + kAnswerOk, 0, {"SetDefaults"}},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = WriteProgram(dir, c.script);
    test::FakeSettingsDevice device;
    EXPECT_EQ(RunSettingsDialogProcess(device, program, 1s), c.answer);
    ASSERT_GE(device.calls.size(), c.last_calls.size());
    EXPECT_EQ(std::vector(device.calls.end() - static_cast<std::ptrdiff_t>(c.last_calls.size()),
                          device.calls.end()),
              c.last_calls);
  }
}

// The same with the module's own printer device: a dialog killed while its test had the device
// switched on with the page's value leaves it switched off with the value it had.
class SettingsDialogProcessDevice : public test::PrintingDriverTest {};

TEST_F(SettingsDialogProcessDevice, ADialogEndedDuringItsTestLeavesTheDeviceOffAndUnchanged) {
  TManagerP_Quorel2* printer = AddSwitchedOnPrinter();
  printer->SetParamText("RowLength", "40");
  printer->SwitchOff();
  const std::string program = WriteProgram(
      dir_, Send(SettingsMessage(SettingsOp::BeginTest)) +
                Send(SettingsMessage(SettingsOp::SetParamText).text("RowLength").text("77")) +
                Send(SettingsMessage(SettingsOp::RunTest)) + "exec sleep 60");
  SettingsDevice device(*printer);
  EXPECT_EQ(RunSettingsDialogProcess(device, program, 1s), -1);
  EXPECT_FALSE(printer->GetOpened());
  EXPECT_EQ(printer->GetString("RowLength"), "40");
  EXPECT_EQ(Jobs().size(), 1u); // the test did print with the page's value
}

} // namespace
} // namespace plu
