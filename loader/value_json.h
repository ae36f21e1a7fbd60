// Automation values in the loader's JSON form, both ways: {"type":"I4","value":5},
// {"type":"ARRAY","dims":D,"value":[...]}, {"type":"TABLE","rows":R,"cols":C,"cells":[...]},
// {"type":"XML","xml":"..."}; plain JSON reads as the obvious variant.
#pragma once

#include <cstdint>
#include <string_view>

#include "loader/json.h"
#include "platform/automation/variant.h"
#include "platform/result.h"

namespace plu::loader {

using platform::automation::Variant;

// A by-reference value shows the value it refers to. Objects are asked late-bound: a table
// object by "GetBounds"/"GetValue", an XML document or node by "xml".
[[nodiscard]] Json variantToJson(const VARIANT& v);
// Tables become host tables; XML needs the registered document class (the module registers it).
[[nodiscard]] platform::Result<Variant> jsonToVariant(const Json& j);

// "-12.3456" as a currency amount scaled by 10000, exactly: at most four decimals, within
// -922337203685477.5808 .. 922337203685477.5807.
[[nodiscard]] platform::Result<int64_t> parseCurrency(std::string_view text);

} // namespace plu::loader
