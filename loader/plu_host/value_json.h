// Automation values in the loader's JSON form, both ways: {"type":"I4","value":5},
// {"type":"ARRAY","dims":D,"value":[...]}, {"type":"TABLE","rows":R,"cols":C,"cells":[...]},
// {"type":"XML","xml":"..."}; plain JSON reads as the obvious variant.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "loader/plu_host/json.h"
#include "platform/automation/unknown.h"
#include "platform/automation/variant.h"
#include "platform/result.h"

namespace plu::loader {

using platform::automation::Variant;

// The tables one printed answer has shown so far, by identity, each with the place it was first
// shown at (a JSON pointer into the answer). The tables stay alive while they are listed, so no
// other object can take one's identity.
class PrintedTables {
public:
  // The first place of the table; none when it is new, and `place` becomes its first.
  [[nodiscard]] const std::string* firstPlace(IUnknown* table, const std::string& place);

private:
  struct Entry {
    platform::automation::ComPtr<IUnknown> table;
    std::string place;
  };
  std::map<IUnknown*, Entry> seen_;
};

// A by-reference value shows the value it refers to. Objects are asked late-bound: a table
// object by "GetBounds"/"GetValue", an XML document or node by "xml". Each table is shown once:
// where it comes again, even inside itself, it shows as {"type":"TABLE","ref":PLACE}, PLACE
// being its first place, `place` followed by the path inside the value ("/cells/0/1").
[[nodiscard]] Json variantToJson(const VARIANT& v, PrintedTables& printed,
                                 const std::string& place);
[[nodiscard]] Json variantToJson(const VARIANT& v);
// Tables become host tables; XML needs the registered document class (the module registers it).
[[nodiscard]] platform::Result<Variant> jsonToVariant(const Json& j);

// "-12.3456" as a currency amount scaled by 10000, exactly: at most four decimals, within
// -922337203685477.5808 .. 922337203685477.5807.
[[nodiscard]] platform::Result<int64_t> parseCurrency(std::string_view text);

} // namespace plu::loader
