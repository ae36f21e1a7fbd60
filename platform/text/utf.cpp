// Character counting over UTF-8 without decoding the whole text.
#include "platform/text/utf.h"

#include <unicode/utf8.h>

namespace plu::platform::text {

namespace {

// Byte offset of the character `n` characters after `from` (or the end).
size_t advance(std::string_view s, size_t from, size_t n) {
  int32_t i = static_cast<int32_t>(from);
  const auto length = static_cast<int32_t>(s.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  for (; n > 0 && i < length; --n) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    (void)c;
  }
  return static_cast<size_t>(i);
}

} // namespace

size_t utf8Length(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count)
    i = advance(s, i, 1);
  return count;
}

std::string utf8Substr(std::string_view s, size_t first, size_t count) {
  const size_t begin = advance(s, 0, first);
  const size_t end = advance(s, begin, count);
  return std::string(s.substr(begin, end - begin));
}

} // namespace plu::platform::text
