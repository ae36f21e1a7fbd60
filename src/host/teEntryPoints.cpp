// The export bodies and the call entries.
#include "src/host/teEntryPoints.h"

#include "src/base/kvErrors.h"
#include "src/base/kvModuleState.h"
#include "src/base/kvParams.h"
#include "src/host/teBaseDllObj.h"

namespace plu {
namespace {

TCallEntry dispatcher_callback = nullptr;

// Without a block there is nowhere to store the message, and the caller learns of the failure only
// from the false answer.
void recordError(TParams* params, const std::exception& e) {
  if (!params) return;
  try {
    params::SetError(*params, e);
  } catch (...) {
    // Not even the error fit: the flag still tells the loader the call failed.
    params->ErrorFlag = 1;
  }
}

} // namespace

// A function-local static is constructed at first use, so start-up code in other units can fill it
// regardless of initialisation order. The reference lets the caller set and reset the owner
// itself.
std::unique_ptr<TBaseDllObj>& ModuleDllObject() {
  static std::unique_ptr<TBaseDllObj> dll_object;
  return dll_object;
}

TCallEntry DispatcherCallback() {
  return dispatcher_callback;
}

void SetDispatcherCallback(TCallEntry entry) {
  dispatcher_callback = entry;
}

bool CallEntry(TParams* params, TTaskObject* context) {
  TBaseDllObj* dll = ModuleDllObject().get();
  if (!dll) RaiseErrorText("Обработчик GetDllObject не назначен");
  return dll->ExecuteMethod(params, context);
}

bool SafeCallEntry(TParams* params, TTaskObject* context) {
  // Reset first, so that a block used again does not still show the failure of an earlier call.
  if (params) params->ErrorFlag = 0;
  try {
    // The entry is fetched and tested inside the try block, so a missing entry is recorded in the
    // block like any other failure.
    TCallEntry entry = DispatcherCallback();
    if (!entry) RaiseErrorText("Обработчик вызова не назначен");
    return entry(params, context);
  } catch (const std::exception& e) {
    recordError(params, e);
  } catch (...) {
    recordError(params, Exception("Unknown exception"));
  }
  return false;
}

uint32_t Query() {
  return kPluginQueryValue;
}

void PluginControl(IPluginControl** intf) {
  if (!intf) return;
  // The argument is in-out: it must hold null or a valid interface whose reference the caller
  // gives up here. An uninitialised pointer would be called through.
  if (IPluginControl* previous = *intf) previous->Release();
  *intf = RegisteredPluginControl();
}

void BeforeFreeLibrary() {}

} // namespace plu
