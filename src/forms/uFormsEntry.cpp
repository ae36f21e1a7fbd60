// The forms library's one export: what the module and the dialog program find in it.
#include "src/base/kvSettingsForms.h"
#include "src/forms/ufmWinPrinterSettings.h"
#include "src/forms/uiDialogProcess.h"
#include "src/forms/uiGuiThread.h"

namespace plu {
namespace {

int32_t ShowPrinterSettingsOnGuiThread(ISettingsDevice& device) {
  return forms::RunOnGuiThread([&device] { return ShowPrinterSettings(device); });
}

} // namespace
} // namespace plu

extern "C" __attribute__((visibility("default"))) const plu::SettingsFormsEntries*
plu_settings_forms() {
  static constexpr plu::SettingsFormsEntries kEntries{
      plu::kSettingsFormsVersion, &plu::forms::HostHasWidgets, &plu::ShowPrinterSettingsOnGuiThread,
      &plu::forms::RunDialogProgram};
  return &kEntries;
}
