// Case rules and character counts of UTF-8 text.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/automation/bstr.h"
#include "platform/text/case.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"
#include "support/ill_formed_utf8.h"

namespace plu::platform::text {
namespace {

TEST(CaseFolding, EqualityWithoutRegardToCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } const cases[] = {
      {"привет", "ПРИВЕТ", true},
      {"Ёлка", "ёЛКА", true},
      {"Печать,Print", "ПЕЧАТЬ,print", true},
      {"Straße", "STRASSE", true}, // full folding, not letter by letter
      {"Х", "X", false},           // Cyrillic Kha against Latin X
      {"х", "x", false},
      {"е", "ё", false},
      {"abc", "abd", false},
      {"", "", true},
      // Letter by letter until a letter whose full folding is longer decides for the whole text.
      {"STRASSE", "Straße", true},
      {"ß", "ss", true},
      {"ßx", "ss", false},
      {"ab", "abc", false},
      {"ﬁle", "FILE", true},
      {"ǅ", "ǆ", true},
      {"ab\xff", "AB\xff", true}, // ill-formed bytes fold like the replacement character
      {"ab\xff", "ab\xfe", true},
      {"ab\xff", "abc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(equalsNoCase(c.a, c.b), c.equal);
    EXPECT_EQ(compareNoCase(c.a, c.b) == 0, c.equal);
  }
}

TEST(CaseFolding, ThreeWayOrderIsRussianAlphabetical) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } const cases[] = {
      {"а", "Б", -1},    {"Б", "а", 1},      {"ЁЖ", "ёж", 0},
      {"ё", "ж", -1}, // code point order would put ё after я
      {"Ёж", "ель", -1}, {"abc", "ABD", -1}, {"", "a", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(compareNoCase(c.a, c.b), c.expected);
    EXPECT_EQ(compareNoCase(c.b, c.a), -c.expected);
  }
}

TEST(CaseMapping, UpperLowerAndAsciiOnly) {
  EXPECT_EQ(toUpper("привет ёж, abc"), "ПРИВЕТ ЁЖ, ABC");
  EXPECT_EQ(toLower("ПРИВЕТ ЁЖ, ABC"), "привет ёж, abc");
  EXPECT_EQ(asciiUpper("abc привет xyz"), "ABC привет XYZ");
  EXPECT_EQ(asciiLower("ABC ПРИВЕТ"), "abc ПРИВЕТ");
  EXPECT_TRUE(asciiEqualsNoCase("SwitchOn", "SWITCHON"));
  EXPECT_FALSE(asciiEqualsNoCase("Ё", "ё"));
  EXPECT_FALSE(asciiEqualsNoCase("ab", "abc"));
}

TEST(Utf8, CountsAndCutsByCharacter) {
  EXPECT_EQ(utf8Length("Привет"), 6u);
  EXPECT_EQ(utf8Length("a\xFF"
                       "b"),
            3u); // a malformed byte is one character
  EXPECT_EQ(utf8Substr("Привет", 1, 3), "рив");
  EXPECT_EQ(utf8Substr("Привет", 4), "ет");
  EXPECT_EQ(utf8Substr("Привет", 9, 2), "");
  EXPECT_EQ(utf16ToUtf8(utf8ToUtf16("Ёж №5")), "Ёж №5");
}

// Counting, cutting, converting and code pages read a text as the same characters.
TEST(Utf8, IllFormedTextIsTheSameTextOnEveryPath) {
  for (const auto& c : test::kIllFormedUtf8) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utf8ToUtf16(c.bytes), c.utf16);
    EXPECT_EQ(automation::bstrView(automation::Bstr(c.bytes).get()), c.utf16);
    const std::string valid = utf16ToUtf8(c.utf16);
    EXPECT_EQ(validUtf8(c.bytes), valid);
    const size_t chars = static_cast<size_t>(std::count_if(
        c.utf16.begin(), c.utf16.end(), [](char16_t u) { return u < 0xDC00 || u > 0xDFFF; }));
    EXPECT_EQ(utf8Length(c.bytes), chars);
    std::string by_character;
    for (size_t i = 0; i < chars; ++i)
      by_character += validUtf8(utf8Substr(c.bytes, i, 1));
    EXPECT_EQ(by_character, valid);
    EXPECT_EQ(utf8Prefix(c.bytes, c.bytes.size()), c.bytes);
    EXPECT_EQ(utf8ToAnsi(std::string(c.bytes)).size(), chars);
  }
  // A lone surrogate of UTF-16 is one U+FFFD too.
  EXPECT_EQ(utf16ToUtf8(u"a\xD800"
                        u"b\xDC00"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // A cut keeps whole characters, an ill-formed one among them.
  EXPECT_EQ(utf8Prefix("\xD0\x96\xD0\x96", 3), "\xD0\x96");
  EXPECT_EQ(utf8Prefix("a\x80\x80", 2), "a\x80");
}

} // namespace
} // namespace plu::platform::text
