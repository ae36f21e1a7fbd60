// SAFEARRAY storage: a header with the bounds, and one zeroed data block in storage order.
#include "platform/automation/safearray.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"

namespace plu::platform::automation {
namespace {

// Arrays beyond this many bytes are refused rather than attempted.
constexpr size_t kMaxArrayBytes = size_t{1} << 31;

// Records in the header what kind of owned element the array holds. Releasing and copying below go
// by vt and not by these flags, so a new owning type also needs a case in releaseElement and
// copyElement.
uint16_t featuresFor(VARTYPE vt) {
  switch (vt) {
  case VT_BSTR:
    return FADF_BSTR;
  case VT_VARIANT:
    return FADF_VARIANT;
  case VT_DISPATCH:
    return FADF_DISPATCH;
  case VT_UNKNOWN:
    return FADF_UNKNOWN;
  default:
    return 0;
  }
}

// Gives up what the slot owns but leaves the old pointer bytes in place, so the caller must free
// or overwrite the slot afterwards.
void releaseElement(VARTYPE vt, void* p) {
  switch (vt) {
  case VT_BSTR:
    bstrFree(*static_cast<BSTR*>(p));
    break;
  case VT_STRING:
    ansiFree(*static_cast<AnsiStr*>(p));
    break;
  case VT_VARIANT:
    variantClear(*static_cast<VARIANT*>(p));
    break;
  case VT_DISPATCH:
  case VT_UNKNOWN:
    if (auto* u = *static_cast<IUnknown**>(p)) u->Release();
    break;
  default:
    break;
  }
}

// Copies one element value from src to dst (dst holds nothing yet).
HRESULT copyElement(VARTYPE vt, void* dst, const void* src, uint32_t size) {
  switch (vt) {
  case VT_BSTR: {
    BSTR s = *static_cast<const BSTR*>(src);
    *static_cast<BSTR*>(dst) = s ? bstrAlloc(bstrView(s)) : nullptr;
    return S_OK;
  }
  case VT_STRING: {
    AnsiStr s = *static_cast<const AnsiStr*>(src);
    *static_cast<AnsiStr*>(dst) = s ? ansiAlloc(ansiView(s)) : nullptr;
    return S_OK;
  }
  case VT_VARIANT:
    // The destination may be raw bytes, so it is made a valid VARIANT before variantCopy works on
    // it.
    variantInit(*static_cast<VARIANT*>(dst));
    return variantCopy(*static_cast<VARIANT*>(dst), *static_cast<const VARIANT*>(src));
  case VT_DISPATCH:
  case VT_UNKNOWN: {
    IUnknown* u = *static_cast<IUnknown* const*>(src);
    if (u) u->AddRef();
    *static_cast<IUnknown**>(dst) = u;
    return S_OK;
  }
  default:
    std::memcpy(dst, src, size);
    return S_OK;
  }
}

} // namespace

uint32_t safeArrayElementSize(VARTYPE vt) {
  switch (vt) {
  case VT_I1:
  case VT_UI1:
    return 1;
  case VT_I2:
  case VT_UI2:
  case VT_BOOL:
    return 2;
  case VT_I4:
  case VT_UI4:
  case VT_R4:
  case VT_ERROR:
  case VT_INT:
  case VT_UINT:
    return 4;
  case VT_R8:
  case VT_CY:
  case VT_DATE:
  case VT_I8:
  case VT_UI8:
    return 8;
  case VT_BSTR:
  case VT_STRING:
  case VT_DISPATCH:
  case VT_UNKNOWN:
    return sizeof(void*);
  case VT_VARIANT:
    return sizeof(VARIANT);
  // Zero makes safeArrayCreate refuse the type.
  default:
    return 0;
  }
}

// Returns null for an unsupported type, for no dimensions or more than 64, for a size over the
// limit and when memory runs out. A dimension of zero elements is allowed and gives an array
// without a data block.
SAFEARRAY* safeArrayCreate(VARTYPE vt, std::span<const SAFEARRAYBOUND> bounds) {
  const uint32_t elem = safeArrayElementSize(vt);
  if (elem == 0 || bounds.empty() || bounds.size() > 64) return nullptr;
  size_t count = 1;
  for (const auto& b : bounds) {
    // Dividing before multiplying keeps the product from overflowing: for 65536 by 65536 the
    // second pass compares 65536 with 2147483648 / 65536 = 32768 and refuses.
    if (b.cElements != 0 && count > kMaxArrayBytes / b.cElements) return nullptr;
    count *= b.cElements;
  }
  if (count > kMaxArrayBytes / elem) return nullptr;
  const size_t header = offsetof(SAFEARRAY, rgsabound) + bounds.size() * sizeof(SAFEARRAYBOUND);
  auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, header));
  if (!psa) return nullptr;
  psa->cDims = static_cast<uint16_t>(bounds.size());
  psa->fFeatures = featuresFor(vt);
  psa->cbElements = elem;
  psa->vt = vt;
  for (size_t i = 0; i < bounds.size(); ++i)
    psa->rgsabound[i] = bounds[i];
  if (count > 0) {
    // Zeroed slots are null texts, null interfaces or empty variants, so the array can be
    // destroyed before it has been filled.
    psa->pvData = std::calloc(count, elem);
    if (!psa->pvData) {
      std::free(psa);
      return nullptr;
    }
  }
  return psa;
}

SAFEARRAY* safeArrayCreateVector(VARTYPE vt, int32_t lbound, uint32_t count) {
  SAFEARRAYBOUND b{count, lbound};
  return safeArrayCreate(vt, std::span<const SAFEARRAYBOUND>(&b, 1));
}

// A single dimension of size 0 makes the whole product 0.
size_t safeArrayElementCount(const SAFEARRAY* psa) {
  if (!psa) return 0;
  size_t n = 1;
  for (uint16_t i = 0; i < psa->cDims; ++i)
    n *= psa->rgsabound[i].cElements;
  return n;
}

HRESULT safeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  // A locked array is left untouched, and the caller still owns it.
  if (psa->cLocks) return E_UNEXPECTED;
  if (psa->pvData) {
    const size_t n = safeArrayElementCount(psa);
    auto* p = static_cast<unsigned char*>(psa->pvData);
    for (size_t i = 0; i < n; ++i)
      releaseElement(psa->vt, p + i * psa->cbElements);
    std::free(psa->pvData);
  }
  std::free(psa);
  return S_OK;
}

// Makes an independent array with the same type and bounds; its lock count starts at 0 whatever
// the source's is. A null source succeeds with a null result.
HRESULT safeArrayCopy(const SAFEARRAY* psa, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!psa) return S_OK;
  SAFEARRAY* copy =
      safeArrayCreate(psa->vt, std::span<const SAFEARRAYBOUND>(psa->rgsabound, psa->cDims));
  if (!copy) return E_OUTOFMEMORY;
  const size_t n = safeArrayElementCount(psa);
  auto* s = static_cast<const unsigned char*>(psa->pvData);
  auto* d = static_cast<unsigned char*>(copy->pvData);
  for (size_t i = 0; i < n; ++i) {
    HRESULT hr =
        copyElement(psa->vt, d + i * psa->cbElements, s + i * psa->cbElements, psa->cbElements);
    if (Failed(hr)) {
      // The slots not reached yet are still zero, so destroying the partial copy releases just
      // what was copied.
      safeArrayDestroy(copy);
      return hr;
    }
  }
  *out = copy;
  return S_OK;
}

uint32_t safeArrayGetDim(const SAFEARRAY* psa) {
  return psa ? psa->cDims : 0;
}

HRESULT safeArrayGetLBound(const SAFEARRAY* psa, uint32_t dim, int32_t* out) {
  if (!psa || !out) return E_INVALIDARG;
  // Dimensions count from 1 while rgsabound counts from 0.
  if (dim < 1 || dim > psa->cDims) return DISP_E_BADINDEX;
  *out = psa->rgsabound[dim - 1].lLbound;
  return S_OK;
}

HRESULT safeArrayGetUBound(const SAFEARRAY* psa, uint32_t dim, int32_t* out) {
  if (!psa || !out) return E_INVALIDARG;
  if (dim < 1 || dim > psa->cDims) return DISP_E_BADINDEX;
  const auto& b = psa->rgsabound[dim - 1];
  *out = static_cast<int32_t>(int64_t{b.lLbound} + int64_t{b.cElements} - 1);
  return S_OK;
}

VARTYPE safeArrayGetVartype(const SAFEARRAY* psa) {
  return psa ? psa->vt : VARTYPE{VT_EMPTY};
}
uint32_t safeArrayGetElemsize(const SAFEARRAY* psa) {
  return psa ? psa->cbElements : 0;
}

// The first dimension varies fastest. With sizes 3 and 4, lower bounds 0 and 1 and indices (2, 3),
// the relative positions are 2 and 2, so the element number is 2 + 2 * 3 = 8. The indices must
// hold one value for each dimension.
HRESULT safeArrayPtrOfIndex(const SAFEARRAY* psa, const int32_t* indices, void** out) {
  if (!psa || !indices || !out) return E_INVALIDARG;
  size_t offset = 0;
  size_t stride = 1;
  for (uint16_t i = 0; i < psa->cDims; ++i) {
    const auto& b = psa->rgsabound[i];
    const int64_t rel = int64_t{indices[i]} - b.lLbound;
    // An empty dimension refuses every index, so an array without a data block does not reach the
    // address calculation.
    if (rel < 0 || rel >= int64_t{b.cElements}) return DISP_E_BADINDEX;
    offset += static_cast<size_t>(rel) * stride;
    stride *= b.cElements;
  }
  *out = static_cast<unsigned char*>(psa->pvData) + offset * psa->cbElements;
  return S_OK;
}

// The caller owns the copy and must release it. Whatever out held before is overwritten without
// being released, so it should hold nothing owned.
HRESULT safeArrayGetElement(const SAFEARRAY* psa, const int32_t* indices, void* out) {
  void* p = nullptr;
  HRESULT hr = safeArrayPtrOfIndex(psa, indices, &p);
  if (Failed(hr)) return hr;
  if (!out) return E_INVALIDARG;
  return copyElement(psa->vt, out, p, psa->cbElements);
}

HRESULT safeArrayPutElement(SAFEARRAY* psa, const int32_t* indices, const void* in) {
  void* p = nullptr;
  HRESULT hr = safeArrayPtrOfIndex(psa, indices, &p);
  if (Failed(hr)) return hr;
  if (!in) return E_INVALIDARG;
  // Variants are assigned in place, with variantCopy dealing with the old value.
  if (psa->vt == VT_VARIANT) {
    return variantCopy(*static_cast<VARIANT*>(p), *static_cast<const VARIANT*>(in));
  }
  // Copy first, then release the old value: putting an element onto itself stays safe.
  alignas(16) unsigned char fresh[sizeof(VARIANT)];
  hr = copyElement(psa->vt, fresh, in, psa->cbElements);
  // On failure the old element is still in its slot, unchanged.
  if (Failed(hr)) return hr;
  releaseElement(psa->vt, p);
  // Moves ownership of the copy into the slot byte by byte, so fresh must not be released as well.
  std::memcpy(p, fresh, psa->cbElements);
  return S_OK;
}

HRESULT safeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  ++psa->cLocks;
  return S_OK;
}

HRESULT safeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // Refuses an unmatched unlock, which would otherwise wrap the unsigned count and leave the array
  // locked.
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// Hands out the block itself, not a copy, and holds a lock so that safeArrayDestroy fails until
// safeArrayUnaccessData is called. The pointer is null for an array with no elements.
HRESULT safeArrayAccessData(SAFEARRAY* psa, void** data) {
  if (!psa || !data) return E_INVALIDARG;
  ++psa->cLocks;
  *data = psa->pvData;
  return S_OK;
}

HRESULT safeArrayUnaccessData(SAFEARRAY* psa) {
  return safeArrayUnlock(psa);
}

} // namespace plu::platform::automation
