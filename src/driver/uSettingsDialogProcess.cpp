// The module's side of the dialog process.
#include "src/driver/uSettingsDialogProcess.h"

#include <array>
#include <optional>
#include <string_view>

#include "platform/io/child_process.h"
#include "src/base/kvSettingsChannel.h"

namespace plu {
namespace {

namespace io = platform::io;

// A dialog program that answered exits at once; one that does not within this is killed.
constexpr std::chrono::seconds kExitGrace{2};
// A reply the dialog does not take within this ends it: it is waiting for the reply.
constexpr std::chrono::seconds kReplyBound{10};

enum class Step { Going, Answered, Broken };

// What the dialog has told and begun so far.
struct Dialog {
  bool shown = false;
  bool testing = false;
  int32_t answer = -1;
};

// One message of the dialog: a request answered on Device, its window shown, or its answer.
Step Handle(ISettingsDevice& device, const io::ChildProcess& child, std::string_view body,
            Dialog& dialog) {
  SettingsMessageReader message(body);
  if (message.op() == SettingsOp::Shown) {
    dialog.shown = true;
    return message.complete() ? Step::Going : Step::Broken;
  }
  if (message.op() == SettingsOp::Answer) {
    // An answer in the middle of a device test is out of order.
    if (!message.i32(dialog.answer) || !message.complete() || dialog.testing ||
        (dialog.answer != 0 && dialog.answer != -1))
      return Step::Broken;
    return Step::Answered;
  }
  std::string reply;
  if (!ServeSettingsRequest(device, message, reply)) return Step::Broken;
  if (message.op() == SettingsOp::BeginTest) dialog.testing = true;
  if (message.op() == SettingsOp::EndTest) dialog.testing = false;
  auto sent = io::writeUntil(child.socket(), io::asBytes(reply), io::deadlineIn(kReplyBound), true);
  return sent && *sent == reply.size() ? Step::Going : Step::Broken;
}

} // namespace

int32_t RunSettingsDialogProcess(ISettingsDevice& device, const std::string& program,
                                 std::chrono::milliseconds shown_bound) {
  auto started = io::ChildProcess::startWithSocket(program, {}, kSettingsDialogSocket);
  if (!started) return -1;
  io::ChildProcess child = std::move(started).value();
  SettingsFrames frames;
  Dialog dialog;
  io::Deadline show_by = io::Clock::now() + shown_bound;
  Step step = Step::Going;
  while (step == Step::Going) {
    auto ready = child.wait(dialog.shown ? std::nullopt : std::optional(show_by));
    if (!ready || (!ready->readable && !ready->ended)) break; // not shown in time
    // What the child sent before it ended is read to its end.
    std::array<io::Byte, 16 * 1024> buffer{};
    auto got = io::readSome(child.socket(), buffer);
    if (!got || got->eof || (got->count == 0 && ready->ended)) break;
    frames.append(std::string_view(reinterpret_cast<const char*>(buffer.data()), got->count));
    const auto serving = io::Clock::now();
    while (step == Step::Going) {
      std::optional<std::string> body = frames.next();
      if (!body) break;
      step = Handle(device, child, *body, dialog);
    }
    if (frames.malformed()) step = Step::Broken;
    show_by += io::Clock::now() - serving;
  }
  child.end(step == Step::Answered ? kExitGrace : std::chrono::seconds(0));
  const bool ok = step == Step::Answered && dialog.answer == 0;
  // A dialog that ended some other way than OK, however it ended, leaves the device as it found
  // it: a test it began is ended, and the values it opened with come back.
  if (dialog.testing) {
    bool test_ok = false;
    std::string text;
    device.EndTest(test_ok, text);
  }
  if (!ok) device.RestoreOpeningValues();
  return ok ? 0 : -1;
}

} // namespace plu
