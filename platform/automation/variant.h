// VARIANT life cycle: init, clear, deep copy, and an owning wrapper of the same size.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/automation/export.h"
#include "plu/automation.h"

namespace plu::platform::automation {

PLU_AUTOMATION_API void variantInit(VARIANT& v);
// Frees what v owns (text, array, interface reference) and makes it Empty. By-reference values
// own nothing.
PLU_AUTOMATION_API HRESULT variantClear(VARIANT& v);
// dst := a deep copy of src (texts and arrays duplicated, interfaces AddRef'd); by-reference
// values are copied as references.
PLU_AUTOMATION_API HRESULT variantCopy(VARIANT& dst, const VARIANT& src);
// Like variantCopy, but a by-reference src is followed and its value copied.
PLU_AUTOMATION_API HRESULT variantCopyInd(VARIANT& dst, const VARIANT& src);
// The value itself when v is by reference to a VARIANT, else v.
[[nodiscard]] PLU_AUTOMATION_API const VARIANT& variantDeref(const VARIANT& v);

// An owning VARIANT. Same size and layout, so a span of Variant is a span of VARIANT.
class Variant : public VARIANT {
public:
  Variant() { variantInit(*this); }
  Variant(const VARIANT& v) {
    variantInit(*this);
    variantCopy(*this, v);
  }
  Variant(const Variant& v) : Variant(static_cast<const VARIANT&>(v)) {}
  Variant(Variant&& v) noexcept {
    *static_cast<VARIANT*>(this) = v;
    variantInit(v);
  }
  Variant& operator=(const VARIANT& v) {
    if (this != &v) {
      Variant copy(v);
      swap(copy);
    }
    return *this;
  }
  Variant& operator=(const Variant& v) { return *this = static_cast<const VARIANT&>(v); }
  Variant& operator=(Variant&& v) noexcept {
    swap(v);
    return *this;
  }
  ~Variant() { variantClear(*this); }

  PLU_AUTOMATION_API static Variant null();
  PLU_AUTOMATION_API static Variant fromI4(int32_t x);
  PLU_AUTOMATION_API static Variant fromI2(int16_t x);
  PLU_AUTOMATION_API static Variant fromUI1(uint8_t x);
  PLU_AUTOMATION_API static Variant fromR8(double x);
  PLU_AUTOMATION_API static Variant fromBool(bool x);
  PLU_AUTOMATION_API static Variant fromCy(int64_t scaled);
  PLU_AUTOMATION_API static Variant fromDate(double x);
  PLU_AUTOMATION_API static Variant fromText(std::string_view utf8);
  PLU_AUTOMATION_API static Variant fromText16(std::u16string_view text);
  // Takes ownership of an array whose element type is vt.
  PLU_AUTOMATION_API static Variant fromArray(SAFEARRAY* array, VARTYPE element_vt);
  // AddRefs the interface.
  PLU_AUTOMATION_API static Variant fromDispatch(IDispatch* d);
  PLU_AUTOMATION_API static Variant fromUnknown(IUnknown* u);
  // By-reference forms point into the caller's memory and own nothing.
  PLU_AUTOMATION_API static Variant byRef(VARTYPE vt, void* target);

  // Gives up ownership: the caller now owns the raw VARIANT's content.
  [[nodiscard]] VARIANT detach() {
    VARIANT out = *this;
    variantInit(*this);
    return out;
  }
  void swap(Variant& o) noexcept {
    std::swap(static_cast<VARIANT&>(*this), static_cast<VARIANT&>(o));
  }
  void clear() { variantClear(*this); }
  [[nodiscard]] VARTYPE type() const { return vt; }
  [[nodiscard]] bool isEmpty() const { return vt == VT_EMPTY; }
};
static_assert(sizeof(Variant) == sizeof(VARIANT));

} // namespace plu::platform::automation
