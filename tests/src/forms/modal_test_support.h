// Drives modal dialogs from a test: an action runs on the next modal window of a given
// objectName once it is active, from inside its event loop.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace plu::test {

// Offscreen Qt for the whole test process, made by the test on its own thread before the first
// widget, as a Qt host makes it.
inline void UseOffscreenQt() {
  if (QCoreApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char arg0[] = "host";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv); // lives as long as the test process
}

// Runs Check and ends the process: 0 when it found nothing wrong, else 1 with its failures on
// standard error.
[[noreturn]] inline void ExitWithFailuresOf(const std::function<void()>& check) {
  ::testing::TestPartResultArray failures;
  {
    const ::testing::ScopedFakeTestPartResultReporter record(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
    check();
  }
  for (int i = 0; i < failures.size(); ++i) {
    const ::testing::TestPartResult& failure = failures.GetTestPartResult(i);
    std::fprintf(stderr, "%s:%d: %s\n", failure.file_name() ? failure.file_name() : "?",
                 failure.line_number(), failure.message());
  }
  std::_Exit(failures.size() == 0 ? 0 : 1);
}

// Runs Check in a fresh run of this test program, for a host that no other test has left a Qt
// application in; what Check finds wrong fails the test.
inline void InFreshProcess(const std::function<void()>& check) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithFailuresOf(check), ::testing::ExitedWithCode(0), "");
}

// Runs Action once the active modal window is the one named ObjectName. A window that never
// comes fails the test after five seconds and whatever modal window is up is rejected, so the
// test cannot hang.
inline void OnModal(const std::string& object_name, std::function<void(QWidget&)> action) {
  auto* timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->objectName() == QString::fromStdString(object_name)) {
      timer->stop();
      timer->deleteLater();
      action(*modal);
      return;
    }
    if (clock->elapsed() > 5000) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal window " << object_name;
      if (auto* dialog = dynamic_cast<QDialog*>(modal)) dialog->reject();
    }
  });
  timer->start(10);
}

// The child of that objectName and type, or a test failure.
template <class W> W& Child(QWidget& parent, const char* object_name) {
  W* child = parent.findChild<W*>(object_name);
  if (!child) throw std::runtime_error(std::string("no child ") + object_name);
  return *child;
}

// The widget saved as a PNG into the build folder, for a person to look at.
inline void SaveScreenshot(QWidget& widget, const std::string& name) {
  const std::string path = std::string(PLU_BINARY_DIR) + "/" + name + ".png";
  EXPECT_TRUE(widget.grab().save(QString::fromStdString(path))) << path;
}

} // namespace plu::test
