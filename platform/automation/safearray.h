// SAFEARRAY of any dimension count for VARIANT, BSTR, interfaces and the fixed-size numbers.
// Dimensions are numbered from 1; index vectors are in dimension order.
#pragma once

#include <span>

#include "platform/automation/export.h"
#include "plu/automation.h"

namespace plu::platform::automation {

// Element size of a SAFEARRAY element of type vt, 0 when no array can be made of it.
[[nodiscard]] PLU_AUTOMATION_API uint32_t safeArrayElementSize(VARTYPE vt);
[[nodiscard]] PLU_AUTOMATION_API SAFEARRAY* safeArrayCreate(VARTYPE vt,
                                                            std::span<const SAFEARRAYBOUND> bounds);
[[nodiscard]] PLU_AUTOMATION_API SAFEARRAY* safeArrayCreateVector(VARTYPE vt, int32_t lbound,
                                                                  uint32_t count);
// Frees the elements and the array; fails with DISP_E_ARRAYISLOCKED-like E_UNEXPECTED if locked.
PLU_AUTOMATION_API HRESULT safeArrayDestroy(SAFEARRAY* psa);
[[nodiscard]] PLU_AUTOMATION_API HRESULT safeArrayCopy(const SAFEARRAY* psa, SAFEARRAY** out);
[[nodiscard]] PLU_AUTOMATION_API uint32_t safeArrayGetDim(const SAFEARRAY* psa);
[[nodiscard]] PLU_AUTOMATION_API HRESULT safeArrayGetLBound(const SAFEARRAY* psa, uint32_t dim,
                                                            int32_t* out);
[[nodiscard]] PLU_AUTOMATION_API HRESULT safeArrayGetUBound(const SAFEARRAY* psa, uint32_t dim,
                                                            int32_t* out);
[[nodiscard]] PLU_AUTOMATION_API VARTYPE safeArrayGetVartype(const SAFEARRAY* psa);
[[nodiscard]] PLU_AUTOMATION_API uint32_t safeArrayGetElemsize(const SAFEARRAY* psa);
// Total element count (product of the dimension sizes).
[[nodiscard]] PLU_AUTOMATION_API size_t safeArrayElementCount(const SAFEARRAY* psa);
// Address of the element at the index vector; DISP_E_BADINDEX outside the bounds.
[[nodiscard]] PLU_AUTOMATION_API HRESULT safeArrayPtrOfIndex(const SAFEARRAY* psa,
                                                             const int32_t* indices, void** out);
// Copies the element out: a BSTR is duplicated, a VARIANT deep-copied, an interface AddRef'd.
[[nodiscard]] PLU_AUTOMATION_API HRESULT safeArrayGetElement(const SAFEARRAY* psa,
                                                             const int32_t* indices, void* out);
// Copies the value in, releasing the element it replaces.
[[nodiscard]] PLU_AUTOMATION_API HRESULT safeArrayPutElement(SAFEARRAY* psa, const int32_t* indices,
                                                             const void* in);
PLU_AUTOMATION_API HRESULT safeArrayLock(SAFEARRAY* psa);
PLU_AUTOMATION_API HRESULT safeArrayUnlock(SAFEARRAY* psa);
[[nodiscard]] PLU_AUTOMATION_API HRESULT safeArrayAccessData(SAFEARRAY* psa, void** data);
PLU_AUTOMATION_API HRESULT safeArrayUnaccessData(SAFEARRAY* psa);

// Owns a SAFEARRAY.
class SafeArrayPtr {
public:
  SafeArrayPtr() = default;
  explicit SafeArrayPtr(SAFEARRAY* p) : p_(p) {}
  SafeArrayPtr(const SafeArrayPtr&) = delete;
  SafeArrayPtr& operator=(const SafeArrayPtr&) = delete;
  SafeArrayPtr(SafeArrayPtr&& o) noexcept : p_(o.release()) {}
  SafeArrayPtr& operator=(SafeArrayPtr&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ~SafeArrayPtr() { reset(); }
  void reset(SAFEARRAY* p = nullptr) {
    if (p_ && p_ != p) safeArrayDestroy(p_);
    p_ = p;
  }
  [[nodiscard]] SAFEARRAY* get() const { return p_; }
  [[nodiscard]] SAFEARRAY* release() {
    SAFEARRAY* p = p_;
    p_ = nullptr;
    return p;
  }
  explicit operator bool() const { return p_ != nullptr; }

private:
  SAFEARRAY* p_ = nullptr;
};

} // namespace plu::platform::automation
