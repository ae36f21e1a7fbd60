// The plug-in control object.
#include "src/host/tePluginControl.h"

#include "src/base/kvErrors.h"
#include "src/base/kvModuleState.h"
#include "src/base/kvRootObject.h"
#include "src/host/teBaseDllObj.h"

namespace plu {

TPluginControl::TPluginControl(std::unique_ptr<TBaseDllObj>* dll_object_var, TCallEntry call_entry)
    : DllObjectVar(dll_object_var), Callback(call_entry) {
  // From here on the module hands out this object, so both fields are set in the initialiser list
  // first.
  SetRegisteredPluginControl(this);
}

TPluginControl::~TPluginControl() {
  // A control made later may have taken over the registration; the comparison keeps this
  // destructor from withdrawing that one.
  if (RegisteredPluginControl() == this) SetRegisteredPluginControl(nullptr);
}

HRESULT TPluginControl::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPluginControl) {
    *out = static_cast<IPluginControl*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

uint32_t TPluginControl::AddRef() {
  // A constant, since the owner decides the lifetime: unbalanced AddRef and Release calls can
  // neither free the object nor keep it alive.
  return static_cast<uint32_t>(-1);
}

uint32_t TPluginControl::Release() {
  return static_cast<uint32_t>(-1);
}

HRESULT TPluginControl::ReservedControlMethod1(int32_t) {
  return S_OK;
}

HRESULT TPluginControl::ReservedControlMethod2(int32_t) {
  return S_OK;
}

HRESULT TPluginControl::GetCallback(TCallEntry* entry) {
  if (!entry) return E_POINTER;
  *entry = Callback;
  return S_OK;
}

HRESULT TPluginControl::GetPluInfo(IPluInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // GetDllObject throws while there is no driver object. The exception must not cross the
  // interface, so it becomes a status, with the caller's pointer already null.
  try {
    *info = GetDllObject().PluInfo();
    return S_OK;
  } catch (...) {
    return SafeCallErrorStatus(std::current_exception());
  }
}

HRESULT TPluginControl::SetApplication(int32_t) {
  // The argument is ignored, and only the first call changes the field.
  if (ApplicationObject == -1) ApplicationObject = kModuleApplicationObject;
  return S_OK;
}

TBaseDllObj& TPluginControl::GetDllObject() const {
  // The variable is read at every call, so a driver object created or replaced after construction
  // is picked up.
  if (!DllObjectVar || !*DllObjectVar) RaiseErrorText("Обработчик GetDllObject не назначен");
  return **DllObjectVar;
}

} // namespace plu
