// Variant tables for the template tests: document data as the host builds it, and cell access
// into template values.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"

namespace plu::test {

using platform::automation::Variant;

// A [0..1, 0..n-1] table of (name, value) pairs, the shape of document and section data.
inline Variant Pairs(std::vector<std::pair<std::string, Variant>> pairs) {
  using namespace platform::automation;
  const SAFEARRAYBOUND bounds[2] = {{2, 0}, {static_cast<uint32_t>(pairs.size()), 0}};
  SAFEARRAY* array = safeArrayCreate(VT_VARIANT, bounds);
  for (size_t i = 0; i < pairs.size(); ++i) {
    const Variant name = Variant::fromText(pairs[i].first);
    int32_t at[2] = {0, static_cast<int32_t>(i)};
    (void)safeArrayPutElement(array, at, &name);
    at[0] = 1;
    (void)safeArrayPutElement(array, at, &pairs[i].second);
  }
  return Variant::fromArray(array, VT_VARIANT);
}

inline Variant Text(const char* s) {
  return Variant::fromText(s);
}
inline Variant Number(double x) {
  return Variant::fromR8(x);
}

// The element of a variant array at the index vector (dimension 1 first).
inline Variant At(const VARIANT& array, std::initializer_list<int32_t> indices) {
  Variant out;
  std::vector<int32_t> at(indices);
  (void)platform::automation::safeArrayGetElement(array.parray, at.data(), &out);
  return out;
}

inline int32_t UpperBound(const VARIANT& array, uint32_t dim) {
  int32_t out = -1;
  (void)platform::automation::safeArrayGetUBound(array.parray, dim, &out);
  return out;
}

} // namespace plu::test
