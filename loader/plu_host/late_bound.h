// Late-bound calls by member name on automation objects, with the failure text the caller sees:
// the exception information for DISP_E_EXCEPTION, else the thread's error information.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "plu/automation.h"

namespace plu::loader {

using platform::automation::Variant;

struct LateBoundResult {
  HRESULT hr = S_OK;
  Variant result;
  std::string description; // UTF-8; empty on success
};

// Arguments in the caller's order; the callee's changes to them are kept in args.
[[nodiscard]] LateBoundResult invokeByName(IDispatch* target, std::string_view name,
                                           std::span<Variant> args,
                                           uint16_t flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET);
[[nodiscard]] bool answersName(IDispatch* target, std::string_view name);

} // namespace plu::loader
