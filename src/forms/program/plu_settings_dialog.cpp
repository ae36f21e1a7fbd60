// The dialog program, installed beside the module and its forms library: the module starts it
// for each settings dialog of a host without Qt.
#include <sys/resource.h>

#include "src/base/kvSettingsForms.h"

extern "C" const plu::SettingsFormsEntries* plu_settings_forms();

namespace plu {
namespace {

// A Qt setting that has the dialog allocate without end must end the dialog, not the host's
// machine: its data is bounded at some twenty times its own (under 100 MB with its font dialog
// open).
void boundData() {
#ifndef PLU_SANITIZED
  constexpr rlim_t kDataBound = rlim_t{2} << 30;
  rlimit data{};
  if (::getrlimit(RLIMIT_DATA, &data) != 0 || data.rlim_cur <= kDataBound) return;
  data.rlim_cur = kDataBound;
  (void)::setrlimit(RLIMIT_DATA, &data);
#endif
}

} // namespace
} // namespace plu

#ifdef PLU_SANITIZED
// The sanitizer's shadow memory is data beyond any such bound; its own bound on resident memory
// stands in.
extern "C" const char* __asan_default_options() {
  return "hard_rss_limit_mb=2048";
}
#endif

int main(int argc, char** argv) {
  plu::boundData();
  const plu::SettingsFormsEntries* forms = plu_settings_forms();
  if (!forms || forms->Version != plu::kSettingsFormsVersion) return 2;
  return forms->RunDialogProgram(argc, argv);
}
