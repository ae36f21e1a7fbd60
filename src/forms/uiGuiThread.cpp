// The GUI thread and the hand-off of a dialog to it.
#include "src/forms/uiGuiThread.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace plu::forms {
namespace {

// One dialog handed to the GUI thread. Withdrawn before it starts, it never runs.
struct HandOff {
  enum class State { Pending, Running, Withdrawn, Done };
  std::mutex mutex;
  std::condition_variable changed;
  State state = State::Pending;
  int32_t answer = -1;
};

int32_t RunGuarded(const std::function<int32_t()>& dialog) {
  try {
    return dialog();
  } catch (...) {
    return -1; // nothing may unwind through the event loop or back to the waiting caller
  }
}

} // namespace

bool HostHasWidgets() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

int32_t RunOnGuiThread(const std::function<int32_t()>& dialog) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !qobject_cast<QApplication*>(app)) return -1;
  if (QThread::currentThread() == app->thread()) return RunGuarded(dialog);

  auto handoff = std::make_shared<HandOff>();
  QMetaObject::invokeMethod(
      app,
      [handoff, &dialog] {
        {
          std::lock_guard guard(handoff->mutex);
          if (handoff->state != HandOff::State::Pending) return;
          handoff->state = HandOff::State::Running;
        }
        const int32_t answer = RunGuarded(dialog);
        std::lock_guard guard(handoff->mutex);
        handoff->answer = answer;
        handoff->state = HandOff::State::Done;
        handoff->changed.notify_all();
      },
      Qt::QueuedConnection);

  std::unique_lock lock(handoff->mutex);
  // Taken up or not; once running, the dialog is modal and is waited for as long as it is open.
  const bool taken = handoff->changed.wait_for(
      lock, kHandOffBound, [&] { return handoff->state != HandOff::State::Pending; });
  if (!taken) {
    handoff->state = HandOff::State::Withdrawn;
    return -1;
  }
  handoff->changed.wait(lock, [&] { return handoff->state == HandOff::State::Done; });
  return handoff->answer;
}

} // namespace plu::forms
