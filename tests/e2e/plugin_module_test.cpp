// The loader library with the test module in this process: the handshake, scripts run by the
// library itself, and the host's event interface as the module uses it.
#include <gtest/gtest.h>

#include <sstream>

#include "loader/json.h"
#include "loader/plugin_module.h"
#include "loader/script.h"

namespace plu::loader {
namespace {

TEST(PluginModule, HandshakeGivesEntriesAndInformation) {
  auto module = PluginModule::load(PLU_TEST_MODULE);
  ASSERT_TRUE(module.ok()) << module.error().message;
  PluginModule& m = *module.value();
  EXPECT_NE(m.control(), nullptr);
  EXPECT_NE(m.rawEntry(), nullptr);
  EXPECT_NE(m.safeEntry(), nullptr);
  EXPECT_NE(m.rawEntry(), m.safeEntry());
  ASSERT_NE(m.info(), nullptr);
  int32_t code = 0;
  EXPECT_EQ(m.info()->GetDriverCode(&code), S_OK);
  EXPECT_EQ(code, 3);
  // The entries take no block at all.
  EXPECT_TRUE(m.call(nullptr, nullptr));
  m.unload();
  m.unload();
  EXPECT_EQ(m.info(), nullptr);
  EXPECT_FALSE(m.call(nullptr, nullptr));
}

TEST(PluginModule, FileThatIsNoPluginIsRefused) {
  auto other = PluginModule::load(PLU_NOT_A_PLUGIN);
  ASSERT_FALSE(other.ok());
  EXPECT_NE(other.error().message.find("Query"), std::string::npos);
  EXPECT_FALSE(PluginModule::load("/nonexistent/module.plu").ok());
}

TEST(PluginModule, ModuleMakesParameterTablesThroughTheHost) {
  auto module = PluginModule::load(PLU_TEST_MODULE);
  ASSERT_TRUE(module.ok()) << module.error().message;
  std::ostringstream out;
  {
    ScriptRunner runner(*module.value(), out);
    auto failed = runner.run("cmd __@@EventSupport\n"
                             "call ДобавитьУстройство s:<Устройство/>\n"
                             "set НомерУстройства i:1\n"
                             "call ПолучитьСвойства empty\n"
                             "call УстановитьСвойства $4.1\n");
    ASSERT_FALSE(failed) << failed->line << ": " << failed->message;
    EXPECT_EQ(runner.events().tablesMade(), 1);
  }
  module.value()->unload();
  std::istringstream lines(out.str());
  std::vector<Json> objects;
  for (std::string line; std::getline(lines, line);)
    objects.push_back(Json::parse(line).value());
  ASSERT_EQ(objects.size(), 5u);
  EXPECT_EQ(objects[3]["args"][0]["rows"].integer(), 3);
  EXPECT_TRUE(objects[4]["ok"].boolean()) << objects[4].dump();
}

} // namespace
} // namespace plu::loader
