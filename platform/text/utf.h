// UTF-8 <-> UTF-16 and character counts of UTF-8 text: limits of "N characters" count
// characters, not bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/automation/bstr.h"

namespace plu::platform::text {

using automation::utf16ToUtf8;
using automation::utf8ToUtf16;

// Number of code points; a malformed byte counts as one character.
[[nodiscard]] size_t utf8Length(std::string_view s);
// Up to `count` characters from character `first` (both counted in code points).
[[nodiscard]] std::string utf8Substr(std::string_view s, size_t first,
                                     size_t count = std::string_view::npos);

} // namespace plu::platform::text
