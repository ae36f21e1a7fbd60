// src/forms/uiWidgets.h -- what the forms need of the widget toolkit: modal dialogs,
// message boxes, the busy cursor, the fixed-pitch font dialog, a digits-only edit and text
// between the module's UTF-8 and Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class QDialog;
class QLineEdit;
class QString;
class QWidget;

namespace plu::forms {

[[nodiscard]] QString toQString(std::string_view utf8);
[[nodiscard]] std::string toUtf8(const QString& text);

enum class ModalResult { Ok, Cancel };

// Shows the dialog modally, centred on the screen, until it is closed.
[[nodiscard]] ModalResult showModal(QDialog& dialog);

// A modal error box with the text and an OK button (objectName "MessageBox").
void showErrorMessage(QWidget* parent, std::string_view text);

// The hourglass for as long as the object lives, also when the scope is left by an exception.
class BusyCursor {
public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

struct FontChoice {
  std::string name;
  int size_points = 0;
};

// The font dialog (objectName "FontDialog") listing fixed-pitch fonts only, preset to Preset;
// the chosen font, or nullopt when it is cancelled.
[[nodiscard]] std::optional<FontChoice> chooseFixedPitchFont(QWidget* parent,
                                                             const FontChoice& preset);

// The edit takes digits only: typed or pasted text keeps its digits and drops the rest.
void setDigitsOnly(QLineEdit& edit);

} // namespace plu::forms
