// src/forms/uiWidgets.cpp -- modal dialogs, message boxes, cursor, font dialog, digits-only edit.
#include "src/forms/uiWidgets.h"

#include <QApplication>
#include <QDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QValidator>

namespace plu::forms {
namespace {

constexpr std::string_view kErrorCaption = "Ошибка";

// Keeps the digits of whatever is typed or pasted, so "4a2" becomes "42" rather than being
// refused as a whole.
class DigitsValidator final : public QValidator {
public:
  using QValidator::QValidator;
  // Rewrites the input in place and moves the cursor back by one for each character dropped before
  // it: "4a2" with the cursor at 3 becomes "42" with it at 2.
  State validate(QString& input, int& pos) const override {
    QString digits;
    int new_pos = pos;
    for (int i = 0; i < input.size(); ++i) {
      // isDigit also accepts the digits of other scripts; the limit of 128 leaves 0 to 9.
      if (input[i].isDigit() && input[i].unicode() < 128) {
        digits.append(input[i]);
      } else if (i < pos) {
        --new_pos;
      }
    }
    input = digits;
    pos = new_pos;
    // Empty text is acceptable too, so whether a value may be missing is left to whoever takes it.
    return Acceptable;
  }
};

void centreOnScreen(QWidget& widget) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = widget.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  widget.move(frame.topLeft());
}

} // namespace

QString toQString(std::string_view utf8) {
  // The length is passed along because a string_view need not end in a zero.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toUtf8(const QString& text) {
  return text.toUtf8().toStdString();
}

ModalResult showModal(QDialog& dialog) {
  dialog.setModal(true);
  centreOnScreen(dialog);
  return dialog.exec() == QDialog::Accepted ? ModalResult::Ok : ModalResult::Cancel;
}

void showErrorMessage(QWidget* parent, std::string_view text) {
  QMessageBox box(QMessageBox::Critical, toQString(kErrorCaption), toQString(text), QMessageBox::Ok,
                  parent);
  box.setObjectName("MessageBox");
  box.exec();
}

BusyCursor::BusyCursor() {
  // Qt keeps override cursors on a stack, so each one set must be restored exactly once; hence the
  // class cannot be copied.
  QApplication::setOverrideCursor(Qt::WaitCursor);
}
BusyCursor::~BusyCursor() {
  QApplication::restoreOverrideCursor();
}

std::optional<FontChoice> chooseFixedPitchFont(QWidget* parent, const FontChoice& preset) {
  QFontDialog dialog(parent);
  dialog.setObjectName("FontDialog");
  dialog.setOptions(QFontDialog::MonospacedFonts | QFontDialog::DontUseNativeDialog);
  QFont font(toQString(preset.name));
  // A preset without a positive size keeps the font's default size.
  if (preset.size_points > 0) font.setPointSize(preset.size_points);
  dialog.setCurrentFont(font);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QFont chosen = dialog.selectedFont();
  // Fractional sizes are rounded to whole points: 10.5 becomes 11.
  return FontChoice{toUtf8(chosen.family()), qRound(chosen.pointSizeF())};
}

void setDigitsOnly(QLineEdit& edit) {
  // setValidator does not take ownership; the edit frees the validator as its parent.
  if (!edit.validator()) edit.setValidator(new DigitsValidator(&edit));
}

} // namespace plu::forms
