// Character counting over UTF-8 without decoding the whole text. Characters are those of the
// one UTF-8 decoder, so counts and conversions agree on ill-formed text too.
#include "platform/text/utf.h"

namespace plu::platform::text {

namespace {

// Byte offset of the character `n` characters after `from` (or the end).
size_t advance(std::string_view s, size_t from, size_t n) {
  size_t at = from;
  for (; n > 0 && at < s.size(); --n)
    (void)automation::utf8Next(s, at);
  return at;
}

} // namespace

size_t utf8Length(std::string_view s) {
  size_t count = 0;
  for (size_t at = 0; at < s.size(); ++count)
    (void)automation::utf8Next(s, at);
  return count;
}

std::string utf8Substr(std::string_view s, size_t first, size_t count) {
  const size_t begin = advance(s, 0, first);
  const size_t end = advance(s, begin, count);
  return std::string(s.substr(begin, end - begin));
}

std::string_view utf8Prefix(std::string_view s, size_t max_bytes) {
  size_t end = 0;
  for (size_t at = 0; at < s.size();) {
    (void)automation::utf8Next(s, at);
    if (at > max_bytes) break;
    end = at;
  }
  return s.substr(0, end);
}

std::string validUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t at = 0; at < s.size();) {
    const size_t start = at;
    // A U+FFFD of the text itself is written the same way.
    if (automation::utf8Next(s, at) == 0xFFFD)
      out.append("\xEF\xBF\xBD");
    else
      out.append(s.substr(start, at - start));
  }
  return out;
}

} // namespace plu::platform::text
