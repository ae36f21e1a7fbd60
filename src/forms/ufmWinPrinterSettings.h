// The Windows printer page of the settings dialog: the printer a device prints on, its font and
// its row length; and the printer device's settings dialog built on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/forms/uBaseSettingsDeviceFrm.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace plu {

class TfrmWinPrinterSettings : public TfrmBaseSettings {
public:
  TfrmWinPrinterSettings(QWidget* owner, ISettingsDevice& device);

  // A page without a printer chosen refuses, with a message, and takes the focus to the list.
  void WriteSettings(bool& ok) override;
  void ReadSettings() override;
  // The printers the spooler lists; none when it cannot be reached.
  void InitPage() override;

  void FormShow();
  void btnFontChangeClick();

  QComboBox* cbWinPrinter;
  QLineEdit* edFont;
  QPushButton* btnFontChange;
  QLineEdit* edRowLength;

protected:
  void showEvent(QShowEvent* event) override;
};

// The printer device's settings dialog with its one page, shown modally on the GUI thread: 0
// when it is closed with OK, -1 otherwise.
[[nodiscard]] int32_t ShowPrinterSettings(ISettingsDevice& device);

} // namespace plu
