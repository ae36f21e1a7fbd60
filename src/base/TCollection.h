// The class library's collection: an ordered list that owns its items, each of which knows its
// collection and leaves it when it is destroyed.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

namespace plu {

class TCollection;

class TCollectionItem {
public:
  // Appended to Collection (none: the item belongs to no collection).
  explicit TCollectionItem(TCollection* collection);
  virtual ~TCollectionItem();
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  [[nodiscard]] TCollection* Collection() const { return collection_; }
  // Moves the item to another collection, or out of any with null.
  void SetCollection(TCollection* collection);
  // Position in the collection, -1 outside one.
  [[nodiscard]] int32_t Index() const;
  [[nodiscard]] int32_t ID() const { return id_; }

protected:
  friend class TCollection;
  // What the collection does with an item it lets go of when it is cleared, destroyed or told to
  // delete it: a plain item is destroyed.
  virtual void ReleaseFromCollection();

private:
  TCollection* collection_ = nullptr;
  int32_t id_ = 0;
};

class TCollection {
public:
  TCollection() = default;
  virtual ~TCollection();
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  enum class CollectionNotification { cnAdded, cnExtracting };

  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // The item at a 0-based index; an index outside raises Exception "List index out of bounds (%d)".
  [[nodiscard]] TCollectionItem* GetItem(int32_t index) const;
  void Delete(int32_t index);
  void Clear();
  // Moves the item at From to To, the items between shifting by one; at either end it costs the
  // same however many items there are.
  void Move(int32_t from, int32_t to);

protected:
  // Called on every addition and removal.
  virtual void Notify(TCollectionItem* item, CollectionNotification action);

private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);

  // Items own themselves through ReleaseFromCollection; the list only tracks membership. A deque,
  // so that an item put first does not shift all the others.
  std::deque<TCollectionItem*> items_;
  int32_t next_id_ = 0;
};

} // namespace plu
