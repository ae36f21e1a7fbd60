// The settings dialog of a Qt host that calls from more than one thread: on the host's GUI
// thread, in the host's process, and with that thread blocked. Dialogs are closed by calls
// queued to the GUI thread, as another thread of the host would reach it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modal_test_support.h"
#include "src/driver/teManagerP_Quorel2.h"
#include "src/driver/teManagerP_Quorel2List.h"
#include "src/driver/uSettingsForms.h"
#include "src/registry/teDevicesList.h"
#include "support/print_server.h"
#include "support/processes.h"
#include "support/scoped_env.h"

namespace plu {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far above what a dialog that is closed at once takes, even on a loaded machine.
constexpr auto kAnswerBound = 60s;

class PrinterList : public TManagerP_Quorel2List {
public:
  PrinterList()
      : TManagerP_Quorel2List([](TDevicesList& list) { return new TManagerP_Quorel2(&list); }) {}
};

// What the GUI thread saw of the dialogs it closed.
struct Seen {
  std::mutex mutex;
  int closed = 0;
  QThread* gui_thread = nullptr;
  std::size_t most_children = 0; // of this process, while a dialog was up
};

// From a thread of its own, queues to the GUI thread, again and again, a call that rejects the
// settings dialog when one is up.
class QueuedCloser {
public:
  QueuedCloser() : seen_(std::make_shared<Seen>()) {
    thread_ = std::thread([this] {
      while (!stop_) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
          QMetaObject::invokeMethod(
              app,
              [seen = seen_] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!dialog || dialog->objectName() != "frmCommonSettings") return;
                std::lock_guard guard(seen->mutex);
                seen->gui_thread = QThread::currentThread();
                seen->most_children = std::max(seen->most_children, test::ChildProcesses().size());
                ++seen->closed;
                dialog->reject();
              },
              Qt::QueuedConnection);
        }
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  ~QueuedCloser() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Seen& seen() { return *seen_; }

private:
  std::shared_ptr<Seen> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Answer {
  int32_t code;
  Clock::duration took;
};

Answer timedDialog(TDeviceItem& device) {
  const auto start = Clock::now();
  const int32_t code = ShowPrinterSettingsDialog(device);
  return {code, Clock::now() - start};
}

// The call made on another thread while this one runs its event loop, as a Qt host's GUI
// thread does while its task threads call.
Answer onOtherThreadWhileLooping(TDeviceItem& device) {
  QEventLoop loop;
  Answer answer{};
  std::thread caller([&] {
    answer = timedDialog(device);
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  caller.join();
  return answer;
}

// A dialog from this thread, one from a second thread, one from this thread again: each closed
// by the closer and answered within the bound.
void expectFirstSecondFirstCancelled(TDeviceItem& device, QueuedCloser& closer,
                                     const std::function<Answer(TDeviceItem&)>& second) {
  const Answer answers[] = {timedDialog(device), second(device), timedDialog(device)};
  for (const Answer& a : answers) {
    EXPECT_EQ(a.code, -1);
    EXPECT_LT(a.took, kAnswerBound);
  }
  closer.stop();
  std::lock_guard guard(closer.seen().mutex);
  EXPECT_EQ(closer.seen().closed, 3);
}

TEST(GuiThread, QtHostsThreadRunsTheDialogWhateverThreadCalls) {
  test::UseOffscreenQt();
  PrinterList list;
  TDeviceItem* device = list.NewDevice();
  QueuedCloser closer;
  expectFirstSecondFirstCancelled(*device, closer, onOtherThreadWhileLooping);
  std::lock_guard guard(closer.seen().mutex);
  EXPECT_EQ(closer.seen().gui_thread, QThread::currentThread());
  EXPECT_EQ(closer.seen().most_children, 0u); // no dialog program
}

TEST(GuiThread, BlockedHostThreadWithdrawsTheHandOff) {
  test::UseOffscreenQt();
  PrinterList list;
  TDeviceItem* device = list.NewDevice();
  Answer answer{};
  // This thread, the host's GUI thread, waits for the very call.
  std::thread([&] { answer = timedDialog(*device); }).join();
  EXPECT_EQ(answer.code, -1);
  EXPECT_GE(answer.took, 5s);
  EXPECT_LT(answer.took, kAnswerBound);
  // The withdrawn dialog never opens once the thread runs again.
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

// A host with Qt's core and no widgets cannot show the dialog itself: the dialog program does,
// and the host's device gets what it wrote. (A process of its own: a second application object
// would hide the first that other tests leave.)
TEST(GuiThread, HostWithoutWidgetsHasTheDialogProgramShowIt) {
  const std::string queue = test::printServer().queueForCurrentTest();
  const std::string steps = "choose:cbWinPrinter=" + queue + ";click:btnOK";
  test::ScopedEnv qpa("QT_QPA_PLATFORM", "offscreen");
  test::ScopedEnv script("PLU_SETTINGS_DIALOG_STEPS", steps.c_str());
  test::InFreshProcess([&] {
    int argc = 1;
    char arg0[] = "host";
    char* argv[] = {arg0, nullptr};
    QCoreApplication host(argc, argv);
    PrinterList list;
    TDeviceItem* device = list.NewDevice();
    Answer answer{};
    std::thread([&] { answer = timedDialog(*device); }).join();
    EXPECT_EQ(answer.code, 0);
    EXPECT_EQ(device->GetString("WinPrinter"), queue);
    EXPECT_TRUE(test::ChildProcesses().empty());
  });
}

} // namespace
} // namespace plu
