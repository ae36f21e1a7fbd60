// The framework's root classes: the base of the host-facing driver object, collection items that
// are reference-counted interface objects, and the collections that hold them.
#pragma once

#include <atomic>
#include <exception>
#include <initializer_list>
#include <string_view>

#include "platform/automation/unknown.h"
#include "plu/automation.h"
#include "plu/event_support.h"
#include "src/base/TCollection.h"
#include "src/base/kvErrors.h"
#include "src/base/kvTypes.h"

namespace plu {

// A device's failure, raised with the device's code and text.
class EHardwareEquipmentException : public EKvException {
public:
  using EKvException::EKvException;
};

inline constexpr IID IID_IRootObject{
    0x7C2F5833, 0x8F25, 0x4298, {0xB7, 0xDE, 0xC8, 0xCB, 0xAF, 0xB8, 0x0F, 0x53}};
// The interface GetActiveRoot asks for; nothing in the module implements it.
inline constexpr IID IID_IActiveRoot{
    0x0A1B06F1, 0xBFF2, 0x4B10, {0x9B, 0x5B, 0x15, 0x99, 0x37, 0xA1, 0xF3, 0x5B}};

struct IRootObject : IUnknown {
  virtual HRESULT GetActiveRoot(IUnknown** root) = 0;

protected:
  ~IRootObject() = default;
};

// The failure status of an exception that reached a safe-call method: its message becomes the
// thread's error description (with Source as the source), the status E_UNEXPECTED.
[[nodiscard]] HRESULT SafeCallErrorStatus(std::exception_ptr error, std::string_view source = {});

// Base of the driver object. Its interface counts no references: the owner decides its lifetime.
class TRootObject : public IRootObject {
public:
  TRootObject() = default;
  virtual ~TRootObject();
  TRootObject(const TRootObject&) = delete;
  TRootObject& operator=(const TRootObject&) = delete;

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  // Always fails: the object is asked for an interface it does not have.
  HRESULT GetActiveRoot(IUnknown** root) override;

  // Empties EventSupport; a failing release is swallowed.
  void ReleaseEventSupport();
  [[noreturn]] void RaiseError(int32_t code, std::initializer_list<ErrorArg> args);
  [[noreturn]] void RaiseErrorText(std::string_view text);

  TSD SD;
  platform::automation::ComPtr<IEventSupport2> EventSupport;

protected:
  // The interface of this object that answers iid, or null; descendants add theirs.
  virtual void* GetInterface(const IID& iid);
  // Turns an exception escaping a safe-call method into its status.
  virtual HRESULT SafeCallException(std::exception_ptr error);
};

// A collection item that is also a reference-counted interface object. It starts with the
// construction reference; it is destroyed by the release that brings the count to 0.
class TCollectionItemInterface : public TCollectionItem, public IUnknown {
public:
  explicit TCollectionItemInterface(TCollection* collection);

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  // Leaves the collection and drops the construction reference; only the first call acts.
  void Detach();

  [[nodiscard]] int32_t RefCount() const { return ref_count_.load(std::memory_order_acquire); }
  [[nodiscard]] bool Detached() const { return detached_; }

  // Runs a safe-call method body: S_OK, or the status of the exception that escaped it.
  template <class F> HRESULT SafeCall(F&& body) {
    try {
      body();
      return S_OK;
    } catch (...) {
      return SafeCallException(std::current_exception());
    }
  }

protected:
  virtual void* GetInterface(const IID& iid);
  virtual HRESULT SafeCallException(std::exception_ptr error);
  // A collection that lets go of an item still referenced leaves it alive until its last release.
  void ReleaseFromCollection() override { Detach(); }

private:
  std::atomic<int32_t> ref_count_{1};
  bool detached_ = false;
};

// Lets a descendant that also derives from another interface answer its IUnknown slots.
#define PLU_COLLECTION_ITEM_IUNKNOWN(Base)                                                         \
  HRESULT QueryInterface(const ::plu::IID& iid, void** out) override {                             \
    return Base::QueryInterface(iid, out);                                                         \
  }                                                                                                \
  uint32_t AddRef() override {                                                                     \
    return Base::AddRef();                                                                         \
  }                                                                                                \
  uint32_t Release() override {                                                                    \
    return Base::Release();                                                                        \
  }

class TRootCollectionItem : public TCollectionItemInterface {
public:
  explicit TRootCollectionItem(TCollection* collection) : TCollectionItemInterface(collection) {}
  ~TRootCollectionItem() override;
  [[noreturn]] void RaiseError(int32_t code, std::initializer_list<ErrorArg> args);

  TSD SD;
  platform::automation::ComPtr<IEventSupport2> EventSupport;
  int32_t Reserved = 0;
};

class TRootCollection : public TCollection {
public:
  TRootCollection() = default;
  // Releases EventSupport, then lets go of the items: those still referenced are detached.
  ~TRootCollection() override;

  TSD SD;
  platform::automation::ComPtr<IEventSupport2> EventSupport;
};

} // namespace plu
