// tests/support/document_data.h -- document and section data as the host builds them, for the
// tests, the fuzz targets and the benchmarks of the template layout. Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"

namespace plu::test {

// A [0..1, 0..n-1] table of (name, value) pairs, the shape of document and section data.
inline platform::automation::Variant
Pairs(const std::vector<std::pair<std::string, platform::automation::Variant>>& pairs) {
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

} // namespace plu::test
