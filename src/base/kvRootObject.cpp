// The framework's root classes.
#include "src/base/kvRootObject.h"

#include "platform/automation/error_info.h"

namespace plu {

// Gives the module's objects their interface queries, lifetimes and failure statuses. TRootObject
// never counts references, so its owner must keep it alive, while TCollectionItemInterface starts
// at one reference and deletes itself when the count reaches 0. Detach gives up that first
// reference once, whether the item or its collection starts the parting. Exceptions in safe-call
// methods end in the virtual SafeCallException; for items it leads to SafeCallErrorStatus, which
// records the message for the thread.
HRESULT SafeCallErrorStatus(std::exception_ptr error, std::string_view source) {
  std::string message;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown exception";
  }
  platform::automation::setErrorInfo({std::string(source), message});
  return E_UNEXPECTED;
}

TRootObject::~TRootObject() {
  // A destructor must not throw, hence the call that swallows a failing release.
  ReleaseEventSupport();
}

HRESULT TRootObject::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = GetInterface(iid);
  return *out ? S_OK : E_NOINTERFACE;
}

uint32_t TRootObject::AddRef() {
  // A fixed 0xFFFFFFFF, the same as from Release, tells callers that nothing is counted.
  return static_cast<uint32_t>(-1);
}

uint32_t TRootObject::Release() {
  return static_cast<uint32_t>(-1);
}

HRESULT TRootObject::GetActiveRoot(IUnknown** root) {
  try {
    if (!root) return E_POINTER;
    *root = nullptr;
    void* found = nullptr;
    // The throw ends in the catch below, so the caller gets the status of SafeCallException and
    // not E_NOINTERFACE.
    if (Failed(QueryInterface(IID_IActiveRoot, &found))) throw Exception("Interface not supported");
    *root = static_cast<IUnknown*>(found);
    return S_OK;
  } catch (...) {
    return SafeCallException(std::current_exception());
  }
}

void TRootObject::ReleaseEventSupport() {
  try {
    EventSupport.reset();
  } catch (...) {
    // The field is already empty: the host's failure must not stop the shut-down.
  }
}

void TRootObject::RaiseError(int32_t code, std::initializer_list<ErrorArg> args) {
  ::plu::RaiseError(code, args);
}

void TRootObject::RaiseErrorText(std::string_view text) {
  ::plu::RaiseErrorText(text);
}

void* TRootObject::GetInterface(const IID& iid) {
  if (iid == IID_IUnknown || iid == IID_IRootObject) return static_cast<IRootObject*>(this);
  return nullptr;
}

HRESULT TRootObject::SafeCallException(std::exception_ptr) {
  return E_UNEXPECTED;
}

TCollectionItemInterface::TCollectionItemInterface(TCollection* collection)
    : TCollectionItem(collection) {}

HRESULT TCollectionItemInterface::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = GetInterface(iid);
  if (!*out) return E_NOINTERFACE;
  // This reference belongs to the caller, who must release it.
  AddRef();
  return S_OK;
}

uint32_t TCollectionItemInterface::AddRef() {
  return static_cast<uint32_t>(ref_count_.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32_t TCollectionItemInterface::Release() {
  // Only the release whose own decrement reached 0 destroys the item.
  int32_t count = ref_count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // The local count is returned because the member is gone after the delete.
  if (count == 0) delete this;
  return static_cast<uint32_t>(count);
}

void TCollectionItemInterface::Detach() {
  if (detached_) return;
  // Set before the collection is left, so that a nested call through ReleaseFromCollection returns
  // at once and the construction reference is dropped only once. Release comes last because it may
  // delete the item.
  detached_ = true;
  SetCollection(nullptr);
  Release();
}

void* TCollectionItemInterface::GetInterface(const IID& iid) {
  if (iid == IID_IUnknown) return static_cast<IUnknown*>(this);
  return nullptr;
}

HRESULT TCollectionItemInterface::SafeCallException(std::exception_ptr error) {
  return SafeCallErrorStatus(error);
}

TRootCollectionItem::~TRootCollectionItem() {
  // The item leaves its collection before its event interface goes.
  SetCollection(nullptr);
  EventSupport.reset();
}

void TRootCollectionItem::RaiseError(int32_t code, std::initializer_list<ErrorArg> args) {
  ::plu::RaiseError(code, args);
}

TRootCollection::~TRootCollection() {
  EventSupport.reset();
  Clear();
}

} // namespace plu
