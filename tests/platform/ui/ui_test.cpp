// The form library stand-in: the window-system check, the application object, modal boxes, the
// busy cursor, the fixed-pitch font dialog and the digits-only edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "platform/ui/application.h"
#include "platform/ui/modal_test_support.h"
#include "platform/ui/widgets.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

namespace ui = platform::ui;

TEST(WindowSystem, FoundOnlyWhereQtCanReachIt) {
  TempDir dir;
  const std::string wayland_socket = dir.path() + "/wayland-7";
  // An ordinary empty file stands where the socket would be. That is enough for the check, which
  // therefore looks for presence and does not connect.
  std::ofstream(wayland_socket) << "";
  // A null entry leaves that variable unset. A Wayland display counts when the platform choice
  // names wayland and the socket exists; the last row has the socket but no choice, and gives
  // false. Naming xcb without a display is not enough either, while offscreen needs no display at
  // all.
  struct Case {
    const char* name;
    const char* qpa;
    const char* display;
    const char* wayland;
    bool available;
  } const cases[] = {
      {"nothing set", nullptr, nullptr, nullptr, false},
      {"offscreen", "offscreen", nullptr, nullptr, true},
      {"local X server without a socket", nullptr, ":987", nullptr, false},
      {"xcb named, no display", "xcb", nullptr, nullptr, false},
      {"remote X display", nullptr, "printhost:0", nullptr, true},
      {"wayland socket present", "wayland", nullptr, "wayland-7", true},
      {"wayland socket missing", "wayland;xcb", nullptr, "wayland-8", false},
      {"wayland display without a platform choice", nullptr, nullptr, "wayland-7", false},
  };
  // The Wayland names in the table are relative to this folder, so wayland-7 is found and
  // wayland-8 is not.
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The overrides live for one pass of the loop, so no row sees the settings of the one before.
    ScopedEnv qpa("QT_QPA_PLATFORM", c.qpa);
    ScopedEnv display("DISPLAY", c.display);
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(ui::windowSystemAvailable(), c.available);
  }
}

TEST(Application, NoWindowSystemFailsWithoutMakingOne) {
  ScopedEnv qpa("QT_QPA_PLATFORM", nullptr);
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  const auto made = ui::ensureApplication();
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message, "no display can be had");
  // Qt ends the process when a QApplication cannot open its window system, so the check has to
  // come before construction. This expectation also needs a process in which no earlier test left
  // an application behind.
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(Application, MadeOnceAndReleased) {
  UseOffscreenQt();
  QCoreApplication* first = QCoreApplication::instance();
  ASSERT_NE(first, nullptr);
  // Asking again while an application exists must succeed and keep the same object, since Qt
  // allows one at a time.
  ASSERT_TRUE(ui::ensureApplication().ok());
  EXPECT_EQ(QCoreApplication::instance(), first);
  ui::releaseApplication();
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(Application, HostsNonGuiApplicationIsRefused) {
  int argc = 1;
  char arg0[] = "host";
  char* argv[] = {arg0, nullptr};
  QCoreApplication host(argc, argv);
  // With offscreen chosen a window system is available, so the refusal can come only from the
  // existing application, which is no QApplication and cannot carry widgets.
  ScopedEnv qpa("QT_QPA_PLATFORM", "offscreen");
  EXPECT_FALSE(ui::ensureApplication().ok());
}

TEST(DigitsOnly, LettersAreDroppedFromTypingAndPasting) {
  UseOffscreenQt();
  QLineEdit edit;
  ui::setDigitsOnly(edit);
  edit.show();
  // The unwanted characters are dropped and the rest is kept. A validator would not do for
  // pasting: it would turn away "x1-y9" as a whole instead of leaving 19.
  QTest::keyClicks(&edit, "4a2");
  EXPECT_EQ(edit.text(), "42");
  edit.insert("x1-y9");
  EXPECT_EQ(edit.text(), "4219");
  // Editing in the middle shows that the filter keeps the cursor in place: "b" vanishes, 7 goes in
  // after the 4, and the cursor ends at 2 rather than jumping to the end of the text.
  edit.setCursorPosition(1);
  QTest::keyClicks(&edit, "b7");
  EXPECT_EQ(edit.text(), "47219");
  EXPECT_EQ(edit.cursorPosition(), 2);
}

TEST(MessageBox, ShowsTheTextModallyUntilOk) {
  UseOffscreenQt();
  std::string caption, text;
  // The handler must be in place before the box is shown, because showErrorMessage does not return
  // until the box is closed, and the click in here is what closes it.
  OnModal("MessageBox", [&](QWidget& w) {
    auto& box = dynamic_cast<QMessageBox&>(w);
    caption = ui::toUtf8(box.windowTitle());
    text = ui::toUtf8(box.text());
    EXPECT_EQ(box.icon(), QMessageBox::Critical);
    box.button(QMessageBox::Ok)->click();
  });
  ui::showErrorMessage(nullptr, "Не выбран принтер!");
  EXPECT_EQ(caption, "Ошибка");
  EXPECT_EQ(text, "Не выбран принтер!");
}

TEST(ModalDialog, AnswersOkOrCancel) {
  UseOffscreenQt();
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    QDialog dialog;
    // The object name is what ties the dialog to the handler waiting for "frmTest".
    dialog.setObjectName("frmTest");
    OnModal("frmTest", [&](QWidget& w) {
      EXPECT_TRUE(w.isModal());
      accept ? dialog.accept() : dialog.reject();
    });
    EXPECT_EQ(ui::showModal(dialog), accept ? ui::ModalResult::Ok : ui::ModalResult::Cancel);
  }
}

TEST(BusyCursor, HourglassForTheScopeAlsoOnException) {
  UseOffscreenQt();
  // The exception leaves the scope by unwinding, so the cursor must be restored by the destructor.
  // Qt stacks override cursors, and a forgotten restore would leave the hourglass on for the whole
  // application.
  try {
    ui::BusyCursor busy;
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    throw std::runtime_error("test");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(FontDialog, FixedPitchOnlyPresetAndChosen) {
  UseOffscreenQt();
  std::optional<QFont> preset;
  OnModal("FontDialog", [&](QWidget& w) {
    auto& dialog = dynamic_cast<QFontDialog&>(w);
    EXPECT_TRUE(dialog.testOption(QFontDialog::MonospacedFonts));
    // The font is read before it is replaced, so it shows what the caller passed in: size 14,
    // against the 10 chosen next.
    preset = dialog.currentFont();
    dialog.setCurrentFont(QFont("DejaVu Sans Mono", 10));
    SaveScreenshot(dialog, "ui_font_dialog");
    dialog.accept();
  });
  const auto chosen = ui::chooseFixedPitchFont(nullptr, {"DejaVu Sans Mono", 14});
  ASSERT_TRUE(preset.has_value());
  EXPECT_EQ(preset->pointSize(), 14);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->name, "DejaVu Sans Mono");
  EXPECT_EQ(chosen->size_points, 10);

  // Cancelling gives no font at all, not the preset, so a caller can tell it from choosing the
  // same font again.
  OnModal("FontDialog", [](QWidget& w) { dynamic_cast<QDialog&>(w).reject(); });
  EXPECT_FALSE(ui::chooseFixedPitchFont(nullptr, {"DejaVu Sans Mono", 14}).has_value());
}

} // namespace
} // namespace plu::test
