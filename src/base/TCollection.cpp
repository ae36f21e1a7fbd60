// The class library's collection.
#include "src/base/TCollection.h"

#include <algorithm>

#include "src/base/kvErrors.h"

namespace plu {

// Keeps an item's back pointer and its collection's list in step: SetCollection, run also by the
// item's constructor and destructor, goes through InsertItem and RemoveItem, which change both
// sides and call Notify. Delete and Clear hand the item to ReleaseFromCollection, whose default
// deletes it, and the item's destructor then takes it off the list.
TCollectionItem::TCollectionItem(TCollection* collection) {
  SetCollection(collection);
}

TCollectionItem::~TCollectionItem() {
  SetCollection(nullptr);
}

void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection == collection_) return;
  if (collection_) collection_->RemoveItem(this);
  if (collection) collection->InsertItem(this);
}

int32_t TCollectionItem::Index() const {
  if (!collection_) return -1;
  const auto& items = collection_->items_;
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int32_t>(it - items.begin());
}

void TCollectionItem::ReleaseFromCollection() {
  delete this;
}

TCollection::~TCollection() {
  // A derived collection's Notify override no longer runs here, since its part is already
  // destroyed.
  Clear();
}

TCollectionItem* TCollection::GetItem(int32_t index) const {
  if (index < 0 || index >= Count())
    throw Exception(FormatText("List index out of bounds (%d)", {index}));
  return items_[static_cast<size_t>(index)];
}

void TCollection::Delete(int32_t index) {
  GetItem(index)->ReleaseFromCollection();
}

void TCollection::Move(int32_t from, int32_t to) {
  TCollectionItem* item = GetItem(from);
  (void)GetItem(to);
  if (from == to) return;
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, item);
}

void TCollection::Clear() {
  // From the end, so that removals do not shift the items still to go.
  while (!items_.empty()) {
    TCollectionItem* item = items_.back();
    item->ReleaseFromCollection();
    // An item that stays alive must not stay listed, whatever its class did.
    if (!items_.empty() && items_.back() == item) RemoveItem(item);
  }
}

void TCollection::Notify(TCollectionItem*, CollectionNotification) {}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  // A moved item gets a fresh id from its new collection's counter, which removals do not lower.
  item->id_ = next_id_++;
  Notify(item, CollectionNotification::cnAdded);
}

void TCollection::RemoveItem(TCollectionItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  // Notify runs while the item is still listed and still points here.
  Notify(item, CollectionNotification::cnExtracting);
  items_.erase(it);
  item->collection_ = nullptr;
}

} // namespace plu
