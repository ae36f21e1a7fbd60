// The dialog program's body, and the steps a test may have it take in its window.
#include "src/forms/uiDialogProcess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/kvSettingsChannel.h"
#include "src/forms/ufmWinPrinterSettings.h"
#include "src/forms/uiWidgets.h"

namespace plu::forms {
namespace {

// Exit codes of a program that ends without an answer; the module only sees that it ended.
constexpr int kNoModule = 3;
constexpr int kModuleGone = 4;
constexpr int kNoScreen = 5;

[[noreturn]] void endWithoutAnswer(int code) {
  // Qt's and the display's clean-up could block on a server that went away: none is run.
  std::_Exit(code);
}

// Platforms that put only Vulkan surfaces on a screen: they take a widget's window, call it
// exposed, and show it nowhere.
bool showsWidgets() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("vkkhrdisplay");
}

bool onScreen(const QWindow& window) {
  const QScreen* screen = window.screen();
  return window.isExposed() && screen && QGuiApplication::screens().contains(screen) &&
         !screen->geometry().isEmpty();
}

// Tells the module once that a window of the program is exposed on its screen: the window
// system works.
class ShownWatch final : public QObject {
public:
  ShownWatch(const RemoteSettingsDevice& device, std::function<void()> then)
      : device_(device), then_(std::move(then)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!told_ && event->type() == QEvent::Expose) {
      auto* window = qobject_cast<QWindow*>(watched);
      if (window && onScreen(*window)) {
        told_ = true;
        device_.Tell(SettingsMessage(SettingsOp::Shown));
        QTimer::singleShot(0, this, then_);
      }
    }
    return false;
  }

private:
  const RemoteSettingsDevice& device_;
  std::function<void()> then_;
  bool told_ = false;
};

// A test's steps in the window, from PLU_SETTINGS_DIALOG_STEPS: ";"-separated "click:NAME",
// "choose:NAME=TEXT", "type:NAME=TEXT" (typed into the edit as keys would be) and "stop" (the
// program stops itself with its window open, for a test to kill it), run once the window is
// shown. Error boxes are closed with OK while steps are set.
constexpr const char* kStepsVariable = "PLU_SETTINGS_DIALOG_STEPS";

std::vector<std::string> splitSteps(std::string_view text) {
  std::vector<std::string> steps;
  while (!text.empty()) {
    const std::size_t at = text.find(';');
    if (at != 0) steps.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return steps;
}

void runStep(const std::string& step) {
  QWidget* dialog = QApplication::activeModalWidget();
  if (step == "stop") ::raise(SIGSTOP);
  const std::size_t colon = step.find(':');
  if (!dialog || colon == std::string::npos) return;
  const std::string verb = step.substr(0, colon);
  std::string name = step.substr(colon + 1);
  std::string text;
  if (const std::size_t eq = name.find('='); eq != std::string::npos) {
    text = name.substr(eq + 1);
    name.resize(eq);
  }
  QWidget* widget = dialog->findChild<QWidget*>(QString::fromStdString(name));
  if (auto* button = qobject_cast<QAbstractButton*>(widget); button && verb == "click") {
    button->click();
  } else if (auto* combo = qobject_cast<QComboBox*>(widget); combo && verb == "choose") {
    combo->setCurrentIndex(combo->findText(toQString(text)));
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && verb == "type") {
    edit->clear();
    edit->insert(toQString(text)); // through the edit's validator, as typed keys go
  }
}

void runSteps(const std::vector<std::string>& steps) {
  auto* boxes = new QTimer(qApp);
  QObject::connect(boxes, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      box->button(QMessageBox::Ok)->click();
  });
  boxes->start(10);
  for (const std::string& step : steps)
    runStep(step);
}

} // namespace

int RunDialogProgram(int argc, char** argv) {
  if (::fcntl(kSettingsDialogSocket, F_SETFD, FD_CLOEXEC) != 0) endWithoutAnswer(kNoModule);
  // A dialog that Qt ends leaves no core file in the host's folder.
  const rlimit no_core{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &no_core);

  RemoteSettingsDevice device(kSettingsDialogSocket, [] { endWithoutAnswer(kModuleGone); });
  const char* steps_text = std::getenv(kStepsVariable);
  const std::vector<std::string> steps = splitSteps(steps_text ? steps_text : "");

  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  // Without a screen that can show the dialog it ends at once, unanswered: a cancelled dialog.
  if (QGuiApplication::screens().isEmpty() || !showsWidgets()) endWithoutAnswer(kNoScreen);
  // The module sends nothing unasked: the socket readable between requests is the module gone.
  QSocketNotifier gone(kSettingsDialogSocket, QSocketNotifier::Read);
  QObject::connect(&gone, &QSocketNotifier::activated, [] { endWithoutAnswer(kModuleGone); });
  ShownWatch watch(device, [&steps] {
    if (!steps.empty()) runSteps(steps);
  });
  app.installEventFilter(&watch);

  const int32_t answer = ShowPrinterSettings(device);
  device.Tell(SettingsMessage(SettingsOp::Answer).i32(answer));
  std::_Exit(0);
}

} // namespace plu::forms
