// Typed parameters: look-up by either name, typed reading, definitions and list copies.
#include "src/registry/tePropList.h"

#include <gtest/gtest.h>

#include "platform/automation/bstr.h"
#include "src/base/kvErrors.h"

namespace plu {
namespace {

TEST(PropList, FindsByEitherNameIgnoringCaseFirstItemWins) {
  TPropList list;
  TPropItem* first = list.Add();
  first->Name = "Использовать";
  first->EnName = "Порт";
  TPropItem* second = list.Add();
  second->Name = "Порт";
  EXPECT_EQ(list.FindPropItem("использовать"), first);
  EXPECT_EQ(list.FindPropItem("ПОРТ"), first);
  EXPECT_EQ(list.FindPropItem("нет"), nullptr);
}

TEST(PropList, SetItemValueAppendsBareItemReadAsText) {
  TPropList list;
  list.ApplyValues(std::vector<std::string>{"Новый=a\\nb", "Без значения"});
  ASSERT_EQ(list.Count(), 2);
  const TPropItem* item = list.GetItem(0);
  EXPECT_EQ(item->Name, "Новый");
  EXPECT_EQ(item->TypeName, "");
  Variant v = item->GetTypedValue();
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(platform::automation::bstrToUtf8(v.bstrVal), "a\r\nb");
  EXPECT_EQ(list.GetItem(1)->Name, "Без значения");
  EXPECT_EQ(list.GetItemValue("без значения"), "");
}

TEST(PropList, TextToVariantByType) {
  struct Case {
    const char* type;
    const char* value;
    const char* def;
    VARTYPE vt;
    double expected;
  } const cases[] = {
      {"Integer", "abc", "7", VT_I4, 7},  {"integer", "abc", "x", VT_I4, 0},
      {"Integer", "12", "7", VT_I4, 12},  {"Double", "2.5", "", VT_R8, 2.5},
      {"Число", "2,5", "", VT_R8, 2.5},   {"Double", "z", "1,25", VT_R8, 1.25},
      {"Boolean", "1", "", VT_BOOL, -1},  {"Boolean", "true", "", VT_BOOL, -1},
      {"Boolean", "yes", "", VT_BOOL, 0}, {"Boolean", "-1", "", VT_BOOL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.value);
    TPropList list;
    TPropItem* item = list.Add();
    item->TypeName = c.type;
    item->Value = c.value;
    item->Default = c.def;
    Variant v = item->GetTypedValue();
    ASSERT_EQ(v.vt, c.vt);
    if (c.vt == VT_I4) {
      EXPECT_EQ(v.lVal, c.expected);
    } else if (c.vt == VT_R8) {
      EXPECT_DOUBLE_EQ(v.dblVal, c.expected);
    } else {
      EXPECT_EQ(v.boolVal, c.expected);
    }
  }
}

TEST(PropList, MapTypeName) {
  EXPECT_EQ(MapTypeName("integer"), "Число");
  EXPECT_EQ(MapTypeName("Boolean"), "Boolean");
  EXPECT_EQ(MapTypeName("STRING"), "Строка");
  EXPECT_EQ(MapTypeName("Double"), "");
  EXPECT_EQ(MapTypeName(""), "");
}

TEST(PropList, AddPropertyDefReplacesMatchByEnglishNameAndResetsValue) {
  TPropList list;
  TPropItem* item = list.Add();
  item->Name = "Старое";
  item->EnName = "Port";
  item->Value = "COM9";
  TPropInfoStruct record{"Port", "PortEn", "Порт", "Integer", 1, "3", std::string(300, 'd'), {}};
  EXPECT_EQ(list.AddPropertyDef(record), item);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(item->Name, "Port");
  EXPECT_EQ(item->EnName, "PortEn");
  EXPECT_EQ(item->ReadOnly, 1);
  EXPECT_EQ(item->Value, "3");
  EXPECT_EQ(item->Description.size(), 255u);
}

TEST(PropList, AssignCopiesDefinitionsAndValuesAndDropsExtraItems) {
  TPropList source;
  TPropItem* s = source.Add();
  s->Name = "A";
  s->Caption = "Cap";
  s->TypeName = "Integer";
  s->Value = "5";
  TPropList target;
  target.Add()->Name = "X";
  target.Add()->Name = "Y";
  target.Assign(source);
  ASSERT_EQ(target.Count(), 1);
  EXPECT_EQ(target.GetItem(0)->Caption, "Cap");
  EXPECT_EQ(target.GetItem(0)->Value, "5");
  EXPECT_THROW((void)target.GetItem(1), Exception);
}

} // namespace
} // namespace plu
