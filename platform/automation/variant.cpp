// VARIANT life cycle over the shared allocator.
#include "platform/automation/variant.h"

#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"

namespace plu::platform::automation {

// Manages what a VARIANT owns: the type tag decides whether clearing frees a text, destroys an
// array or releases an interface, and whether copying duplicates it. A copy is built in a local
// value and stored in the destination once it is complete; a by-reference source is first turned
// into a borrowed plain value that takes the same copy path. The factories fill a Variant whose
// destructor runs variantClear, so a tag must not claim content the value does not own.
void variantInit(VARIANT& v) {
  v.vt = VT_EMPTY;
  v.wReserved1 = v.wReserved2 = v.wReserved3 = 0;
  v.llVal = 0;
}

// VT_BYREF and VT_ARRAY are flags mixed into the tag, so they are tested before the switch, which
// compares the whole tag: VT_ARRAY | VT_BSTR destroys the array and never reaches bstrFree.
HRESULT variantClear(VARIANT& v) {
  if (!(v.vt & VT_BYREF)) {
    if (v.vt & VT_ARRAY) {
      if (v.parray) safeArrayDestroy(v.parray);
    } else {
      switch (v.vt) {
      case VT_BSTR:
        bstrFree(v.bstrVal);
        break;
      case VT_STRING:
        ansiFree(v.strVal);
        break;
      case VT_DISPATCH:
      case VT_UNKNOWN:
        if (v.punkVal) v.punkVal->Release();
        break;
      default:
        break;
      }
    }
  }
  // With the tag back at VT_EMPTY, a second clear finds nothing to free.
  variantInit(v);
  return S_OK;
}

HRESULT variantCopy(VARIANT& dst, const VARIANT& src) {
  if (&dst == &src) return S_OK;
  VARIANT tmp;
  variantInit(tmp);
  tmp.vt = src.vt;
  // References and plain scalars are complete after this bitwise copy; the branches below deal
  // with owned content.
  tmp.llVal = src.llVal;
  if (!(src.vt & VT_BYREF)) {
    if (src.vt & VT_ARRAY) {
      tmp.parray = nullptr;
      if (src.parray) {
        HRESULT hr = safeArrayCopy(src.parray, &tmp.parray);
        if (Failed(hr)) return hr;
      }
    } else {
      switch (src.vt) {
      case VT_BSTR:
        tmp.bstrVal = src.bstrVal ? bstrAlloc(bstrView(src.bstrVal)) : nullptr;
        break;
      case VT_STRING:
        tmp.strVal = src.strVal ? ansiAlloc(ansiView(src.strVal)) : nullptr;
        break;
      case VT_DISPATCH:
      case VT_UNKNOWN:
        if (tmp.punkVal) tmp.punkVal->AddRef();
        break;
      default:
        break;
      }
    }
  }
  // dst is released only now, so a failed array copy leaves it unchanged, and src may lie inside
  // something dst owns.
  variantClear(dst);
  dst = tmp;
  return S_OK;
}

const VARIANT& variantDeref(const VARIANT& v) {
  const VARIANT* p = &v;
  // A chain of variant references is followed to its end, bounded against cycles.
  for (int depth = 0; depth < 16 && p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal; ++depth)
    p = p->pvarVal;
  return *p;
}

HRESULT variantCopyInd(VARIANT& dst, const VARIANT& src) {
  const VARIANT& s = variantDeref(src);
  if (!(s.vt & VT_BYREF)) return variantCopy(dst, s);
  if (!s.byref) return E_POINTER;
  VARIANT v;
  variantInit(v);
  // VT_BYREF | VT_I4 becomes VT_I4, which selects both the pointer to read through and the member
  // to fill.
  const VARTYPE base = s.vt & ~VT_BYREF;
  v.vt = base;
  if (base & VT_ARRAY) {
    v.parray = *s.pparray;
    return variantCopy(dst, v); // copies the referenced array
  }
  switch (base) {
  case VT_I2:
    v.iVal = *s.piVal;
    break;
  case VT_I4:
    v.lVal = *s.plVal;
    break;
  case VT_R4:
    v.fltVal = *s.pfltVal;
    break;
  case VT_R8:
    v.dblVal = *s.pdblVal;
    break;
  case VT_CY:
    v.cyVal = *s.pcyVal;
    break;
  case VT_DATE:
    v.date = *s.pdate;
    break;
  case VT_BSTR:
    v.bstrVal = *s.pbstrVal;
    break;
  case VT_STRING:
    v.strVal = *s.pstrVal;
    break;
  case VT_DISPATCH:
    v.pdispVal = *s.ppdispVal;
    break;
  case VT_UNKNOWN:
    v.punkVal = *s.ppunkVal;
    break;
  case VT_ERROR:
    v.scode = *s.pscode;
    break;
  case VT_BOOL:
    v.boolVal = *s.pboolVal;
    break;
  case VT_I1:
    v.cVal = *s.pcVal;
    break;
  case VT_UI1:
    v.bVal = *s.pbVal;
    break;
  case VT_UI2:
    v.uiVal = *s.puiVal;
    break;
  case VT_UI4:
  case VT_UINT:
    v.ulVal = *s.pulVal;
    break;
  case VT_INT:
    v.lVal = *s.plVal;
    break;
  // Signed and unsigned values share the same 64 bits, so one member moves either.
  case VT_I8:
  case VT_UI8:
    v.llVal = *s.pllVal;
    break;
  default:
    return DISP_E_BADVARTYPE;
  }
  return variantCopy(dst, v); // v borrows; the copy duplicates
}

namespace {
// A variant of one type whose value sits in one member of the union.
template <auto Member, class T> Variant holding(VARTYPE type, T value) {
  Variant v;
  v.vt = type;
  // A plain assignment without AddRef or duplication: an owned pointer must already carry the
  // reference or ownership that the destructor will give up.
  v.*Member = value;
  return v;
}
} // namespace

Variant Variant::null() {
  Variant v;
  v.vt = VT_NULL;
  return v;
}
Variant Variant::fromI4(int32_t x) {
  return holding<&VARIANT::lVal>(VT_I4, x);
}
Variant Variant::fromI2(int16_t x) {
  return holding<&VARIANT::iVal>(VT_I2, x);
}
Variant Variant::fromUI1(uint8_t x) {
  return holding<&VARIANT::bVal>(VT_UI1, x);
}
Variant Variant::fromR8(double x) {
  return holding<&VARIANT::dblVal>(VT_R8, x);
}
Variant Variant::fromBool(bool x) {
  return holding<&VARIANT::boolVal>(VT_BOOL, x ? VARIANT_TRUE : VARIANT_FALSE);
}
Variant Variant::fromCy(int64_t scaled) {
  // The number sits inside the cyVal struct, one level deeper than holding can reach. CY counts
  // ten-thousandths, so 15000 means 1.5.
  Variant v;
  v.vt = VT_CY;
  v.cyVal.int64 = scaled;
  return v;
}
Variant Variant::fromDate(double x) {
  return holding<&VARIANT::date>(VT_DATE, x);
}
Variant Variant::fromText(std::string_view utf8) {
  Variant v;
  v.bstrVal = bstrFromUtf8(utf8);
  // The tag follows the pointer: until the text exists, v stays Empty and its destructor frees
  // nothing.
  v.vt = VT_BSTR;
  return v;
}
Variant Variant::fromText16(std::u16string_view text) {
  Variant v;
  v.bstrVal = bstrAlloc(text);
  v.vt = VT_BSTR;
  return v;
}
Variant Variant::fromArray(SAFEARRAY* array, VARTYPE element_vt) {
  return holding<&VARIANT::parray>(static_cast<VARTYPE>(VT_ARRAY | element_vt), array);
}
Variant Variant::fromDispatch(IDispatch* d) {
  // Balances the Release that variantClear makes when the Variant dies.
  if (d) d->AddRef();
  return holding<&VARIANT::pdispVal>(VT_DISPATCH, d);
}
Variant Variant::fromUnknown(IUnknown* u) {
  if (u) u->AddRef();
  return holding<&VARIANT::punkVal>(VT_UNKNOWN, u);
}
Variant Variant::byRef(VARTYPE vt, void* target) {
  Variant v;
  // The flag keeps variantClear away from target, which must outlive the references to it.
  v.vt = vt | VT_BYREF;
  v.byref = target;
  return v;
}

} // namespace plu::platform::automation
