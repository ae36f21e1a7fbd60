// tests/support/auto_object_call.h -- late-bound calls into an automation object the way a host
// makes them: a name looked up, arguments reversed into the block, the error information read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/variant.h"
#include "plu/automation.h"

namespace plu::test {

struct CallOutcome {
  HRESULT hr = S_OK;
  platform::automation::Variant result;
  int32_t scode = 0;
  std::string description; // UTF-8
  std::string source;
};

// Arguments in the caller's order; a by-reference Variant passes the caller's variable.
// A property write passes its value as the one named argument, as automation does.
[[nodiscard]] CallOutcome CallById(IDispatch* object, DISPID id, uint16_t flags,
                                   const std::vector<platform::automation::Variant>& args = {});
// DISPID_UNKNOWN when the name has no identifier.
[[nodiscard]] DISPID IdOfName(IDispatch* object, std::string_view name);
[[nodiscard]] CallOutcome CallByName(IDispatch* object, std::string_view name, uint16_t flags,
                                     const std::vector<platform::automation::Variant>& args = {});

} // namespace plu::test
