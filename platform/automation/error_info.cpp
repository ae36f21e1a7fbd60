// The thread's error information lives here so the module and the loader see one copy.
#include "platform/automation/error_info.h"

namespace plu::platform::automation {
namespace {
thread_local std::optional<ErrorInfo> t_error_info;
}

void setErrorInfo(ErrorInfo info) {
  t_error_info = std::move(info);
}
void clearErrorInfo() {
  t_error_info.reset();
}
std::optional<ErrorInfo> takeErrorInfo() {
  std::optional<ErrorInfo> out = std::move(t_error_info);
  t_error_info.reset();
  return out;
}
std::optional<ErrorInfo> peekErrorInfo() {
  return t_error_info;
}

} // namespace plu::platform::automation
