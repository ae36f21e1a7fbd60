// Typed parameters: look-up by either name, typed reading, definitions and list copies.
#include "src/registry/tePropList.h"

#include <gtest/gtest.h>

#include "platform/automation/bstr.h"
#include "src/base/kvErrors.h"

namespace plu {
namespace {

// The first item's English name equals the second item's main name. Position in the list decides,
// so a main name further down does not win over an English name further up.
TEST(PropList, FindsByEitherNameIgnoringCaseFirstItemWins) {
  TPropList list;
  TPropItem* first = list.Add();
  first->EditDef().Name = "Использовать";
  first->EditDef().EnName = "Порт";
  TPropItem* second = list.Add();
  second->EditDef().Name = "Порт";
  EXPECT_EQ(list.FindPropItem("использовать"), first);
  EXPECT_EQ(list.FindPropItem("ПОРТ"), first);
  EXPECT_EQ(list.FindPropItem("нет"), nullptr);
}

// The index of names follows additions, removals and copies.
TEST(PropList, LookUpFollowsChangesToTheList) {
  TPropList list;
  list.ApplyValues(std::vector<std::string>{"A=1", "B=2", "C=3"});
  EXPECT_EQ(list.FindPosition("b"), 1);
  list.Delete(0);
  // Deleting A moves B from position 1 to 0. An index that kept the old positions would now point
  // at the wrong item.
  EXPECT_EQ(list.FindPosition("B"), 0);
  EXPECT_EQ(list.FindPosition("A"), -1);
  TPropList copy;
  copy.Assign(list);
  copy.SetItemValue("D", "4");
  // After the deletion item 0 is B. Giving it an English name once the list has already been
  // searched checks that the index follows edits made through a definition.
  copy.GetItem(0)->EditDef().EnName = "Bee";
  EXPECT_EQ(copy.FindPropItem("bee"), copy.GetItem(0));
  EXPECT_EQ(copy.FindPosition("d"), 2);
  // The copy's new name and its extra item must not show in the source, which would happen if the
  // two lists shared an index or an edited definition.
  EXPECT_EQ(list.FindPosition("bee"), -1);
  EXPECT_EQ(list.FindPosition("D"), -1);
  EXPECT_EQ(list.FindPosition("c"), 1);
  // Many bare items: each found at its own place.
  for (int i = 0; i < 2000; ++i)
    list.SetItemValue("P" + std::to_string(i), std::to_string(i));
  EXPECT_EQ(list.Count(), 2002);
  EXPECT_EQ(list.GetItemValue("p1999"), "1999");
  // B and C are still in front, so P0 sits at position 2 and the 2000 additions bring the count to
  // 2002.
  EXPECT_EQ(list.FindPosition("P0"), 2);
}

TEST(PropList, SetItemValueAppendsBareItemReadAsText) {
  TPropList list;
  // An entry with no equals sign becomes an item with an empty value and is not skipped.
  list.ApplyValues(std::vector<std::string>{"Новый=a\\nb", "Без значения"});
  ASSERT_EQ(list.Count(), 2);
  const TPropItem* item = list.GetItem(0);
  EXPECT_EQ(item->Def().Name, "Новый");
  EXPECT_EQ(item->Def().TypeName, "");
  // With no type name the value is read as text, and the stored backslash and n come out as CR LF.
  Variant v = item->GetTypedValue();
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(platform::automation::bstrToUtf8(v.bstrVal), "a\r\nb");
  EXPECT_EQ(list.GetItem(1)->Def().Name, "Без значения");
  EXPECT_EQ(list.GetItemValue("без значения"), "");
}

// A value that cannot be read falls back to the default, and then to zero: abc gives 7 with
// default 7, but 0 with default x. Reals accept a point or a comma. For Boolean, 1 and true count
// as true while yes and -1 count as false; true is -1 because that is how a VARIANT stores it.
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
    item->EditDef().TypeName = c.type;
    item->Value = c.value;
    item->EditDef().Default = c.def;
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
  // Double maps to empty text just as a missing type does, so an empty result does not mean that
  // the parameter has no type.
  EXPECT_EQ(MapTypeName("Double"), "");
  EXPECT_EQ(MapTypeName(""), "");
}

TEST(PropList, AddPropertyDefReplacesMatchByEnglishNameAndResetsValue) {
  TPropList list;
  TPropItem* item = list.Add();
  item->EditDef().Name = "Старое";
  item->EditDef().EnName = "Port";
  item->Value = "COM9";
  // The record's name Port equals the item's English name, which is enough for a match. The item
  // is rewritten in place, so the count stays 1 and the pointer held here stays valid.
  TPropInfoStruct record{"Port", "PortEn", "Порт", "Integer", 1, "3", std::string(300, 'd'), {}};
  EXPECT_EQ(list.AddPropertyDef(record), item);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(item->Def().Name, "Port");
  EXPECT_EQ(item->Def().EnName, "PortEn");
  EXPECT_EQ(item->Def().ReadOnly, 1);
  // The old value COM9 is not carried over; the item restarts from the record's default.
  EXPECT_EQ(item->Value, "3");
  // The description of 300 characters is cut to 255.
  EXPECT_EQ(item->Def().Description.size(), 255u);
}

TEST(PropList, AssignCopiesDefinitionsAndValuesAndDropsExtraItems) {
  TPropList source;
  TPropItem* s = source.Add();
  s->EditDef().Name = "A";
  s->EditDef().Caption = "Cap";
  s->EditDef().TypeName = "Integer";
  s->Value = "5";
  TPropList target;
  // The target starts with more items than the source, so assigning has to remove one as well as
  // overwrite the other.
  target.Add()->EditDef().Name = "X";
  target.Add()->EditDef().Name = "Y";
  target.Assign(source);
  ASSERT_EQ(target.Count(), 1);
  EXPECT_EQ(target.GetItem(0)->Def().Caption, "Cap");
  EXPECT_EQ(target.GetItem(0)->Value, "5");
  // An index past the end throws, in contrast to FindPropItem, which returns null for a miss.
  EXPECT_THROW((void)target.GetItem(1), Exception);
}

} // namespace
} // namespace plu
