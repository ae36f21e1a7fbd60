// The driver object's information interfaces.
#include "src/host/tePluInfo.h"

#include <exception>
#include <string>

#include "platform/automation/bstr.h"
#include "platform/automation/error_info.h"
#include "platform/automation/unknown.h"
#include "platform/text/case.h"
#include "src/base/kvRootObject.h"
#include "src/host/teBaseDllObj.h"

namespace plu {
namespace {

using platform::automation::bstrFromUtf8;
using platform::automation::bstrToUtf8;

// Runs a safe-call body: S_OK, or E_UNEXPECTED with the message in the thread's error
// information.
template <class F> HRESULT safeCall(F&& body) {
  try {
    return body();
  } catch (...) {
    return SafeCallErrorStatus(std::current_exception());
  }
}

// The name checks answer false instead of letting an exception reach the loader.
template <class F> bool safeCheck(BSTR name, F&& check) {
  try {
    // The name is converted inside the try block, so a failed conversion also counts as no match.
    return check(bstrToUtf8(name));
  } catch (...) {
    (void)SafeCallErrorStatus(std::current_exception());
    return false;
  }
}

// A text out-argument, cleared first so that a failure leaves none behind.
HRESULT putText(BSTR* out, const std::string& value) {
  // The null test stands outside safeCall and sets no error information; the caller gets just
  // E_POINTER.
  if (!out) return E_POINTER;
  *out = nullptr;
  return safeCall([&] {
    *out = bstrFromUtf8(value);
    return S_OK;
  });
}

bool equalsEitherHalf(const std::string& name, std::string_view first, std::string_view second) {
  return platform::text::equalsNoCase(name, first) || platform::text::equalsNoCase(name, second);
}

} // namespace

// The query goes to the driver object, so a client reaches the same set of interfaces from here as
// from the owner.
HRESULT PluInfoObject::QueryInterface(const IID& iid, void** out) {
  return owner_.QueryInterface(iid, out);
}

// This object is not counted, and the constant tells callers so. It depends on owner_, so a
// pointer to it must not be used after the driver object is gone.
uint32_t PluInfoObject::AddRef() {
  return static_cast<uint32_t>(-1);
}

uint32_t PluInfoObject::Release() {
  return static_cast<uint32_t>(-1);
}

HRESULT PluInfoObject::GetFileName(BSTR* name) {
  return putText(name, owner_.ModuleFileName);
}

HRESULT PluInfoObject::GetVersionText(BSTR* text) {
  return putText(text, owner_.VersionText);
}

// Copying a number cannot throw, so no safeCall is needed here, unlike in the methods that build
// texts or call into the driver.
HRESULT PluInfoObject::GetBuild(uint16_t* build) {
  if (!build) return E_POINTER;
  *build = owner_.BuildNumber;
  return S_OK;
}

HRESULT PluInfoObject::GetDriverCode(int32_t* code) {
  if (!code) return E_POINTER;
  *code = 0;
  return safeCall([&] {
    *code = owner_.GetDriverCode();
    return S_OK;
  });
}

HRESULT PluInfoObject::GetFrameworkCode(int32_t* code) {
  if (!code) return E_POINTER;
  *code = kFrameworkCode;
  return S_OK;
}

// An index past the end is no error: it gives S_OK with a null model, so a loader can count
// upwards until it gets null. With 2 models, 0 and 1 give an interface and 2 gives null. The
// caller owns the reference it receives.
HRESULT PluInfoObject::GetModel(int32_t index, IModelPlu** model) {
  if (!model) return E_POINTER;
  *model = nullptr;
  return safeCall([&] {
    const TModelPluList& models = *owner_.DevicesList->Models;
    if (index >= models.Count()) return S_OK;
    // A negative index fails with the collection's index error.
    TModelPluItem* item = models.GetItem(index);
    return item->QueryInterface(IID_IModelPlu2, reinterpret_cast<void**>(model));
  });
}

HRESULT PluInfoObject::SetLoaderValue(int32_t value) {
  owner_.LoaderValue = value;
  return S_OK;
}

// The interface is queried before anything is stored, so an unsuitable object leaves the previous
// event support in place. Null removes it. Unlike the dispatcher's event-support command, this
// does not touch the property table.
HRESULT PluInfoObject::SetEventSupport(IUnknown* value) {
  return safeCall([&] {
    platform::automation::ComPtr<IEventSupport2> events;
    if (value) {
      events = platform::automation::queryInterface<IEventSupport2>(value, IID_IEventSupport2);
      if (!events) throw Exception("Interface not supported");
    }
    owner_.EventSupport = events;
    // The list may not exist at this point; then only the driver object receives the interface.
    if (owner_.DevicesList) owner_.DevicesList->EventSupport = events;
    return S_OK;
  });
}

// The pointer is handed out without an AddRef, which fits MethodNamesObject, as it does not count
// references.
void PluInfoObject::GetMethodNames(IMethodNames** names) {
  if (names) *names = owner_.MethodNames();
}

HRESULT MethodNamesObject::QueryInterface(const IID& iid, void** out) {
  return owner_.QueryInterface(iid, out);
}

// Not counted, as with PluInfoObject: the lifetime is that of the driver object behind owner_.
uint32_t MethodNamesObject::AddRef() {
  return static_cast<uint32_t>(-1);
}

uint32_t MethodNamesObject::Release() {
  return static_cast<uint32_t>(-1);
}

// The search answers an index, so 0 is a valid hit and only a negative value means that the name
// is unknown.
bool MethodNamesObject::IsPropertyName(BSTR name) {
  return safeCheck(name, [&](const std::string& n) { return owner_.FindProperty(n) >= 0; });
}

bool MethodNamesObject::IsMethodName(BSTR name) {
  return safeCheck(name, [&](const std::string& n) { return owner_.FindMethod(n) >= 0; });
}

bool MethodNamesObject::IsBaseMethodName(BSTR name) {
  return safeCheck(name, [&](const std::string& n) { return owner_.IsBaseMethodName(n); });
}

// Either language form matches in any letter case, and no table is consulted, so the answer does
// not depend on the driver having such a method.
bool MethodNamesObject::IsSwitchOnName(BSTR name) {
  return safeCheck(
      name, [](const std::string& n) { return equalsEitherHalf(n, "Включить", "SwitchOn"); });
}

bool MethodNamesObject::IsSwitchOffName(BSTR name) {
  return safeCheck(
      name, [](const std::string& n) { return equalsEitherHalf(n, "Выключить", "SwitchOff"); });
}

} // namespace plu
