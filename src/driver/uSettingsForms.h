// The module's side of the settings forms: a device as the forms see it, and where its dialog
// runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/kvSettingsForms.h"
#include "src/registry/tePropList.h"

namespace plu {

class TDeviceItem;

// The device behind one dialog; every failure of the device layer becomes a refusal or a text.
class SettingsDevice final : public ISettingsDevice {
public:
  // Keeps the device's values as they are now, for a dialog cancelled after "По умолчанию".
  explicit SettingsDevice(TDeviceItem& device);

  [[nodiscard]] SettingsDescription Description() const override;
  [[nodiscard]] std::string GetString(std::string_view name) const override;
  [[nodiscard]] bool SetParamText(std::string_view name, std::string_view value,
                                  std::string& error) override;
  void SetDefaults() override;
  void RestoreOpeningValues() override;
  void BeginTest() override;
  [[nodiscard]] bool RunTest(std::string& text) override;
  void EndTest(bool& ok, std::string& text) override;
  [[nodiscard]] std::vector<std::string> PrinterNames() const override;
  [[nodiscard]] bool SameName(std::string_view a, std::string_view b) const override;
  [[nodiscard]] SettingsFont ParseFont(std::string_view text) const override;

  TDeviceItem& Device;

private:
  TPropList opened_;
  bool was_on_ = false;
};

// The printer device's settings dialog: 0 when it is closed with OK, -1 otherwise, also when the
// forms, Qt or a window system cannot be had. On the GUI thread of a host with Qt's widgets, in
// the dialog program beside the module in any other.
[[nodiscard]] int32_t ShowPrinterSettingsDialog(TDeviceItem& device);

} // namespace plu
