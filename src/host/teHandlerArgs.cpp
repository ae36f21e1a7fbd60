// Values of the dispatcher and the member handlers.
#include "src/host/teHandlerArgs.h"

#include "platform/automation/error_info.h"
#include "platform/automation/safearray.h"

namespace plu {

namespace pa = platform::automation;

// The element is fetched first and then copied with its reference resolved, so the caller gets a
// value of its own that does not point into the host's variables.
pa::Variant HandlerArgument(const SAFEARRAY* arguments, int32_t i) {
  pa::Variant element;
  if (!arguments || Failed(pa::safeArrayGetElement(arguments, &i, &element))) return {};
  pa::Variant value;
  (void)pa::variantCopyInd(value, element);
  return value;
}

void PutHandlerArgument(SAFEARRAY* arguments, int32_t i, const VARIANT& value) {
  if (arguments) (void)pa::safeArrayPutElement(arguments, &i, &value);
}

// The value parameter already owns its data when the target is cleared, so it may have been copied
// from the target itself. Detaching hands that data over, and it is not freed a second time.
void AssignVariant(VARIANT& target, pa::Variant value) {
  pa::variantClear(target);
  target = value.detach();
}

void AssignVariant(VARIANT& target, int32_t code) {
  AssignVariant(target, pa::Variant::fromI4(code));
}

void CheckCall(HRESULT hr) {
  if (Succeeded(hr)) return;
  // Taking the error information also removes it from the thread, so a later failure cannot pick
  // up this message.
  auto info = pa::takeErrorInfo();
  throw Exception(info && !info->description.empty() ? info->description : "OLE error");
}

} // namespace plu
