// The Windows printer page of the settings dialog.
#include "src/forms/ufmWinPrinterSettings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <array>

#include "src/forms/ufmCommonSettings.h"
#include "src/forms/uiWidgets.h"

namespace plu {
namespace {

using forms::toQString;
using forms::toUtf8;

// The least client area; the captions in the platform's font may widen it.
constexpr int kClientWidth = 336;
constexpr int kClientHeight = 100;
constexpr int kRowLengthWidth = 64;
constexpr int kFontButtonWidth = 28;

// Returns the widget in its own type, so that making, naming and storing it fit in one statement.
template <class W> W* named(W* widget, const char* name, std::string_view hint) {
  widget->setObjectName(name);
  widget->setToolTip(toQString(hint));
  return widget;
}

} // namespace

// Only builds the controls. The printer list is filled by InitPage and the values by ReadSettings,
// which the dialog runs later.
TfrmWinPrinterSettings::TfrmWinPrinterSettings(QWidget* owner, ISettingsDevice& device)
    : TfrmBaseSettings(owner, device) {
  // AddPage uses this title as the caption of the page's tab.
  setWindowTitle(toQString("Параметры"));
  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);

  cbWinPrinter = named(new QComboBox(this), "cbWinPrinter", "Windows - принтер");
  edFont = named(new QLineEdit("Arial;12", this), "edFont", "Шрифт, размер");
  // The text changes only through ReadSettings and the font button, so nobody can type something
  // that is not in the "name;size" form.
  edFont->setReadOnly(true);
  btnFontChange = named(new QPushButton("...", this), "btnFontChange", "Выбрать шрифт");
  const int padding =
      2 * btnFontChange->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, btnFontChange);
  btnFontChange->setFixedWidth(
      std::max(kFontButtonWidth, btnFontChange->fontMetrics().horizontalAdvance("...") + padding));
  edRowLength =
      named(new QLineEdit("40", this), "edRowLength", "Максимальная длина строки в символах");
  edRowLength->setFixedWidth(kRowLengthWidth);

  // Each caption in a column as wide as the widest of them needs; the boxes take the rest.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 4);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  auto caption = [&](int row, std::string_view text, QWidget* buddy) {
    auto* label = new QLabel(toQString(text), this);
    label->setBuddy(buddy);
    grid->addWidget(label, row, 0);
  };
  caption(0, "Windows принтер:", cbWinPrinter);
  // Spans columns 1 and 2, so that its right edge lines up with the font button in the row below.
  grid->addWidget(cbWinPrinter, 0, 1, 1, 2);
  caption(1, "Шрифт:", edFont);
  grid->addWidget(edFont, 1, 1);
  grid->addWidget(btnFontChange, 1, 2);
  caption(2, "Длина строки:", edRowLength);
  grid->addWidget(edRowLength, 2, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  // Row 3 is empty and takes the spare height, which keeps the three rows at the top.
  grid->setRowStretch(3, 1);

  connect(btnFontChange, &QPushButton::clicked, this, [this] { btnFontChangeClick(); });
}

void TfrmWinPrinterSettings::InitPage() {
  TfrmBaseSettings::InitPage();
  // Emptied first, so that running it again does not list the printers twice.
  cbWinPrinter->clear();
  for (const std::string& printer : Device.PrinterNames())
    cbWinPrinter->addItem(toQString(printer));
}

void TfrmWinPrinterSettings::ReadSettings() {
  const std::string printer = Device.GetString("WinPrinter");
  // The device decides whether two names are the same, and the first match ends the search: with
  // A, B, C listed and B stored, index becomes 1.
  int index = -1;
  for (int i = 0; i < cbWinPrinter->count() && index < 0; ++i) {
    if (Device.SameName(toUtf8(cbWinPrinter->itemText(i)), printer)) index = i;
  }
  // With no match the index is still -1, which leaves the box without a selection; its text is
  // then empty and WriteSettings refuses until a printer is chosen.
  cbWinPrinter->setCurrentIndex(index);
  edFont->setText(toQString(Device.GetString("WinPrinterFont")));
  edRowLength->setText(toQString(Device.GetString("RowLength")));
}

// Leaves ok alone on success and relies on the caller having set it to true, as ApplyAllPages
// does.
void TfrmWinPrinterSettings::WriteSettings(bool& ok) {
  if (cbWinPrinter->currentText().isEmpty()) {
    forms::showErrorMessage(this, "Не выбран принтер!");
    ok = false;
    cbWinPrinter->setFocus();
    return;
  }
  const std::array<std::pair<const char*, QString>, 3> values{{
      {"WinPrinter", cbWinPrinter->currentText()},
      {"WinPrinterFont", edFont->text()},
      {"RowLength", edRowLength->text()},
  }};
  // The values are handed over in this order and the first refusal ends the loop, so a refused
  // RowLength comes after the printer and font were accepted.
  for (const auto& [name, text] : values) {
    std::string error;
    if (!Device.SetParamText(name, toUtf8(text), error)) {
      // A value the device refuses is shown and keeps the dialog open, like a missing printer.
      forms::showErrorMessage(this, error);
      ok = false;
      return;
    }
  }
}

void TfrmWinPrinterSettings::FormShow() {
  // Runs at every show event; setDigitsOnly does nothing when the edit already has a validator.
  forms::setDigitsOnly(*edRowLength);
}

void TfrmWinPrinterSettings::showEvent(QShowEvent* event) {
  TfrmBaseSettings::showEvent(event);
  FormShow();
}

// The fonts listed are the system's, which are also the printers' on this platform, so the
// printer chosen does not narrow them.
void TfrmWinPrinterSettings::btnFontChangeClick() {
  const SettingsFont preset = Device.ParseFont(toUtf8(edFont->text()));
  if (const auto chosen = forms::chooseFixedPitchFont(this, {preset.Name, preset.Size})) {
    // Changes only the edit, for example to "Courier;10"; the device gets the font when
    // WriteSettings runs.
    edFont->setText(toQString(chosen->name + ";" + std::to_string(chosen->size_points)));
  }
}

int32_t ShowPrinterSettings(ISettingsDevice& device) {
  // With this page and the information tab the dialog has two tabs, so its defaults button stays
  // visible.
  static constexpr std::array<PageClass, 1> kPages{&CreatePage<TfrmWinPrinterSettings>};
  return ShowSettingsDialog(device, kPages);
}

} // namespace plu
