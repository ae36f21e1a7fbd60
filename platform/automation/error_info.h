// The thread's error information: what a failed interface call leaves for its caller.
#pragma once

#include <optional>
#include <string>

#include "platform/automation/export.h"

namespace plu::platform::automation {

struct ErrorInfo {
  std::string source;      // UTF-8
  std::string description; // UTF-8
};

PLU_AUTOMATION_API void setErrorInfo(ErrorInfo info);
PLU_AUTOMATION_API void clearErrorInfo();
// Takes the thread's error information and clears it, as the caller's GetErrorInfo does.
[[nodiscard]] PLU_AUTOMATION_API std::optional<ErrorInfo> takeErrorInfo();
// Reads it without clearing.
[[nodiscard]] PLU_AUTOMATION_API std::optional<ErrorInfo> peekErrorInfo();

} // namespace plu::platform::automation
