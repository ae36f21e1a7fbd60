// Late-bound calls on automation objects.
#include "loader/plu_host/late_bound.h"

#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/error_info.h"

namespace plu::loader {
namespace {

using namespace platform::automation;

// Calls members of an automation object by name: idOfName turns the name into a DISPID, Invoke
// runs it, and a failure comes back as an HRESULT with a text. The same lookup alone answers
// whether the object knows a name. The thread's error information is cleared before a call, so
// that a text read after a failure belongs to that call.
HRESULT idOfName(IDispatch* target, std::string_view name, DISPID& id) {
  Bstr text(name);
  char16_t* names[] = {text.get()};
  return target->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
}

std::string failureText(HRESULT hr, EXCEPINFO* excep) {
  if (hr == DISP_E_EXCEPTION && excep) {
    // The callee may put off filling in the strings, so this must run before bstrDescription is
    // read.
    if (excep->pfnDeferredFillIn) excep->pfnDeferredFillIn(excep);
    return bstrToUtf8(excep->bstrDescription);
  }
  if (auto info = takeErrorInfo()) return info->description;
  return {};
}

} // namespace

LateBoundResult invokeByName(IDispatch* target, std::string_view name, std::span<Variant> args,
                             uint16_t flags) {
  LateBoundResult out;
  if (!target) {
    out.hr = E_POINTER;
    out.description = "no object to call";
    return out;
  }
  clearErrorInfo();
  DISPID id = DISPID_UNKNOWN;
  out.hr = idOfName(target, name, id);
  if (Failed(out.hr)) {
    out.description = failureText(out.hr, nullptr);
    return out;
  }
  // Automation passes the arguments last first.
  std::vector<Variant> reversed;
  reversed.reserve(args.size());
  for (auto it = args.rbegin(); it != args.rend(); ++it)
    reversed.push_back(std::move(*it));
  DISPPARAMS params{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
  EXCEPINFO excep{};
  uint32_t arg_err = 0;
  out.hr = target->Invoke(id, GUID_NULL, 0, flags, &params, &out.result, &excep, &arg_err);
  // Moves the arguments back even after a failed call; with three of them, args[0] takes
  // reversed[2].
  for (size_t i = 0; i < args.size(); ++i)
    args[i] = std::move(reversed[args.size() - 1 - i]);
  if (Failed(out.hr)) out.description = failureText(out.hr, &excep);
  // The caller of Invoke owns these strings, and failureText has to read the description before
  // they go.
  bstrFree(excep.bstrSource);
  bstrFree(excep.bstrDescription);
  bstrFree(excep.bstrHelpFile);
  return out;
}

bool answersName(IDispatch* target, std::string_view name) {
  DISPID id = DISPID_UNKNOWN;
  bool found = target && Succeeded(idOfName(target, name, id));
  clearErrorInfo();
  return found;
}

} // namespace plu::loader
