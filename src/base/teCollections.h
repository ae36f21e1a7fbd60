// The catalogue collections: lists of items read from an XML document, with an attribute filter
// that becomes an XPath predicate, item states, modified flags and a log of field changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "plu/automation.h"
#include "src/base/TCollection.h"
#include "src/base/kvXmlUtils.h"

namespace plu::teCollections {

class TBaseList;
class TBaseItem;

// The list, or the item whose change is passed on.
using ChangeSender = std::variant<TBaseList*, TBaseItem*>;
using ChangeEvent = std::function<void(ChangeSender Sender)>;
// The item class of a list: makes a new item appended to the list.
using BaseItemClass = TBaseItem* (*)(TBaseList* Collection);
template <class T> TBaseItem* ItemClassOf(TBaseList* collection) {
  return new T(collection);
}

// The letters the filter folds with translate(): the same position pairs the two cases.
inline constexpr std::string_view kFilterUpper =
    "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЫЪЬЭЮЯABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view kFilterLower =
    "абвгдеёжзийклмнопрстуфхцчшщыъьэюяabcdefghijklmnopqrstuvwxyz";

class TChangeItem : public TCollectionItem {
public:
  using TCollectionItem::TCollectionItem;
  std::string PropName;
  std::string OldValue; // before the first recorded change
  std::string NewValue; // after the last
  std::string ObjectKey;
  std::string ObjectDescription;
};

class TChangeList : public TCollection {
public:
  // One entry per (PropName, ObjectKey): it keeps the first old value and takes the new one.
  void AddChange(std::string_view PropName, std::string_view OldValue, std::string_view NewValue,
                 std::string_view ObjectKey, std::string_view ObjectDescription);
  // Both compared without regard to case; null when none.
  [[nodiscard]] TChangeItem* FindChange(std::string_view PropName,
                                        std::string_view ObjectKey) const;
  [[nodiscard]] TChangeItem* Items(int32_t Index) const;
};

// What SetItemState did to the item: Released means it left its list and no longer exists.
enum class ItemStateResult { Kept, Released };

class TBaseItem : public TCollectionItem {
public:
  explicit TBaseItem(TBaseList* Collection);
  ~TBaseItem() override;

  int32_t ItemState = 0; // 0 normal, 1 deleted
  bool Modified = false;
  ChangeEvent OnChange; // the owning list's DoChange
  std::unique_ptr<TBaseList> Children;
  TBaseList* OwnerList = nullptr;
  XmlNode Node;
  int32_t Version = 0; // -1: never stored

  virtual void SetModified(bool Value);
  // A parameter has no children: only the model item reads any.
  virtual void LoadChildren();

  void Changed(ChangeSender Sender);
  [[nodiscard]] bool IsModified() const;
  // A never-stored item (Version -1) set to deleted leaves its list and is destroyed.
  [[nodiscard]] ItemStateResult SetItemState(int32_t Value);
  void SetTextField(std::string& Field, std::string_view Value, std::string_view PropName);
  void SetIntField(int32_t& Field, int32_t Value, std::string_view PropName);
  void LogChange(std::string_view OldValue, std::string_view NewValue, std::string_view PropName);
  void SetOnChange(ChangeEvent Handler) { OnChange = std::move(Handler); }
  void SetChildren(std::unique_ptr<TBaseList> List);

protected:
  // The item class's text comparison for SetTextField.
  [[nodiscard]] virtual bool SameText(std::string_view a, std::string_view b) const {
    return a == b;
  }
  // What identifies the item in the change log.
  [[nodiscard]] virtual std::string ChangeKey() const { return {}; }
  [[nodiscard]] virtual std::string ChangeDescription() const { return {}; }
};

class TBaseList : public TCollection {
public:
  // XmlSource: document text (an automation string) parsed into a new document, or a DOM object
  // whose document is shared; any other value gives an empty document.
  TBaseList(BaseItemClass ItemClass, const VARIANT& XmlSource);
  TBaseList(TBaseList* OwnerList, BaseItemClass ItemClass, const VARIANT& XmlSource);
  TBaseList(TBaseList* OwnerList, BaseItemClass ItemClass, const XmlDocument& XmlSource);
  ~TBaseList() override;

  ChangeEvent OnChange;
  bool Modified = false;
  TBaseList* OwnerList = nullptr;
  bool TrackChanges = false;
  // key=value in order; key is an attribute id, or "_" and an id for the class predicate.
  std::vector<std::pair<std::string, std::string>> Filter;
  XmlDocument Document;
  bool IncludeDeleted = true;
  TChangeList ChangeLog;

  void SetXmlSource(const VARIANT& Source);
  void SetXmlSource(const XmlDocument& Source) { Document = Source; }
  void SetFilter(std::span<const int32_t> Ids, std::span<const std::string> Values);
  void BuildFilter(std::string& ModelPredicate, std::string& ClassPredicate) const;
  void ClearFilter() { Filter.clear(); }
  [[nodiscard]] bool IsModified() const;
  void ClearModified(bool Value);
  void DoChange(ChangeSender Sender);
  void SetOnChange(ChangeEvent Handler) { OnChange = std::move(Handler); }
  [[nodiscard]] TBaseItem* Items(int32_t Index) const;
  // A new item of the list's item class, appended.
  TBaseItem* Add();
  // Deleting an item marks the list modified.
  void Delete(int32_t Index);
  virtual void Load() {}

private:
  BaseItemClass item_class_;
};

} // namespace plu::teCollections
