// Variant tables for the template tests: document data as the host builds it, and cell access
// into template values.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "support/document_data.h"

namespace plu::test {

using platform::automation::Variant;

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
