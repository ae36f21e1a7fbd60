// The catalogue collections: lists, items, their change log and the attribute filter.
#include "src/base/teCollections.h"

#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "platform/text/case.h"
#include "platform/text/convert.h"
#include "platform/xml/dom_object.h"
#include "src/base/kvUtils.h"
#include "src/base/kvXmlTags.h"

namespace plu::teCollections {

// ---- TChangeList

void TChangeList::AddChange(std::string_view PropName, std::string_view OldValue,
                            std::string_view NewValue, std::string_view ObjectKey,
                            std::string_view ObjectDescription) {
  // An entry is looked up before one is made, so a field going 5, 7, 9 leaves a single entry with
  // old value 5 and new value 9. Going back to 5 leaves an entry 5 to 5, since nothing here
  // removes it.
  TChangeItem* item = FindChange(PropName, ObjectKey);
  if (!item) {
    item = new TChangeItem(this); // the collection owns it
    item->PropName = PropName;
    item->OldValue = OldValue;
    item->ObjectKey = ObjectKey;
    item->ObjectDescription = ObjectDescription;
  }
  item->NewValue = NewValue;
}

TChangeItem* TChangeList::FindChange(std::string_view PropName, std::string_view ObjectKey) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TChangeItem* item = Items(i);
    if (platform::text::equalsNoCase(item->PropName, PropName) &&
        platform::text::equalsNoCase(item->ObjectKey, ObjectKey))
      return item;
  }
  return nullptr;
}

TChangeItem* TChangeList::Items(int32_t Index) const {
  return static_cast<TChangeItem*>(GetItem(Index));
}

// ---- TBaseItem

TBaseItem::TBaseItem(TBaseList* Collection) : TCollectionItem(Collection), OwnerList(Collection) {
  // The handler captures the list as a raw pointer, so the item must not report changes after its
  // list is gone. An item made without a list gets no handler and its changes go nowhere.
  if (Collection) OnChange = [Collection](ChangeSender sender) { Collection->DoChange(sender); };
}

TBaseItem::~TBaseItem() = default;

// The handler runs on a real change of the flag, not on repeated calls. Clearing goes down to the
// children even when this flag was already false, because a child can be modified while its
// parent's own flag is not.
void TBaseItem::SetModified(bool Value) {
  if (Modified != Value) {
    Modified = Value;
    Changed(this);
  }
  if (!Value && Children) Children->ClearModified(false);
}

void TBaseItem::LoadChildren() {
  throw Exception("Abstract Error");
}

void TBaseItem::Changed(ChangeSender Sender) {
  if (OwnerList && OnChange) OnChange(Sender);
}

bool TBaseItem::IsModified() const {
  return Modified || (Children && Children->IsModified());
}

ItemStateResult TBaseItem::SetItemState(int32_t Value) {
  if (ItemState != Value) {
    // The state is stored and the change reported while the item still exists, since the deletion
    // below ends its life. After Delete no member may be touched, hence the immediate return; the
    // caller must drop its pointer on Released.
    ItemState = Value;
    SetModified(true);
    if (Value == 1 && Version == -1) {
      if (auto* list = dynamic_cast<TBaseList*>(Collection())) {
        list->Delete(Index()); // destroys this item
        return ItemStateResult::Released;
      }
    }
  }
  // Tested outside the change check, so repeating state 1 also drops children that were added
  // after the first call.
  if (ItemState == 1 && Children && Children->Count() > 0) {
    Children->Clear();
    SetModified(true);
  }
  return ItemStateResult::Kept;
}

void TBaseItem::SetTextField(std::string& Field, std::string_view Value,
                             std::string_view PropName) {
  const bool changed = !SameText(Field, Value);
  // The log entry must come before the assignment at the end, because Field still holds the old
  // value here.
  if (changed && OwnerList && OwnerList->TrackChanges) LogChange(Field, Value, PropName);
  // A change handler called from here still sees the old Field. The new text is stored even when
  // SameText finds the two equal, so a difference it ignores is kept without a log entry or a
  // modified flag of its own.
  SetModified(IsModified() || changed);
  Field = Value;
}

void TBaseItem::SetIntField(int32_t& Field, int32_t Value, std::string_view PropName) {
  const bool changed = Field != Value;
  if (changed && OwnerList && OwnerList->TrackChanges)
    LogChange(std::to_string(Field), std::to_string(Value), PropName);
  SetModified(IsModified() || changed);
  Field = Value;
}

void TBaseItem::LogChange(std::string_view OldValue, std::string_view NewValue,
                          std::string_view PropName) {
  if (auto* list = dynamic_cast<TBaseList*>(Collection()))
    list->ChangeLog.AddChange(PropName, OldValue, NewValue, ChangeKey(), ChangeDescription());
}

void TBaseItem::SetChildren(std::unique_ptr<TBaseList> List) {
  Children = std::move(List);
}

// ---- TBaseList

TBaseList::TBaseList(BaseItemClass ItemClass, const VARIANT& XmlSource)
    : TBaseList(nullptr, ItemClass, XmlSource) {}

TBaseList::TBaseList(TBaseList* Owner, BaseItemClass ItemClass, const VARIANT& XmlSource)
    : OwnerList(Owner), Document(XmlDocument::create()), item_class_(ItemClass) {
  SetXmlSource(XmlSource);
}

TBaseList::TBaseList(TBaseList* Owner, BaseItemClass ItemClass, const XmlDocument& XmlSource)
    : OwnerList(Owner), Document(XmlSource), item_class_(ItemClass) {}

TBaseList::~TBaseList() {
  // Items go while the list is whole; they reach back into it as they leave.
  Clear();
}

void TBaseList::SetXmlSource(const VARIANT& Source) {
  const VARIANT& v = platform::automation::variantDeref(Source);
  if (v.vt == VT_BSTR || v.vt == (VT_BSTR | VT_BYREF)) {
    Document = CreateXmlDocument();
    // Text that is no XML leaves the document empty; the loads then find nothing.
    (void)Document.loadXml(
        platform::automation::bstrView(v.vt == VT_BSTR ? v.bstrVal : *v.pbstrVal));
    Document.setAsync(false);
    return;
  }
  if (auto shared = platform::xml::documentFromVariant(v)) {
    Document = *shared;
    return;
  }
  // Neither text nor a document: nothing to read, rather than a failure at the first load.
  Document = XmlDocument::create();
}

void TBaseList::SetFilter(std::span<const int32_t> Ids, std::span<const std::string> Values) {
  // Ids and Values pair by position, so their lengths are compared before the filter is touched.
  if (Ids.size() != Values.size())
    RaiseErrorText("Размерности массивов аттрибутов и значений не совпадают");
  for (size_t i = 0; i < Ids.size(); ++i) {
    const std::string& value = Values[i];
    // An empty value or "*" adds no condition, but it does not lift an earlier one for the same id
    // either; ClearFilter does that.
    if (value.empty() || value == "*") continue;
    // The ampersand goes first. In the other order the quote in a"b would become &quot; and then
    // &amp;quot;.
    const std::string quoted =
        ReplaceAll(ReplaceAll(value, "&", "&amp;", true), "\"", "&quot;", true);
    const int32_t id = Ids[i];
    // The underscore routes these two ids to the class predicate in BuildFilter; other ids keep
    // their plain decimal text and go to the model predicate.
    const std::string key = id == taClassIdentifierKey ? "_101"
                            : id == taClassCodeKey     ? "_100"
                                                       : std::to_string(id);
    bool replaced = false;
    for (auto& [k, v] : Filter) {
      if (k == key) {
        v = quoted;
        replaced = true;
      }
    }
    if (!replaced) Filter.emplace_back(key, quoted);
  }
}

namespace {

int32_t filterId(std::string_view key) {
  auto id = platform::text::strToInt(key);
  if (!id) throw Exception(id.error().message);
  return *id;
}

// (translate(@name,"UPPER","lower")<op>"value")
std::string term(std::string_view name, std::string_view op, std::string_view value) {
  // translate() folds the attribute's case but not the value's, so callers must pass value already
  // in lower case or letters will not match.
  std::string t = "(translate(@";
  t += name;
  t += ",\"";
  t += kFilterUpper;
  t += "\",\"";
  t += kFilterLower;
  t += "\")";
  t += op;
  t += "\"";
  t += value;
  t += "\")";
  return t;
}

void appendTerm(std::string& predicate, const std::string& t) {
  if (!predicate.empty()) predicate += " and ";
  predicate += t;
}

} // namespace

// With "5"="Ab" and "_100"="X" in the filter, the model predicate compares attribute 5 with "ab"
// and the class predicate compares attribute 100 with "x". Terms keep the filter's order.
void TBaseList::BuildFilter(std::string& ModelPredicate, std::string& ClassPredicate) const {
  ModelPredicate.clear();
  ClassPredicate.clear();
  for (const auto& [key, value] : Filter) {
    if (key.starts_with("_")) {
      const std::string name = GetAttrName(filterId(std::string_view(key).substr(1)));
      appendTerm(ClassPredicate, term(name, "=", platform::text::toLower(value)));
      continue;
    }
    const std::string name = GetAttrName(filterId(key));
    // This attribute is tested by exclusion: "0" becomes != "1", and other values become != "0".
    // An absent attribute reads as an empty string in translate(), so such nodes match in both
    // cases.
    if (key == "115")
      appendTerm(ModelPredicate, term(name, "!=", value == "0" ? "1" : "0"));
    else
      appendTerm(ModelPredicate, term(name, "=", platform::text::toLower(value)));
  }
  // No terms must give an empty string, because "[]" is not valid XPath.
  if (!ModelPredicate.empty()) ModelPredicate = "[" + ModelPredicate + "]";
  if (!ClassPredicate.empty()) ClassPredicate = "[" + ClassPredicate + "]";
}

bool TBaseList::IsModified() const {
  // The list's own flag stands for deletions, which leave no item behind to ask.
  if (Modified) return true;
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->IsModified()) return true;
  return false;
}

void TBaseList::ClearModified(bool Value) {
  // True is ignored: this method can clear flags but not set them.
  if (Value) return;
  for (int32_t i = 0; i < Count(); ++i)
    Items(i)->SetModified(false);
  if (Modified) {
    Modified = false;
    DoChange(this);
  }
}

void TBaseList::DoChange(ChangeSender Sender) {
  if (OnChange) OnChange(Sender);
}

TBaseItem* TBaseList::Items(int32_t Index) const {
  return static_cast<TBaseItem*>(GetItem(Index));
}

TBaseItem* TBaseList::Add() {
  return item_class_(this);
}

void TBaseList::Delete(int32_t Index) {
  (void)GetItem(Index); // a bad index fails before anything is marked
  // The first deletion notifies while the item is still in the list; later ones stay silent until
  // ClearModified resets the flag.
  if (!Modified) {
    Modified = true;
    DoChange(this);
  }
  TCollection::Delete(Index);
}

} // namespace plu::teCollections
