// The in-process class registry: ProgID and CLSID to a factory of automation objects.
#pragma once

#include <functional>
#include <string_view>

#include "platform/automation/export.h"
#include "plu/automation.h"

namespace plu::platform::automation {

// Returns a new object with one reference, or null.
using ClassFactory = std::function<IUnknown*()>;

// A later registration under the same ProgID or CLSID replaces the earlier one.
PLU_AUTOMATION_API void registerClass(std::string_view prog_id, const CLSID& clsid,
                                      ClassFactory factory);
PLU_AUTOMATION_API void unregisterClass(std::string_view prog_id);
// ProgIDs compare without regard to ASCII case.
[[nodiscard]] PLU_AUTOMATION_API HRESULT clsidFromProgId(std::string_view prog_id, CLSID* out);
// REGDB_E_CLASSNOTREG when nothing is registered; E_NOINTERFACE when the object lacks iid.
[[nodiscard]] PLU_AUTOMATION_API HRESULT createInstance(const CLSID& clsid, const IID& iid,
                                                        void** out);
[[nodiscard]] PLU_AUTOMATION_API HRESULT createInstance(std::string_view prog_id, const IID& iid,
                                                        void** out);

} // namespace plu::platform::automation
