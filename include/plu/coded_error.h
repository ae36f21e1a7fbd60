// The part of the module's coded exception that a caller of the raw call entry may read: the
// raw entry lets exceptions pass, and the loader sees no module header but this one.
#pragma once

#include <cstdint>

namespace plu {

class CodedError {
public:
  virtual ~CodedError() = default;
  [[nodiscard]] virtual int32_t FrameworkCode() const noexcept = 0;
};

} // namespace plu
