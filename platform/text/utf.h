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

// Number of characters; each ill-formed part counts as one, as it converts to one U+FFFD.
[[nodiscard]] size_t utf8Length(std::string_view s);
// Up to `count` characters from character `first` (both counted in code points).
[[nodiscard]] std::string utf8Substr(std::string_view s, size_t first,
                                     size_t count = std::string_view::npos);
// The longest start of the text that ends with a whole character and holds at most max_bytes.
[[nodiscard]] std::string_view utf8Prefix(std::string_view s, size_t max_bytes);
// Valid UTF-8 as it stands; each ill-formed part of other text becomes one U+FFFD.
[[nodiscard]] std::string validUtf8(std::string_view s);

} // namespace plu::platform::text
