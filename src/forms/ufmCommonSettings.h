// The modal settings dialog of a device: its description on an information tab, one tab per
// settings page, and OK, Cancel, defaults and a test of the device with the values being edited.
#pragma once

#include <QDialog>

#include <cstdint>
#include <span>
#include <vector>

#include "src/forms/uBaseSettingsDeviceFrm.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;

namespace plu {

class TfrmCommonSettings : public QDialog {
public:
  // The pages in the order of PageClasses, then the information tab; the first tab selected.
  TfrmCommonSettings(ISettingsDevice& device, std::span<const PageClass> page_classes);

  // Puts the page into a new tab and grows the dialog to hold it; it never shrinks.
  void AddPage(TfrmBaseSettings* page);
  void RefreshAllPages();
  // Writes every page into the device, stopping at the first that refuses.
  [[nodiscard]] bool ApplyAllPages();
  void ShowDefaultButton(bool value);

  void btnSetDefaultClick();
  void btnDeviceTestClick();
  // OK writes the pages and, when one refuses, the dialog stays open; any other result writes
  // nothing and gives the device back the parameters it came with.
  void done(int result) override;

  std::vector<TfrmBaseSettings*> Pages; // owned through Qt's parent
  ISettingsDevice& Device;

  QLabel* lbModelName;
  QLabel* lbDiverVersion;
  QPushButton* btnSetDefault;
  QPushButton* btnDeviceTest;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QTabWidget* pcPages;
  QWidget* tsInfo;
  QLabel* lbTypeInfo;
  QLabel* lbModelInfo;
  QLabel* lbVerInfo;
  QLabel* lbDeveloperInfo;
  QLabel* lbDescriptionInfo;
  QLabel* lbContactinfo;

private:
  QWidget* header_;
  QWidget* footer_;
  bool defaults_set_ = false;
};

// The least client area of the dialog, and the heights of its header and footer.
inline constexpr int kSettingsClientWidth = 324;
inline constexpr int kSettingsClientHeight = 375;
inline constexpr int kSettingsHeaderHeight = 36;
inline constexpr int kSettingsFooterHeight = 53;

// The dialog for the device with those pages, shown modally on the calling thread, which must
// be the GUI thread: 0 closed with OK, -1 otherwise.
[[nodiscard]] int32_t ShowSettingsDialog(ISettingsDevice& device,
                                         std::span<const PageClass> page_classes);

} // namespace plu
