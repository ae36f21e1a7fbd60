// A device's typed parameters: one named setting with its definition and its value kept as text,
// and the list of them that serves as model definitions, device parameters and the saved copy.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/automation/variant.h"
#include "plu/member_info.h"
#include "src/base/TCollection.h"

namespace plu {

using platform::automation::Variant;

// Lines of the form name=value.
using NameValueList = std::vector<std::string>;

// What a parameter is, apart from its value. Lists copied from one another share these, so a
// thousand devices of one model hold one set of definitions.
struct PropDef {
  std::string Name;
  std::string EnName;
  std::string Caption;
  std::string TypeName;
  uint8_t ReadOnly = 0;
  std::string Default;
  std::string Description; // at most 255 characters
};

class TPropItem : public TCollectionItem {
public:
  // Appended to List; every text empty, ReadOnly 0.
  explicit TPropItem(TCollection* list);

  // Takes Source's definition (shared) and its value.
  void Assign(const TPropItem& source);
  [[nodiscard]] const PropDef& Def() const { return *def_; }
  // The definition to change: one shared with other items is copied first, so that the change
  // stays this item's own.
  [[nodiscard]] PropDef& EditDef();
  [[nodiscard]] const std::string& GetValueText() const { return Value; }
  void SetValueText(std::string_view text) { Value = text; }
  [[nodiscard]] std::string GetTypeText() const;
  [[nodiscard]] Variant GetTypedValue() const { return TextToVariant(Value); }
  [[nodiscard]] Variant GetTypedDefault() const { return TextToVariant(def_->Default); }
  // Text as a variant of the item's type; never fails.
  [[nodiscard]] Variant TextToVariant(std::string_view text) const;

  std::string Value;

private:
  friend class TPropList;
  std::shared_ptr<PropDef> def_;
};

class TPropList : public TCollection {
public:
  TPropList() = default;

  // Empties the list and appends a copy of each item of Source in order, sharing their
  // definitions and Source's index of names.
  void Assign(const TPropList& source);
  // An index outside the list raises the collection's list index error.
  [[nodiscard]] TPropItem* GetItem(int32_t index) const;
  [[nodiscard]] TPropItem* Add() { return new TPropItem(this); }
  // The first item whose Name, then EnName, equals Name without regard to case.
  [[nodiscard]] TPropItem* FindPropItem(std::string_view name) const;
  // Its position, -1 when there is none.
  [[nodiscard]] int32_t FindPosition(std::string_view name) const;
  [[nodiscard]] std::string GetItemValue(std::string_view name) const;
  // Appends a bare item (name and value only) when there is none of that name.
  void SetItemValue(std::string_view name, std::string_view text);
  // Each line's part before the first "=" names the item, the rest is its value.
  void ApplyValues(std::span<const std::string> values);
  // Replaces the definition of the record's name (matched by either name); Value := Default.
  TPropItem* AddPropertyDef(const TPropInfoStruct& record);

  // Drops the index of names; the next look-up builds it again.
  void NamesChanged() const;

protected:
  void Notify(TCollectionItem* item, CollectionNotification action) override;

private:
  friend class TPropItem;
  using NameIndex = std::unordered_map<std::string, int32_t>;
  // Brings the index up to the last item: the shared part covers the items copied with it, the
  // own part the items appended since.
  void updateIndex() const;
  // The whole index in its shared part, for a copy to share.
  [[nodiscard]] std::shared_ptr<const NameIndex> shareIndex() const;
  static void addNames(NameIndex& index, const TPropItem& item, int32_t position);

  // An item's names changed: the index drops them unless the item is one not indexed yet.
  void itemNamesChanged(const TPropItem& item) const;

  mutable std::shared_ptr<const NameIndex> shared_index_;
  // Made on the first item appended after a copy: most lists of a model never need one.
  mutable std::unique_ptr<NameIndex> own_index_;
  mutable int32_t indexed_count_ = 0;
};

// "Integer" -> "Число", "Boolean" -> "Boolean", "String" -> "Строка", others empty.
[[nodiscard]] std::string MapTypeName(std::string_view type_name);

// The name part and the value part of a name=value line.
[[nodiscard]] std::string_view NameOfLine(std::string_view line);
[[nodiscard]] std::string_view ValueOfLine(std::string_view line);

// Every "." and "," of a stored number becomes the module's decimal separator, so that either
// marks the decimal point.
[[nodiscard]] std::string WithModuleSeparator(std::string_view s);

// Text cut to at most Count characters.
[[nodiscard]] std::string CutText(std::string_view text, size_t count);

} // namespace plu
