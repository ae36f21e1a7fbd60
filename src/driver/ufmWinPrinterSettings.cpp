// The Windows printer page of the settings dialog.
#include "src/driver/ufmWinPrinterSettings.h"

#include "src/driver/teManagerP_Quorel2.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>

#include "platform/printing/printer_list.h"
#include "platform/text/case.h"
#include "platform/text/convert.h"
#include "platform/ui/widgets.h"
#include "src/driver/ufmCommonSettings.h"
#include "src/registry/teDeviceItem.h"

namespace plu {
namespace {

namespace ui = platform::ui;
using ui::toQString;
using ui::toUtf8;

constexpr int kClientWidth = 336;
constexpr int kClientHeight = 100;

QLabel* addLabel(QWidget* page, std::string_view caption, QRect geometry) {
  auto* label = new QLabel(toQString(caption), page);
  label->setGeometry(geometry);
  return label;
}

// Returns the widget under its own type, so the constructor can create, set up and store a control
// in one expression without a cast.
template <class W> W* named(W* widget, const char* name, std::string_view hint, QRect geometry) {
  widget->setObjectName(name);
  widget->setToolTip(toQString(hint));
  widget->setGeometry(geometry);
  return widget;
}

// Every setting is handed over as text, the row length included; the device layer receives no
// number from this page.
void writeText(TDeviceItem& device, std::string_view name, const QString& text) {
  device.SetParamValue(name, platform::automation::Variant::fromText(toUtf8(text)));
}

} // namespace

TfrmWinPrinterSettings::TfrmWinPrinterSettings(QWidget* owner, TDeviceItem& device)
    : TfrmBaseSettings(owner, device) {
  setWindowTitle(toQString("Параметры"));
  // AddPage reads this size to work out how large the dialog must be. The controls are placed by
  // hand within it: the printer list ends at 112 + 216 = 328, leaving 8 pixels at the right.
  resize(kClientWidth, kClientHeight);
  addLabel(this, "Windows принтер:", {8, 12, 104, 16});
  cbWinPrinter = named(new QComboBox(this), "cbWinPrinter", "Windows - принтер", {112, 8, 216, 24});
  addLabel(this, "Шрифт:", {8, 44, 104, 16});
  edFont = named(new QLineEdit("Arial;12", this), "edFont", "Шрифт, размер", {112, 40, 184, 24});
  // The font text changes only through the button, which keeps it in the "name;size" form.
  edFont->setReadOnly(true);
  btnFontChange =
      named(new QPushButton("...", this), "btnFontChange", "Выбрать шрифт", {300, 40, 28, 24});
  addLabel(this, "Длина строки:", {8, 76, 104, 16});
  edRowLength = named(new QLineEdit("40", this), "edRowLength",
                      "Максимальная длина строки в символах", {112, 72, 64, 24});
  connect(btnFontChange, &QPushButton::clicked, this, [this] { btnFontChangeClick(); });
}

void TfrmWinPrinterSettings::InitPage() {
  TfrmBaseSettings::InitPage();
  // Clearing first keeps a repeated call from listing printers twice. The list must be filled
  // before ReadSettings, which can only select a name found in it; if the query fails, it stays
  // empty.
  cbWinPrinter->clear();
  auto printers = platform::printing::PrinterList::query();
  if (!printers) return;
  for (const auto& printer : printers->printers())
    cbWinPrinter->addItem(toQString(printer.name));
}

void TfrmWinPrinterSettings::ReadSettings() {
  const std::string printer = Device.GetString("WinPrinter");
  // Stays -1 when the stored printer is not in the list. The box then shows no choice, and
  // WriteSettings refuses until the user picks one. The comparison ignores case, and the first
  // match ends the loop.
  int index = -1;
  for (int i = 0; i < cbWinPrinter->count() && index < 0; ++i) {
    if (platform::text::equalsNoCase(toUtf8(cbWinPrinter->itemText(i)), printer)) index = i;
  }
  cbWinPrinter->setCurrentIndex(index);
  edFont->setText(toQString(Device.GetString("WinPrinterFont")));
  edRowLength->setText(toQString(Device.GetString("RowLength")));
}

void TfrmWinPrinterSettings::WriteSettings(bool& ok) {
  // Checked before anything is written, so a refusal leaves all three settings of this page as
  // they were. The focus moves to the box once the message has been closed.
  if (cbWinPrinter->currentText().isEmpty()) {
    ui::showErrorMessage(this, "Не выбран принтер!");
    ok = false;
    cbWinPrinter->setFocus();
    return;
  }
  writeText(Device, "WinPrinter", cbWinPrinter->currentText());
  writeText(Device, "WinPrinterFont", edFont->text());
  writeText(Device, "RowLength", edRowLength->text());
}

void TfrmWinPrinterSettings::FormShow() {
  ui::setDigitsOnly(*edRowLength);
}

void TfrmWinPrinterSettings::showEvent(QShowEvent* event) {
  TfrmBaseSettings::showEvent(event);
  FormShow();
}

// The fonts listed are the system's, which are also the printers' on this platform, so the
// printer chosen does not narrow them.
void TfrmWinPrinterSettings::btnFontChangeClick() {
  // "Arial;12" presets the font dialog with Arial at 12 points, and a choice is put back in the
  // same form. Cancelling leaves the field alone, and the device changes only when WriteSettings
  // runs.
  const TFontText preset = ParseFontText(toUtf8(edFont->text()));
  if (const auto chosen = ui::chooseFixedPitchFont(this, {preset.Name, preset.Size})) {
    edFont->setText(toQString(chosen->name + ";" + std::to_string(chosen->size_points)));
  }
}

int32_t ShowPrinterSettingsDialog(TDeviceItem& device) {
  // With this one page the dialog has two tabs, "Параметры" and then "Информация", so the defaults
  // button stays visible.
  static constexpr std::array<TPageClass, 1> kPages{&CreatePage<TfrmWinPrinterSettings>};
  return ShowSettingsDialog(device, kPages);
}

} // namespace plu
