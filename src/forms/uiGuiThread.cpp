// The GUI thread and the hand-off of a dialog to it.
#include "src/forms/uiGuiThread.h"

#include <QApplication>
#include <QDialog>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/forms/uiWindowSystem.h"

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

// The forms' own GUI thread. Plain pointers that exit never destroys: a thread still running
// then is ended with the process, not joined from a static's destructor.
std::mutex g_own_mutex;
std::thread* g_own_thread = nullptr; // guarded by g_own_mutex
QApplication* g_own_app = nullptr;   // guarded by g_own_mutex
std::thread::id g_own_thread_id;     // guarded by g_own_mutex

// The arguments must outlive the application object.
struct AppArguments {
  std::string platform;
  std::vector<char*> argv;
  int argc = 0;
  char arg0[4] = "plu";
  char platform_flag[10] = "-platform";
};

// Made on its own thread, so that the application object and every widget live there.
void RunOwnGui(std::promise<QApplication*>& started) {
  std::optional<std::string> platform = ChooseWindowSystem();
  if (!platform) {
    started.set_value(nullptr);
    return;
  }
  // The platform chosen is named outright: Qt must not fall back to one that was not checked.
  static AppArguments args;
  args.platform = std::move(*platform);
  args.argv = {args.arg0, args.platform_flag, args.platform.data(), nullptr};
  args.argc = 3;
  auto* app = new QApplication(args.argc, args.argv.data());
  app->setQuitOnLastWindowClosed(false);
  started.set_value(app);
  app->exec();
  delete app;
}

// The forms' own application, started on first use; null when no window system can work.
QApplication* OwnApplication() {
  std::lock_guard guard(g_own_mutex);
  if (g_own_app) return g_own_app;
  std::promise<QApplication*> started;
  auto answer = started.get_future();
  auto thread = std::make_unique<std::thread>([&started] { RunOwnGui(started); });
  QApplication* app = answer.get();
  if (!app) {
    thread->join();
    return nullptr;
  }
  g_own_thread_id = thread->get_id();
  g_own_thread = thread.release();
  g_own_app = app;
  return app;
}

int32_t RunGuarded(const std::function<int32_t()>& dialog) {
  try {
    return dialog();
  } catch (...) {
    return -1; // nothing may unwind through the event loop or back to the waiting caller
  }
}

// Whether the calling thread is the application's. On the forms' own application this asks
// nothing of Qt, which would otherwise keep bookkeeping for each calling thread it had not seen.
bool OnApplicationThread(QCoreApplication* app) {
  {
    std::lock_guard guard(g_own_mutex);
    if (app == g_own_app) return std::this_thread::get_id() == g_own_thread_id;
  }
  return QThread::currentThread() == app->thread();
}

} // namespace

int32_t RunOnGuiThread(const std::function<int32_t()>& dialog) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) app = OwnApplication();
  if (!app || !qobject_cast<QApplication*>(app)) return -1;
  if (OnApplicationThread(app)) return RunGuarded(dialog);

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

void ShutDownGuiThread() {
  std::lock_guard guard(g_own_mutex);
  if (!g_own_app) return;
  QMetaObject::invokeMethod(
      g_own_app,
      [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
          if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            dialog->reject();
        }
        // Every event loop of the thread ends, the dialogs' own among them.
        QCoreApplication::exit(0);
      },
      Qt::QueuedConnection);
  std::unique_ptr<std::thread> thread(std::exchange(g_own_thread, nullptr));
  if (std::this_thread::get_id() == g_own_thread_id) {
    thread->detach(); // the GUI thread itself shuts down: it ends once it returns to its loop
  } else {
    thread->join();
  }
  g_own_app = nullptr;
}

} // namespace plu::forms
