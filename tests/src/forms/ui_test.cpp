// The forms' toolkit layer: modal boxes, the busy cursor, the fixed-pitch font dialog and the
// digits-only edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest/QTest>

#include <optional>
#include <stdexcept>

#include "modal_test_support.h"
#include "src/forms/uiWidgets.h"

namespace plu::test {
namespace {

namespace ui = forms;

// Runs the forms' helpers against real Qt widgets and checks what the user would see and what the
// caller gets back. Each test calls UseOffscreenQt before it creates a widget. A helper that shows
// a modal dialog blocks until the dialog closes, so the test hands OnModal a callback for the
// expected object name first; that callback inspects the dialog and then answers it.
TEST(DigitsOnly, LettersAreDroppedFromTypingAndPasting) {
  UseOffscreenQt();
  QLineEdit edit;
  ui::setDigitsOnly(edit);
  edit.show();
  QTest::keyClicks(&edit, "4a2");
  EXPECT_EQ(edit.text(), "42");
  edit.insert("x1-y9");
  EXPECT_EQ(edit.text(), "4219");
  // With the cursor after the 4, the dropped b must not move it: the 7 lands at index 1, giving
  // 47219 and cursor 2.
  edit.setCursorPosition(1);
  QTest::keyClicks(&edit, "b7");
  EXPECT_EQ(edit.text(), "47219");
  EXPECT_EQ(edit.cursorPosition(), 2);
}

TEST(MessageBox, ShowsTheTextModallyUntilOk) {
  UseOffscreenQt();
  std::string caption, text;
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
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Leaves the scope by unwinding, so busy is destroyed before the handler is entered and the
    // cursor must already be restored.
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
    // Read before setCurrentFont replaces it, so 14 comes from the caller's preset and 10 from the
    // choice. The optional stays empty if the callback never ran.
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

  // Cancelling gives an empty optional, not the 14-point font that was passed in.
  OnModal("FontDialog", [](QWidget& w) { dynamic_cast<QDialog&>(w).reject(); });
  EXPECT_FALSE(ui::chooseFixedPitchFont(nullptr, {"DejaVu Sans Mono", 14}).has_value());
}

} // namespace
} // namespace plu::test
