// Automation values in the loader's JSON form, both ways: {"type":"I4","value":5},
// {"type":"ARRAY","dims":D,"value":[...]}, {"type":"TABLE","rows":R,"cols":C,"cells":[...]},
// {"type":"XML","xml":"..."}; plain JSON reads as the obvious variant.
#pragma once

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

} // namespace plu::loader
