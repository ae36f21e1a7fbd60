// platform/io/device_names.h -- the DOS device names "COMn" and "LPTn" as Linux device paths.
#pragma once

#include "platform/result.h"

#include <string>
#include <string_view>

namespace plu::platform::io {

// The environment variable naming a folder of links com1, lpt1 ... that stand in for /dev.
inline constexpr const char* kDevicesVariable = "PLU_DEVICES";

// "COMn" -> <PLU_DEVICES>/comn and "LPTn" -> <PLU_DEVICES>/lptn while the variable is set and not
// empty, whether or not the folder exists; else /dev/ttyS(n-1) and /dev/lp(n-1). The prefix is
// taken without regard to case, as the system does; only digits may follow it, and n is at least
// 1. Anything else fails with EINVAL. The path need not exist.
[[nodiscard]] Result<std::string> resolveDeviceName(std::string_view name);

// A name without "/" that starts as a DOS device name is resolved as above; any other text is a
// path, kept as it is. An empty text fails with ENOENT.
[[nodiscard]] Result<std::string> resolveDevicePath(std::string_view name_or_path);

} // namespace plu::platform::io
