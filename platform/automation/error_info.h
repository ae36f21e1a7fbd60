// The thread's error information: what a failed interface call leaves for its caller.
#pragma once

#include <optional>
#include <string>

namespace plu::platform::automation {

struct ErrorInfo {
  std::string source;      // UTF-8
  std::string description; // UTF-8
};

void setErrorInfo(ErrorInfo info);
void clearErrorInfo();
// Takes the thread's error information and clears it, as the caller's GetErrorInfo does.
[[nodiscard]] std::optional<ErrorInfo> takeErrorInfo();
// Reads it without clearing.
[[nodiscard]] std::optional<ErrorInfo> peekErrorInfo();

} // namespace plu::platform::automation
