// What the dispatcher and the member handlers share for their values: reading and writing the
// argument array, storing into a result variant, and turning a platform result or an interface
// call's failure into the class library's exception.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/automation/variant.h"
#include "platform/result.h"
#include "plu/automation.h"
#include "src/base/kvErrors.h"

namespace plu {

// Element I of a handler's argument array with by-reference followed; Empty outside the array.
[[nodiscard]] platform::automation::Variant HandlerArgument(const SAFEARRAY* arguments, int32_t i);
// Element I := Value, where the array has that element.
void PutHandlerArgument(SAFEARRAY* arguments, int32_t i, const VARIANT& value);
// Target := Value, freeing what Target held.
void AssignVariant(VARIANT& target, platform::automation::Variant value);
void AssignVariant(VARIANT& target, int32_t code);
// An interface call's failure as Exception with the callee's own message.
void CheckCall(HRESULT hr);

template <class T> [[nodiscard]] T Unwrap(platform::Result<T> r) {
  if (!r) throw Exception(r.error().message);
  return std::move(r).value();
}

} // namespace plu
