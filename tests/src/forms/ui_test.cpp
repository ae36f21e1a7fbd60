// The forms' toolkit layer: the window-system check, modal boxes, the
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

#include "modal_test_support.h"
#include "src/forms/uiWidgets.h"
#include "src/forms/uiWindowSystem.h"
#include "support/fake_display.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

namespace ui = forms;

// Each setting that Qt cannot start with; a server behind a socket gets the same bound as one
// that accepts and never replies.
TEST(WindowSystem, ChosenOnlyWhereQtCanStart) {
  TempDir dir;
  // This path exists but holds only an empty ordinary file, so the frame buffer case is refused on
  // what the file is and not because it is absent.
  const std::string not_a_framebuffer = dir.file("fb0");
  dir.write("fb0", "");
  const FakeUnixSocket no_compositor(dir.file("wayland-7"), true);
  const int silent_display = UnusedDisplayNumber(150);
  // X clients reach display :N through the socket /tmp/.X11-unix/XN, so a socket bound to that
  // name is what the probe finds for the chosen number.
  const FakeUnixSocket silent_x("@/tmp/.X11-unix/X" + std::to_string(silent_display), true);
  // The search starts one above the silent display, so the two fake servers cannot land on the
  // same number.
  const int dead_display = UnusedDisplayNumber(silent_display + 1);
  const FakeUnixSocket dead_x("@/tmp/.X11-unix/X" + std::to_string(dead_display), false);
  // Without this check a socket that failed to open would still give "nothing chosen", and the
  // cases would pass for the wrong reason.
  ASSERT_TRUE(no_compositor.ok() && silent_x.ok() && dead_x.ok());
  const std::string silent = ":" + std::to_string(silent_display);
  const std::string dead = ":" + std::to_string(dead_display) + ".0";
  const std::string fb = "linuxfb:fb=" + not_a_framebuffer;
  const std::string nobody = "127.0.0.1:" + std::to_string(UnusedTcpPort(6077) - 6000);
  // An empty chosen means that no listed platform can start. Otherwise the answer must be the
  // exact entry with its arguments: " ;minimal:enable_fonts" skips the blank entry and yields
  // "minimal:enable_fonts".
  struct Case {
    const char* name;
    const char* qpa;
    const char* display;
    std::optional<std::string> chosen;
  } const cases[] = {
      {"offscreen", "offscreen", nullptr, "offscreen"},
      {"a list falls through to what works", "nosuchplatform;offscreen", nullptr, "offscreen"},
      {"arguments are kept", " ;minimal:enable_fonts", nullptr, "minimal:enable_fonts"},
      {"a plugin nobody installed", "nosuchplatform", nullptr, std::nullopt},
      {"no display at all", nullptr, nullptr, std::nullopt},
      {"xcb without a display", "xcb", nullptr, std::nullopt},
      {"a socket nobody serves", "xcb", dead.c_str(), std::nullopt},
      {"a server that never replies", nullptr, silent.c_str(), std::nullopt},
      {"a TCP display nobody listens on", "xcb", nobody.c_str(), std::nullopt},
      {"a display that is no display", "xcb", "nonsense", std::nullopt},
      {"a compositor's socket with nobody behind it", "wayland", nullptr, std::nullopt},
      {"a file that is no frame buffer", fb.c_str(), nullptr, std::nullopt},
      {"no GPU", "eglfs", nullptr, std::nullopt},
      {"nothing works", "nosuch;xcb", nullptr, std::nullopt},
  };
  // A Wayland client joins XDG_RUNTIME_DIR and WAYLAND_DISPLAY, which gives the socket made above.
  // Both stay set for all cases, so the ones without a platform setting must also pass over this
  // dead compositor.
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
  ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-7");
  ScopedEnv session("XDG_SESSION_TYPE", nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv qpa("QT_QPA_PLATFORM", c.qpa);
    ScopedEnv display("DISPLAY", c.display);
    EXPECT_EQ(forms::ChooseWindowSystem(), c.chosen);
  }
}

TEST(DigitsOnly, LettersAreDroppedFromTypingAndPasting) {
  UseOffscreenQt();
  QLineEdit edit;
  ui::setDigitsOnly(edit);
  edit.show();
  // The keys arrive one at a time, so the "a" is dropped on its own and leaves its neighbours
  // alone.
  QTest::keyClicks(&edit, "4a2");
  EXPECT_EQ(edit.text(), "42");
  // The whole string arrives in one piece here. It must be filtered, not refused as a whole as a
  // plain validator would do: "x1-y9" leaves 1 and 9, added after 42.
  edit.insert("x1-y9");
  EXPECT_EQ(edit.text(), "4219");
  // Editing in the middle shows that the filter keeps the cursor. From position 1 the "b" vanishes
  // and the 7 goes between 4 and 2, leaving the cursor at 2 and not at the end.
  edit.setCursorPosition(1);
  QTest::keyClicks(&edit, "b7");
  EXPECT_EQ(edit.text(), "47219");
  EXPECT_EQ(edit.cursorPosition(), 2);
}

TEST(MessageBox, ShowsTheTextModallyUntilOk) {
  UseOffscreenQt();
  std::string caption, text;
  // The handler has to be set before the box opens, because the call that shows it returns only
  // once the box is closed. The click on Ok is what lets the test go on.
  OnModal("MessageBox", [&](QWidget& w) {
    auto& box = dynamic_cast<QMessageBox&>(w);
    caption = ui::toUtf8(box.windowTitle());
    text = ui::toUtf8(box.text());
    EXPECT_EQ(box.icon(), QMessageBox::Critical);
    box.button(QMessageBox::Ok)->click();
  });
  ui::showErrorMessage(nullptr, "Не выбран принтер!");
  // Both strings start empty and are filled only in the handler, so these checks also prove that
  // the box appeared.
  EXPECT_EQ(caption, "Ошибка");
  EXPECT_EQ(text, "Не выбран принтер!");
}

TEST(ModalDialog, AnswersOkOrCancel) {
  UseOffscreenQt();
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    QDialog dialog;
    // The name must match the one given to OnModal below.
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
  try {
    ui::BusyCursor busy;
    // An ASSERT is used because the next line dereferences the pointer.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Leaving the block by an exception makes stack unwinding destroy the guard, which must take
    // the cursor back just as a normal exit does.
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
    preset = dialog.currentFont();
    // The size differs from the preset 14, so a result of 10 can only come from the dialog and not
    // from the argument passed in.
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

  // A rejected dialog must answer nothing at all, not the preset font.
  OnModal("FontDialog", [](QWidget& w) { dynamic_cast<QDialog&>(w).reject(); });
  EXPECT_FALSE(ui::chooseFixedPitchFont(nullptr, {"DejaVu Sans Mono", 14}).has_value());
}

} // namespace
} // namespace plu::test
