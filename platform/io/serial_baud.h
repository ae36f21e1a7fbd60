// platform/io/serial_baud.h -- line speeds through termios2, kept apart because the kernel's
// termios header cannot share a file with the C library's.
#pragma once

#include "platform/result.h"

#include <cstdint>

namespace plu::platform::io::detail {

// Any rate: the kernel's own constant where it has one, else BOTHER with the exact value.
[[nodiscard]] Result<void> setLineSpeed(int fd, std::uint32_t baud);
[[nodiscard]] Result<std::uint32_t> lineSpeed(int fd);
[[nodiscard]] bool isKernelRate(std::uint32_t baud);

} // namespace plu::platform::io::detail
