// The base of every automation object of the module: reference counting, interface queries and
// the type information it offers; name binding and calls are the derived class's own.
#pragma once

#include <cstdint>

#include "platform/automation/type_info.h"
#include "platform/automation/unknown.h"
#include "plu/automation.h"

namespace plu::platform::automation {

// An object of interface Itf (IDispatch or one derived from it), also answering Iid. Types is
// the one type information it offers; kNoTypeInfo offers none (a count of 0).
template <class Itf, const IID* Iid, const InterfaceTypes& Types = kNoTypeInfo>
class DispatchObject : public Itf {
public:
  DispatchObject() = default;
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;
  virtual ~DispatchObject() = default;

  HRESULT QueryInterface(const IID& iid, void** out) override {
    return answerQuery<Itf>(this, iid, out, {IID_IUnknown, IID_IDispatch, *Iid});
  }
  uint32_t AddRef() override { return refcount_.addRef(); }
  uint32_t Release() override {
    const uint32_t n = refcount_.release();
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = typeInfoCount(Types);
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index >= typeInfoCount(Types)) return DISP_E_BADINDEX;
    return makeTypeInfo(*Types.library, Types.index, info);
  }

private:
  RefCount refcount_;
};

} // namespace plu::platform::automation
