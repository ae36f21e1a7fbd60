// The module unloaded late, by a host whose own static holds it while the process exits, and
// unloaded early, while a second copy of it stays loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "loader/call_block.h"
#include "loader/plugin_module.h"
#include "platform/automation/class_registry.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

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

bool loaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// The name the host module publishes for the modules after it.
bool logNamePublished() {
  CLSID clsid{};
  return platform::automation::clsidFromProgId("_com.verolan.baselog.dataclass", &clsid) == S_OK;
}

std::unique_ptr<loader::PluginModule> loadModule(const std::string& path) {
  auto module = loader::PluginModule::load(path);
  EXPECT_TRUE(module) << path;
  return module ? std::move(module).value() : nullptr;
}

TEST(ModuleUnload, FirstOfTwoModulesGoesWhileTheSecondStays) {
  test::TempDir dir;
  for (const char* copy : {"first", "second"}) {
    std::filesystem::create_directory(dir.file(copy));
    std::filesystem::copy_file(PLU_MODULE, dir.file(std::string(copy) + "/p_quorel2w.plu"));
  }
  const std::string first_path = dir.file("first/p_quorel2w.plu");
  const std::string second_path = dir.file("second/p_quorel2w.plu");

  auto first = loadModule(first_path);
  ASSERT_TRUE(first);
  ASSERT_TRUE(logNamePublished());
  auto second = loadModule(second_path);
  ASSERT_TRUE(second);

  // The first one runs its shut-down and leaves the process, the log host's part with it.
  first->unload();
  first.reset();
  EXPECT_FALSE(loaded(first_path));
  EXPECT_FALSE(logNamePublished());
  EXPECT_TRUE(loaded(second_path));

  // A module loaded after that is the new host.
  auto third = loadModule(first_path);
  ASSERT_TRUE(third);
  EXPECT_TRUE(logNamePublished());
  third->unload();
  second->unload();
  third.reset();
  second.reset();
  EXPECT_FALSE(loaded(first_path));
  EXPECT_FALSE(loaded(second_path));
  // What they are linked against stays, this program needing none of it.
  EXPECT_TRUE(loaded("libxml2.so.2"));
}

} // namespace
} // namespace plu::test
