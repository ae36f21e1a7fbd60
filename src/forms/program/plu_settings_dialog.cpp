// The dialog program, installed beside the module and its forms library: the module starts it
// for each settings dialog of a host without Qt.
#include "src/base/kvSettingsForms.h"

extern "C" const plu::SettingsFormsEntries* plu_settings_forms();

int main(int argc, char** argv) {
  const plu::SettingsFormsEntries* forms = plu_settings_forms();
  if (!forms || forms->Version != plu::kSettingsFormsVersion) return 2;
  return forms->RunDialogProgram(argc, argv);
}
