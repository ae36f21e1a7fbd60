// The module-wide template registry.
#include "src/templates/uTemplateRegistry.h"

#include <gtest/gtest.h>

#include "platform/automation/bstr.h"
#include "src/base/kvDeviceTexts.h"
#include "template_values.h"

namespace plu {
namespace {

using test::Variant;

// Stores templates under integer keys and reads them back with their descriptions. The registry is
// shared by the whole module, so the fixture empties it before and after each test and no test
// depends on another's entries. Register adds an entry and checks the success path, and Keys shows
// the stored order.
class TemplateRegistryTest : public ::testing::Test {
protected:
  void SetUp() override { DoneTemplateRegistry(); }
  void TearDown() override { DoneTemplateRegistry(); }

  static void Register(int32_t key, const char* description, int32_t value) {
    // Filled beforehand to show that a successful call clears the error text.
    std::string error = "stale";
    EXPECT_EQ(RegisterTemplate(key, description, Variant::fromI4(value), error), 0);
    EXPECT_EQ(error, "");
  }
  static std::vector<int32_t> Keys() {
    std::vector<int32_t> keys;
    for (const auto& item : TemplateRegistry())
      keys.push_back(item.Key);
    return keys;
  }
};

TEST_F(TemplateRegistryTest, KeysInInsertionOrderReplacedInPlace) {
  Register(5, "five", 50);
  Register(1, "one", 10);
  // Registering key 5 again replaces value and description but keeps its place before key 1.
  Register(5, "Пять 中", 55);
  EXPECT_EQ(Keys(), (std::vector<int32_t>{5, 1}));

  Variant tmpl;
  std::string description;
  EXPECT_EQ(GetTemplate(5, tmpl, description), 0);
  EXPECT_EQ(tmpl.vt, VT_I4);
  EXPECT_EQ(tmpl.lVal, 55);
  EXPECT_EQ(description, "Пять ?"); // handed out in the system code page
  EXPECT_EQ(GetTemplate(1, tmpl, description), 0);
  EXPECT_EQ(tmpl.lVal, 10);
  EXPECT_EQ(description, "one");
}

TEST_F(TemplateRegistryTest, UnknownKeysAndKeyZeroAnswer3007) {
  // Key 0 can be stored, as the key list below shows, yet neither GetTemplate nor LoadZeroTemplate
  // hands it out.
  Register(0, "zero", 1);
  Register(2, "two", 2);
  for (const int32_t key : {0, 1, -1}) {
    SCOPED_TRACE(key);
    // Both outputs start filled, because a failed lookup must empty them.
    Variant tmpl = Variant::fromI4(9);
    std::string description = "before";
    EXPECT_EQ(GetTemplate(key, tmpl, description), 3007);
    EXPECT_TRUE(tmpl.isEmpty());
    EXPECT_EQ(description, "");
  }
  Variant tmpl;
  std::string description;
  EXPECT_EQ(LoadZeroTemplate(tmpl, description), 3007);
  EXPECT_EQ(Keys(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(GetDeviceErrorMessage(kResultTemplateNotFound), "Шаблон не найден");
}

TEST_F(TemplateRegistryTest, StoresACopy) {
  Variant original = Variant::fromText("шаблон");
  std::string error;
  EXPECT_EQ(RegisterTemplate(1, "d", original, error), 0);
  // Overwriting the caller's value releases its string, so the registry has to own a copy.
  original = Variant::fromI4(0);
  Variant tmpl;
  std::string description;
  ASSERT_EQ(GetTemplate(1, tmpl, description), 0);
  // The string member of the variant may be read only once the type is known to be VT_BSTR.
  ASSERT_EQ(tmpl.vt, VT_BSTR);
  EXPECT_EQ(platform::automation::bstrToUtf8(tmpl.bstrVal), "шаблон");
}

} // namespace
} // namespace plu
