// UTF-8 texts with ill-formed parts and the UTF-16 text each must convert to: every maximal
// ill-formed part is one U+FFFD, whichever path converts or counts the text.
#pragma once

#include <string>
#include <string_view>

namespace plu::test {

struct Utf8Case {
  const char* what;
  std::string_view bytes;
  std::u16string_view utf16;
};

inline constexpr Utf8Case kIllFormedUtf8[] = {
    {"overlong three-byte zero", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"surrogate encoded", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"sequence cut at the end", "ab\xE2\x82", u"ab\uFFFD"},
    {"sequence cut before a letter", "\xF0\x9F\x98x", u"\uFFFDx"},
    {"overlong two-byte slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"lone lead at the end", "\xD0\x96\xD0", u"\u0416\uFFFD"},
    {"stray continuation", "a\x80z", u"a\uFFFDz"},
    {"bytes never in UTF-8", "\xFF\xFE", u"\uFFFD\uFFFD"},
    {"well-formed beside them", "\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD",
     u"\u20AC\U0001F600\uFFFD"},
};

} // namespace plu::test
