// The module unloaded late: by a host whose own static holds it, while the process exits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "loader/call_block.h"
#include "loader/plugin_module.h"
#include "support/scoped_env.h"

namespace plu::test {
namespace {

using platform::automation::Variant;

// The module's shut-down then runs amid the exit's own clean-up, after a template was loaded.
[[noreturn]] void loadTemplateAndExit() {
  // Made once the module has loaded, so the exit destroys it before the module's own statics.
  static const std::unique_ptr<loader::PluginModule> module = [] {
    auto loaded = loader::PluginModule::load(PLU_MODULE);
    if (!loaded) std::_Exit(2);
    return std::move(loaded).value();
  }();
  const Variant device[] = {Variant::fromText("<Устройство Наименование=\"Касса\"/>")};
  const Variant one[] = {Variant::fromI4(1)};
  const Variant load[] = {Variant::fromText(PLU_SOURCE_DIR "/examples/receipt-template.xml"),
                          Variant()};
  auto add = loader::makeRequest("ДобавитьУстройство", Variant::fromI4(1), device);
  auto select = loader::makeRequest("НомерУстройства", Variant::fromI4(3), one);
  auto read = loader::makeRequest("ЗагрузитьШаблон", Variant::fromI4(1), load);
  for (TParams* block : {add.get(), select.get(), read.get()})
    if (!module->call(block, nullptr) || block->ErrorFlag != 0) std::_Exit(3);
  std::exit(0);
}

TEST(ModuleUnload, FromTheHostsStaticWhileTheProcessExits) {
  // A fresh process whose freed memory is overwritten, so that a use after free shows.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedEnv perturb("MALLOC_PERTURB_", "165");
  EXPECT_EXIT(loadTemplateAndExit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace plu::test
