// A device's typed parameters and their lists.
#include "src/registry/tePropList.h"

#include <algorithm>

#include "platform/text/case.h"
#include "platform/text/convert.h"
#include "platform/text/utf.h"
#include "src/base/kvUtils.h"

namespace plu {
namespace {

namespace text = platform::text;

} // namespace

// Keeps parameters as text values with shared definitions, and finds them by name through an index
// built on demand. Items copied from one another point to one definition until EditDef gives the
// changed item its own. A list's index has a shared part, taken over when the list is copied, and
// an own part for items appended later; indexed_count_ says how many items both cover. Whatever
// changes an indexed item's names or position must drop the index, or look-ups would return wrong
// positions. Values are not indexed and can be changed freely.
std::string WithModuleSeparator(std::string_view s) {
  const std::string& separator = text::moduleFormatSettings().decimalSeparator;
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '.' || c == ',')
      out += separator;
    else
      out += c;
  }
  return out;
}

namespace {

// The definition of every new item until it gets one of its own.
const std::shared_ptr<PropDef>& emptyDef() {
  // The static pointer itself counts as one owner, so a single item using it already makes the
  // count 2. EditDef therefore copies it first and the common empty definition stays empty.
  static const std::shared_ptr<PropDef> def = std::make_shared<PropDef>();
  return def;
}

} // namespace

TPropItem::TPropItem(TCollection* list) : TCollectionItem(list), def_(emptyDef()) {}

// An equal pointer means equal names, so the index survives when just the value differs. The cast
// gives null for an item in another kind of collection, which has no index to drop.
void TPropItem::Assign(const TPropItem& source) {
  if (def_ != source.def_)
    if (auto* list = dynamic_cast<const TPropList*>(Collection())) list->itemNamesChanged(*this);
  def_ = source.def_;
  Value = source.Value;
}

// Get the reference anew for each round of changes: once another item has taken over this
// definition, writing through an old reference would change that item as well.
PropDef& TPropItem::EditDef() {
  if (def_.use_count() > 1) def_ = std::make_shared<PropDef>(*def_);
  // The caller may change the names.
  if (auto* list = dynamic_cast<const TPropList*>(Collection())) list->itemNamesChanged(*this);
  return *def_;
}

std::string TPropItem::GetTypeText() const {
  return MapTypeName(def_->TypeName);
}

// Falls back from the text to the default and then to zero for numbers. An Integer with the text
// "abc" and the default "5" gives 5.
Variant TPropItem::TextToVariant(std::string_view text) const {
  if (text::equalsNoCase(def_->TypeName, "Integer")) {
    int32_t value = 0;
    if (auto v = text::tryStrToInt(text))
      value = *v;
    else if (auto d = text::tryStrToInt(def_->Default))
      value = *d;
    return Variant::fromI4(value);
  }
  // A stored type name "Число" is read as floating point here, although MapTypeName shows that
  // same word for "Integer".
  if (text::equalsNoCase(def_->TypeName, "Double") || text::equalsNoCase(def_->TypeName, "Число")) {
    double value = 0;
    // With a comma as the module's separator, "1.5" becomes "1,5" before it is parsed.
    if (auto v = text::tryStrToFloat(WithModuleSeparator(text)))
      value = *v;
    else if (auto d = text::tryStrToFloat(def_->Default))
      value = *d;
    return Variant::fromR8(value);
  }
  if (text::equalsNoCase(def_->TypeName, "Boolean")) {
    // "1" is what SetParamValue stores for True, so it must read back as True.
    return Variant::fromBool(text::equalsNoCase(text, "True") || text == "1");
  }
  return Variant::fromText(EscapeNewlines(text, false));
}

void TPropList::Assign(const TPropList& source) {
  // Without this check Clear would empty the source before it is copied.
  if (&source == this) return;
  Clear();
  for (int32_t i = 0; i < source.Count(); ++i)
    Add()->Assign(*source.GetItem(i));
  // Taken after the loop, when every item has the same position as in the source, so the source's
  // index fits this list unchanged. Although const, shareIndex rewrites the source's mutable index
  // members.
  shared_index_ = source.shareIndex();
  own_index_.reset();
  indexed_count_ = Count();
}

TPropItem* TPropList::GetItem(int32_t index) const {
  return static_cast<TPropItem*>(TCollection::GetItem(index));
}

// Lets go of this list's pointers only; other lists holding the same shared map keep using it.
void TPropList::NamesChanged() const {
  shared_index_.reset();
  own_index_.reset();
  indexed_count_ = 0;
}

// With 3 items indexed and a fourth just added, naming the fourth keeps the index. Naming any
// other item drops it, which costs one rebuild.
void TPropList::itemNamesChanged(const TPropItem& item) const {
  // An item appended since the last look-up is not in the index yet; naming it is the common
  // case of adding one, and must not cost a rebuild.
  const bool not_indexed = indexed_count_ < Count() && GetItem(Count() - 1) == &item;
  if (!not_indexed) NamesChanged();
}

void TPropList::Notify(TCollectionItem* item, CollectionNotification action) {
  // A removal moves every later item: positions are rebuilt on the next look-up.
  if (action == CollectionNotification::cnExtracting) NamesChanged();
  TCollection::Notify(item, action);
}

void TPropList::addNames(NameIndex& index, const TPropItem& item, int32_t position) {
  // The first item of a name keeps it, whichever of its two names matched.
  index.emplace(text::foldCase(item.def_->Name), position);
  index.emplace(text::foldCase(item.def_->EnName), position);
}

// After a copy of 10 items indexed_count_ is 10; an item appended then goes into the own part as
// position 10. After NamesChanged the count is 0 and all items go into the own part.
void TPropList::updateIndex() const {
  if (indexed_count_ < Count() && !own_index_) own_index_ = std::make_unique<NameIndex>();
  for (; indexed_count_ < Count(); ++indexed_count_)
    addNames(*own_index_, *GetItem(indexed_count_), indexed_count_);
}

std::shared_ptr<const TPropList::NameIndex> TPropList::shareIndex() const {
  updateIndex();
  // With nothing new to add, the existing map is handed out as it is, so many copies share one. An
  // empty list gets an empty map, so the result is not null.
  if ((own_index_ && !own_index_->empty()) || !shared_index_) {
    // Merged into a new map because other lists may be reading the old one. Emplace keeps an entry
    // already there, so a name in both parts stays with its earlier item.
    auto whole = std::make_shared<NameIndex>(shared_index_ ? *shared_index_ : NameIndex());
    if (own_index_)
      for (auto& [name, position] : *own_index_)
        whole->emplace(name, position);
    own_index_.reset();
    shared_index_ = std::move(whole);
  }
  return shared_index_;
}

int32_t TPropList::FindPosition(std::string_view name) const {
  updateIndex();
  const std::string key = text::foldCase(name);
  // Shared positions come before own ones, so a shared match is the first.
  if (shared_index_)
    if (auto hit = shared_index_->find(key); hit != shared_index_->end()) return hit->second;
  if (own_index_)
    if (auto hit = own_index_->find(key); hit != own_index_->end()) return hit->second;
  return -1;
}

TPropItem* TPropList::FindPropItem(std::string_view name) const {
  const int32_t position = FindPosition(name);
  return position < 0 ? nullptr : GetItem(position);
}

// An absent item and an item with an empty value give the same result; use FindPropItem to tell
// them apart.
std::string TPropList::GetItemValue(std::string_view name) const {
  const TPropItem* item = FindPropItem(name);
  return item ? item->Value : std::string();
}

void TPropList::SetItemValue(std::string_view name, std::string_view text) {
  TPropItem* item = FindPropItem(name);
  if (!item) {
    // The look-up has just indexed all earlier items, so the new one is the last and not indexed
    // yet, and naming it keeps the index.
    item = Add();
    item->EditDef().Name = name;
  }
  item->Value = text;
}

// When a name occurs twice, the later line wins. "a=b=c" sets a to "b=c", and a line without "="
// sets an empty value.
void TPropList::ApplyValues(std::span<const std::string> values) {
  for (const std::string& line : values)
    SetItemValue(NameOfLine(line), ValueOfLine(line));
}

// Redefining an existing parameter also discards its current value, so saved values have to be
// applied after the definitions.
TPropItem* TPropList::AddPropertyDef(const TPropInfoStruct& record) {
  TPropItem* item = FindPropItem(record.RuName);
  if (!item) item = Add();
  PropDef& def = item->EditDef();
  def.Name = record.RuName;
  def.EnName = record.EnName;
  def.Caption = record.Caption;
  def.TypeName = record.TypeName;
  def.ReadOnly = record.ReadOnly;
  def.Default = record.Default;
  def.Description = CutText(record.Description, kPropTextWidth);
  item->Value = def.Default;
  return item;
}

std::string MapTypeName(std::string_view type_name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"Integer", "Число"}, {"Boolean", "Boolean"}, {"String", "Строка"}};
  for (const auto& [name, shown] : kTypes)
    if (text::equalsNoCase(type_name, name)) return std::string(shown);
  return {};
}

// Without "=" the whole line is the name. The view points into the line and is valid only as long
// as that text.
std::string_view NameOfLine(std::string_view line) {
  return line.substr(0, line.find('='));
}

std::string_view ValueOfLine(std::string_view line) {
  size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
}

// Counts characters, not bytes, so a Cyrillic letter of two bytes is not cut in half.
std::string CutText(std::string_view text, size_t count) {
  return text::utf8Length(text) <= count ? std::string(text) : text::utf8Substr(text, 0, count);
}

} // namespace plu
