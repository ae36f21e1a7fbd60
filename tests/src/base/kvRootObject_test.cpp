// Root classes: reference-counted collection items, detaching, collections that let go of held
// items, the driver object's base and the safe-call error status.
#include "src/base/kvRootObject.h"

#include <gtest/gtest.h>

#include "support/fake_event_support.h"

#include <atomic>
#include <thread>
#include <vector>

#include "platform/automation/error_info.h"

namespace plu {
namespace {

namespace automation = platform::automation;

constexpr IID IID_ITestItem{
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

struct ITestItem : IUnknown {
  virtual HRESULT Fail() = 0;
  virtual int32_t Value() = 0;

protected:
  // Being protected, the destructor cannot be reached through an ITestItem pointer, so a holder
  // can end the item's life only by Release.
  ~ITestItem() = default;
};

// A descendant with an interface of its own, as the device item is.
class TestItem final : public TRootCollectionItem, public ITestItem {
public:
  TestItem(TCollection* collection, std::atomic<int>* destroyed)
      : TRootCollectionItem(collection), destroyed_(destroyed) {}
  // The counter lives in the test, outside the item, so it can still be read after the item is
  // gone. It is atomic because the last release may come from another thread.
  ~TestItem() override { ++*destroyed_; }
  PLU_COLLECTION_ITEM_IUNKNOWN(TRootCollectionItem)
  HRESULT Fail() override {
    return SafeCall([] { throw Exception("Устройство не отвечает"); });
  }
  int32_t Value() override { return 42; }

protected:
  void* GetInterface(const IID& iid) override {
    // The cast has to come before the conversion to void*: it moves the pointer to the ITestItem
    // part, and a bare this would lead callers into the wrong virtual table.
    if (iid == IID_ITestItem) return static_cast<ITestItem*>(this);
    return TRootCollectionItem::GetInterface(iid);
  }

private:
  std::atomic<int>* destroyed_;
};

// A host event interface that counts its references.
class FakeEventSupport final : public test::EventSupportStub {
public:
  // The count starts at 1 for the test, which keeps the object on its stack, so Release only
  // counts and never deletes.
  int refs = 1;
  bool throw_on_release = false;
  uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
  uint32_t Release() override {
    // The count drops before the throw, so a failing release still shows up in refs.
    --refs;
    if (throw_on_release) throw std::runtime_error("host gone");
    return static_cast<uint32_t>(refs);
  }
};

TEST(CollectionItemInterface, CountsAndLeavesItsCollection) {
  std::atomic<int> destroyed{0};
  TRootCollection list;
  auto* item = new TestItem(&list, &destroyed);
  // Construction alone puts the item into the list and gives it one reference. Giving that one up
  // destroys the item and takes it out of the list, after which the pointer is dead.
  EXPECT_EQ(item->RefCount(), 1);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(item->Index(), 0);
  EXPECT_EQ(item->AddRef(), 2u);
  EXPECT_EQ(item->Release(), 1u);
  EXPECT_EQ(item->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(list.Count(), 0);
}

TEST(CollectionItemInterface, QueryAnswersItsInterfaces) {
  std::atomic<int> destroyed{0};
  TRootCollection list;
  auto* item = new TestItem(&list, &destroyed);
  auto own = automation::queryInterface<ITestItem>(static_cast<TCollectionItemInterface*>(item),
                                                   IID_ITestItem);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->Value(), 42);
  EXPECT_EQ(item->RefCount(), 2);
  // A non-null start value makes it visible that a refused query clears the result.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(own->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  auto unknown = automation::queryInterface<IUnknown>(own.get(), IID_IUnknown);
  // COM identity: asking any interface of an object for IUnknown must give the same pointer. The
  // item has two IUnknown bases, hence the double cast that names the one expected.
  EXPECT_EQ(unknown.get(), static_cast<IUnknown*>(static_cast<TCollectionItemInterface*>(item)));
  unknown.reset();
  own.reset();
  EXPECT_EQ(item->RefCount(), 1);
  EXPECT_EQ(destroyed, 0);
}

TEST(CollectionItemInterface, DetachTwiceReleasesOnce) {
  std::atomic<int> destroyed{0};
  TRootCollection list;
  auto* item = new TestItem(&list, &destroyed);
  // This second reference keeps the item alive past Detach, which gives up the construction
  // reference: 2 becomes 1. A repeated Detach finds no collection and leaves 1, and the Release
  // below makes it 0.
  item->AddRef();
  item->Detach();
  EXPECT_TRUE(item->Detached());
  EXPECT_EQ(item->Collection(), nullptr);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(item->RefCount(), 1);
  item->Detach();
  EXPECT_EQ(item->RefCount(), 1);
  EXPECT_EQ(destroyed, 0);
  item->Release();
  EXPECT_EQ(destroyed, 1);
}

// Many holders releasing at once: exactly one release sees the count reach 0.
TEST(CollectionItemInterface, ConcurrentReleasesDestroyOnce) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> destroyed{0};
    TRootCollection list;
    auto* item = new TestItem(&list, &destroyed);
    constexpr int kThreads = 8;
    for (int i = 0; i < kThreads; ++i)
      item->AddRef();
    // The count goes from 9 to 8 here, one reference for each thread. A thread's pairs of AddRef
    // and Release therefore cannot reach 0 while it still holds its own.
    item->Detach(); // the construction reference goes; the threads hold the rest
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&] {
        // The threads spin until all have been created, so their loops overlap as much as
        // possible.
        while (!go)
          std::this_thread::yield();
        for (int k = 0; k < 1000; ++k) {
          item->AddRef();
          item->Release();
        }
        item->Release();
      });
    go = true;
    for (auto& t : threads)
      t.join();
    ASSERT_EQ(destroyed, 1) << "round " << round;
  }
}

TEST(CollectionItemInterface, ClearedCollectionLeavesHeldItemsUsable) {
  std::atomic<int> destroyed{0};
  {
    TRootCollection list;
    auto* held = new TestItem(&list, &destroyed);
    new TestItem(&list, &destroyed);
    auto own = automation::queryInterface<ITestItem>(static_cast<TCollectionItemInterface*>(held),
                                                     IID_ITestItem);
    // Clear gives up one reference per item. The held item goes from 2 to 1 and survives through
    // own, while the other goes from 1 to 0, which makes destroyed 1. held2 later makes it 2, and
    // own, released at the end of the block, makes it 3.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(destroyed, 1); // the unreferenced one
    EXPECT_TRUE(held->Detached());
    EXPECT_EQ(own->Value(), 42);

    // The same when the collection itself goes.
    auto* list2 = new TRootCollection;
    auto* held2 = new TestItem(list2, &destroyed);
    held2->AddRef();
    delete list2;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(held2->Collection(), nullptr);
    held2->Release();
    EXPECT_EQ(destroyed, 2);
  }
  EXPECT_EQ(destroyed, 3);
}

TEST(CollectionItemInterface, DeleteLetsGoLikeClear) {
  std::atomic<int> destroyed{0};
  TRootCollection list;
  auto* a = new TestItem(&list, &destroyed);
  new TestItem(&list, &destroyed);
  a->AddRef();
  // The held item leaves the list without being destroyed, and its neighbour moves to index 0,
  // where the second Delete finds and destroys it.
  list.Delete(0);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(destroyed, 0);
  list.Delete(0);
  EXPECT_EQ(destroyed, 1);
  a->Release();
  EXPECT_EQ(destroyed, 2);
}

TEST(CollectionItemInterface, SafeCallSetsErrorInformation) {
  std::atomic<int> destroyed{0};
  TRootCollection list;
  auto* item = new TestItem(&list, &destroyed);
  // Cleared first, so that information left by an earlier call cannot pass for this one's.
  automation::clearErrorInfo();
  EXPECT_EQ(static_cast<ITestItem*>(item)->Fail(), E_UNEXPECTED);
  auto info = automation::takeErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->description, "Устройство не отвечает");
  EXPECT_EQ(info->source, "");
  EXPECT_EQ(item->SafeCall([] {}), S_OK);
}

TEST(RootCollection, EventSupportReleasedWithCollectionAndItem) {
  FakeEventSupport host;
  std::atomic<int> destroyed{0};
  {
    TRootCollection list;
    list.EventSupport = automation::ComPtr<IEventSupport2>(&host);
    auto* item = new TestItem(&list, &destroyed);
    item->EventSupport = list.EventSupport;
    // One reference each for the test, the list and the item. host is declared outside the block
    // because it must outlive the other two.
    EXPECT_EQ(host.refs, 3);
    EXPECT_EQ(item->Reserved, 0);
  }
  EXPECT_EQ(host.refs, 1);
  EXPECT_EQ(destroyed, 1);
}

TEST(Collection, IndexErrorsAndPlainItems) {
  TCollection list;
  auto* a = new TCollectionItem(&list);
  auto* b = new TCollectionItem(&list);
  EXPECT_EQ(b->Index(), 1);
  EXPECT_NE(a->ID(), b->ID());
  try {
    (void)list.GetItem(2);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (2)");
  }
  TCollection other;
  // Moving an item takes it out of its old list as well, so no two collections own it. Deleting an
  // item directly also removes it from its list.
  b->SetCollection(&other);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(other.GetItem(0), b);
  delete a;
  EXPECT_EQ(list.Count(), 0);
}

TEST(RootObject, GetActiveRootAlwaysFails) {
  TRootObject root;
  IUnknown* out = reinterpret_cast<IUnknown*>(&root);
  EXPECT_TRUE(Failed(root.GetActiveRoot(&out)));
  // The result was preset to a valid address, so null here proves that the failing call cleared
  // it.
  EXPECT_EQ(out, nullptr);
  // The interface counts nothing.
  EXPECT_EQ(root.AddRef(), root.Release());
  auto own = automation::queryInterface<IRootObject>(&root, IID_IRootObject);
  EXPECT_EQ(own.get(), &root);
}

TEST(RootObject, ReleaseEventSupportSwallowsFailure) {
  FakeEventSupport host;
  TRootObject root;
  root.EventSupport = automation::ComPtr<IEventSupport2>(&host);
  EXPECT_EQ(host.refs, 2);
  root.ReleaseEventSupport();
  EXPECT_EQ(host.refs, 1);
  EXPECT_FALSE(root.EventSupport);

  root.EventSupport = automation::ComPtr<IEventSupport2>(&host);
  // Even when the host's Release throws, the member must end up empty; otherwise the root's
  // destructor would release the same pointer again.
  host.throw_on_release = true;
  root.ReleaseEventSupport();
  EXPECT_FALSE(root.EventSupport);
}

TEST(RootObject, RaiseForwardsToTheErrorTable) {
  TRootObject root;
  try {
    root.RaiseErrorText("текст");
  } catch (const EKvException& e) {
    EXPECT_EQ(e.Code, 20000);
    EXPECT_EQ(e.Message(), "текст");
  }
  EHardwareEquipmentException device(3001, "Нет бумаги");
  // Bound to the base type, the device error keeps its code, so a handler for EKvException sees
  // 3001.
  const EKvException& base = device;
  EXPECT_EQ(base.Code, 3001);
}

} // namespace
} // namespace plu
