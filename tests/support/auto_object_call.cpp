// tests/support/auto_object_call.cpp -- the automation argument block, last argument first.
#include "support/auto_object_call.h"

#include <algorithm>

#include "platform/automation/bstr.h"

namespace plu::test {

using platform::automation::Variant;

CallOutcome CallById(IDispatch* object, DISPID id, uint16_t flags,
                     const std::vector<Variant>& args) {
  // The argument block holds the last argument first: a, b, c become c, b, a. In a property write
  // this puts the value, last in the caller's list, at index 0, where the named argument belongs.
  std::vector<Variant> reversed(args.rbegin(), args.rend());
  // The block keeps a pointer to this variable, so it has to live until Invoke has returned.
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS block{reversed.empty() ? nullptr : reversed.data(), nullptr,
                   static_cast<uint32_t>(reversed.size()), 0};
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    block.rgdispidNamedArgs = &put_id;
    block.cNamedArgs = 1;
  }
  CallOutcome out;
  EXCEPINFO excep{};
  out.hr = object->Invoke(id, GUID_NULL, 0, flags, &block, &out.result, &excep, nullptr);
  if (out.hr == DISP_E_EXCEPTION) {
    out.scode = excep.scode;
    out.description = platform::automation::bstrToUtf8(excep.bstrDescription);
    out.source = platform::automation::bstrToUtf8(excep.bstrSource);
  }
  // The strings filled in by Invoke belong to its caller, so they are released here, after the
  // copies above, whatever the result was.
  platform::automation::bstrFree(excep.bstrDescription);
  platform::automation::bstrFree(excep.bstrSource);
  platform::automation::bstrFree(excep.bstrHelpFile);
  return out;
}

DISPID IdOfName(IDispatch* object, std::string_view name) {
  std::u16string wide = platform::automation::utf8ToUtf16(name);
  char16_t* names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  if (Failed(object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id))) return DISPID_UNKNOWN;
  return id;
}

CallOutcome CallByName(IDispatch* object, std::string_view name, uint16_t flags,
                       const std::vector<Variant>& args) {
  // An unknown name is not stopped here: Invoke is called with DISPID_UNKNOWN and the object's own
  // answer becomes the outcome.
  return CallById(object, IdOfName(object, name), flags, args);
}

} // namespace plu::test
