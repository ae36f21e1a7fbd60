// Case rules and character counts of UTF-8 text.
#include <gtest/gtest.h>

#include "platform/text/case.h"
#include "platform/text/utf.h"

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

} // namespace
} // namespace plu::platform::text
