// What escaped the raw call entry: the code of the framework's coded exception (20000 for any
// other exception) and the message.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace plu::loader {

struct EscapedException {
  int32_t code = 20000;
  std::string description;
};

// Called inside a catch block: describes the exception being handled.
[[nodiscard]] EscapedException describeCurrentException();

} // namespace plu::loader
