// The catalogue collections: the filter and its predicates, change notifications, item states
// and the change log.
#include "src/base/teCollections.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "src/base/kvXmlTags.h"

namespace plu::teCollections {
namespace {

using platform::automation::Variant;

// Written out here so that a slip in the module's alphabets shows.
const std::string kUpper = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЫЪЬЭЮЯABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Each letter must stand at the same index as its capital in kUpper, because translate replaces by
// position.
const std::string kLower = "абвгдеёжзийклмнопрстуфхцчшщыъьэюяabcdefghijklmnopqrstuvwxyz";

// Spells one comparison in XPath 1.0, which has no lower-case function, hence the translate over
// the attribute. Only the attribute is folded, so the value has to be passed in lower case
// already.
std::string term(const std::string& name, const std::string& op, const std::string& value) {
  return "(translate(@" + name + ",\"" + kUpper + "\",\"" + kLower + "\")" + op + "\"" + value +
         "\")";
}

// The smallest concrete item: its setters go through the base class, so the tests exercise the
// change handling there.
class Item : public TBaseItem {
public:
  using TBaseItem::TBaseItem;
  std::string Name;
  int32_t Number = 0;
  void SetName(std::string_view v) { SetTextField(Name, v, "Name"); }
  void SetNumber(int32_t v) { SetIntField(Number, v, "Number"); }

protected:
  // The same for all items, so entries in the log differ by field name only.
  std::string ChangeKey() const override { return "key"; }
};

// Tells the base list to create Item objects, which is what makes the downcast in add() valid.
struct List : TBaseList {
  List() : TBaseList(ItemClassOf<Item>, Variant()) {}
  Item* add() { return static_cast<Item*>(Add()); }
};

TEST(CatalogueFilter, PredicatesOfTheFilter) {
  List list;
  // Counted in UTF-16 because a Cyrillic letter takes two bytes in UTF-8: 33 Cyrillic and 26 Latin
  // letters make 59. With unequal lengths translate would drop the letters that have no partner.
  ASSERT_EQ(platform::automation::utf8ToUtf16(kFilterUpper).size(), 59u);
  ASSERT_EQ(platform::automation::utf8ToUtf16(kFilterLower).size(), 59u);
  const std::array<int32_t, 3> ids{100, 118, 115};
  const std::array<std::string, 3> values{"", "Drv.plu", "0"};
  list.SetFilter(ids, values);
  using Entry = std::pair<std::string, std::string>;
  // The empty value for 100 is left out, and the other ids become text keys in the order given.
  EXPECT_EQ(list.Filter, (std::vector<Entry>{{"118", "Drv.plu"}, {"115", "0"}}));
  std::string model, klass;
  list.BuildFilter(model, klass);
  // State 0 is asked for as not equal to 1, so that a model without the attribute matches as well.
  EXPECT_EQ(model, "[" + term("Библиотека", "=", "drv.plu") + " and " +
                       term("Состояние", "!=", "1") + "]");
  EXPECT_EQ(klass, "");

  // Ids 103, 115 and 118 feed the model predicate, 122 and 129 the class predicate. An empty value
  // or a single * adds no term, and with no terms the predicate is an empty string without
  // brackets.
  struct Case {
    std::vector<int32_t> ids;
    std::vector<std::string> values;
    std::string model, klass;
  } const cases[] = {
      {{118, 103}, {"*", ""}, "", ""},
      {{122}, {"Принтер"}, "", "[" + term("Идентификатор", "=", "принтер") + "]"},
      {{129, 122},
       {"{AB}", "Ёлка"},
       "",
       "[" + term("Код", "=", "{ab}") + " and " + term("Идентификатор", "=", "ёлка") + "]"},
      {{115}, {"1"}, "[" + term("Состояние", "!=", "0") + "]", ""},
      {{103}, {"A&\"B'"}, "[" + term("Наименование", "=", "a&amp;&quot;b'") + "]", ""},
      // A later value of the same key replaces the earlier one in place.
      {{118, 103, 118},
       {"X", "Y", "Z"},
       "[" + term("Библиотека", "=", "z") + " and " + term("Наименование", "=", "y") + "]",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model + c.klass);
    list.ClearFilter();
    list.SetFilter(c.ids, c.values);
    list.BuildFilter(model, klass);
    EXPECT_EQ(model, c.model);
    EXPECT_EQ(klass, c.klass);
  }

  const std::array<std::string, 2> two{"a", "b"};
  // Three ids stand against two values. The catch is needed to compare both the code and the text
  // of the exception.
  try {
    list.SetFilter(ids, two);
    ADD_FAILURE();
  } catch (const EKvException& e) {
    EXPECT_EQ(e.Code, 20000);
    EXPECT_EQ(e.Message(), "Размерности массивов аттрибутов и значений не совпадают");
  }
  list.ClearFilter();
  EXPECT_TRUE(list.Filter.empty());
}

// Runs the built predicates on a real document, so it shows what they select and not only how they
// are spelt.
TEST(CatalogueFilter, FoldsCaseOverTheAlphabetsInTheDocument) {
  List list;
  ASSERT_TRUE(list.Document.loadXml("<r><m Библиотека=\"DRV.Plu\" Наименование=\"ЧЕК Ёж\"/>"
                                    "<m Библиотека=\"drv.plu\" Наименование='A\"B'/><m/></r>"));
  // No element has a state attribute, and the third has no attribute at all. Both state filters
  // are not-equal tests, which hold for an absent attribute, so each gives all 3 elements.
  struct Case {
    int32_t id;
    std::string value;
    size_t hits;
  } const cases[] = {
      {118, "drv.PLU", 2}, {103, "чек ёж", 1}, {103, "A\"B", 0}, {115, "0", 3}, {115, "1", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    list.ClearFilter();
    const std::array<int32_t, 1> ids{c.id};
    const std::array<std::string, 1> values{c.value};
    list.SetFilter(ids, values);
    std::string model, klass;
    list.BuildFilter(model, klass);
    // The predicate brings its own brackets and can follow the element name directly.
    EXPECT_EQ(XmlCheck(list.Document.selectNodes("//m" + model)).size(), c.hits);
  }
}

TEST(CatalogueItems, ChangesReachTheListAndTheLog) {
  List list;
  std::vector<ChangeSender> seen;
  list.SetOnChange([&](ChangeSender s) { seen.push_back(s); });
  Item* a = list.add();
  Item* b = list.add();
  EXPECT_EQ(a->OwnerList, &list);

  a->SetName("x");
  EXPECT_TRUE(a->Modified);
  ASSERT_EQ(seen.size(), 1u);
  // The sender holds either an item or a list pointer, and std::get throws on the wrong kind, so
  // this also checks who reported.
  EXPECT_EQ(std::get<TBaseItem*>(seen[0]), a);
  EXPECT_TRUE(list.IsModified());
  a->SetName("y"); // already modified: no second notice
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(list.ChangeLog.Count() == 0); // not tracking

  // Only the first item was modified, so exactly one more notice comes and the count goes from 1
  // to 2.
  list.ClearModified(false);
  EXPECT_FALSE(list.IsModified());
  EXPECT_EQ(seen.size(), 2u); // a's flag went back

  list.TrackChanges = true;
  b->SetName("first");
  b->SetName("second");
  b->SetNumber(5);
  // Three writes give two entries: the second write of the name updates its entry, which keeps the
  // empty old value and takes second as the new one.
  ASSERT_EQ(list.ChangeLog.Count(), 2);
  // Logged as Name and key; the lookup ignores case in both the field and the key.
  TChangeItem* name = list.ChangeLog.FindChange("NAME", "KEY");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->OldValue, "");
  EXPECT_EQ(name->NewValue, "second");
  EXPECT_EQ(list.ChangeLog.FindChange("Number", "key")->NewValue, "5");
  EXPECT_EQ(list.ChangeLog.FindChange("Number", "other"), nullptr);

  // Deleting an item marks the list, once.
  list.ClearModified(false);
  // ClearModified has just reported the second item's flag going back, so the notices are dropped
  // to count only that of the deletion.
  seen.clear();
  list.Delete(0);
  EXPECT_TRUE(list.Modified);
  ASSERT_EQ(seen.size(), 1u);
  // The list itself is the sender here, not the deleted item.
  EXPECT_EQ(std::get<TBaseList*>(seen[0]), &list);
  EXPECT_EQ(list.Count(), 1);
}

TEST(CatalogueItems, NeverStoredItemLeavesWhenDeleted) {
  List list;
  Item* stored = list.add();
  Item* fresh = list.add();
  // An item made by Add counts as stored; only this version makes the second one differ from the
  // first.
  fresh->Version = -1;
  EXPECT_EQ(fresh->SetItemState(1), ItemStateResult::Released);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0), stored);

  stored->SetChildren(std::make_unique<List>());
  static_cast<List&>(*stored->Children).add();
  EXPECT_EQ(stored->SetItemState(1), ItemStateResult::Kept);
  EXPECT_EQ(stored->ItemState, 1);
  // The child list object stays in place and only its items go.
  EXPECT_EQ(stored->Children->Count(), 0);
  EXPECT_TRUE(stored->Modified);
  // Item does not supply its own LoadChildren, and the one of the base class raises.
  EXPECT_THROW(stored->LoadChildren(), Exception);
}

} // namespace
} // namespace plu::teCollections
