// The call dispatcher: carries out a chain of host call blocks on the driver object, from the
// loader's reserved commands to the handler call, the copy-back and the result-code exception.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plu/params.h"
#include "plu/task.h"

namespace plu {

class TBaseDllObj;

// True when the last block processed called a method or read or wrote a property.
[[nodiscard]] bool ExecuteMethod(TBaseDllObj& dll, TParams* params, TTaskObject* context);

// The text of error 20000 for a method called with the wrong number of arguments.
[[nodiscard]] std::string WrongArgCountText(std::string_view name, int32_t given, int32_t needed);

inline constexpr char kCmdFree[] = "__FRee";
inline constexpr char kCmdLoad[] = "__Load";
inline constexpr char kCmdEventSupport[] = "__@@EventSupport";
inline constexpr char kCmdSwitchOff[] = "__@@SwitchOff";

} // namespace plu
