// CP1251 and CP866 through ICU's tables.
#include <gtest/gtest.h>

#include "platform/text/codepage.h"

namespace plu::platform::text {
namespace {

TEST(CodePages, RussianLettersAndUnmappable) {
  struct Case {
    const char* utf8;
    std::string ansi;
    std::string oem;
  } const cases[] = {
      {"АЯая", "\xC0\xDF\xE0\xFF", "\x80\x9F\xA0\xEF"},
      {"Ёё", "\xA8\xB8", "\xF0\xF1"},
      {"пр", "\xEF\xF0", "\xAF\xE0"},
      {"№1 Abc",
       "\xB9"
       "1 Abc",
       "\xFC"
       "1 Abc"},
      {"€", "\x88", "?"},  // only CP1251 has the euro
      {"中x", "?x", "?x"}, // outside both pages
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(encode(c.utf8, CodePage::Ansi), c.ansi);
    EXPECT_EQ(encode(c.utf8, CodePage::Oem), c.oem);
    // A question mark in the OEM column means a character was lost, so the row cannot be decoded
    // back. This also leaves out the euro row, although its ANSI byte is a real mapping.
    if (c.oem.find('?') == std::string::npos) {
      EXPECT_EQ(decode(c.ansi, CodePage::Ansi), c.utf8);
      EXPECT_EQ(decode(c.oem, CodePage::Oem), c.utf8);
    }
  }
  EXPECT_EQ(encodeBytes("Яx", CodePage::Ansi), (std::vector<uint8_t>{0xDF, 'x'}));
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(encode("a\xFF"
                   "b",
                   CodePage::Ansi),
            "a?b"); // malformed UTF-8
}

TEST(CodePages, EveryByteRoundTrips) {
  std::vector<uint8_t> all(256);
  for (int b = 0; b < 256; ++b)
    all[static_cast<size_t>(b)] = static_cast<uint8_t>(b);
  for (CodePage page : {CodePage::Ansi, CodePage::Oem}) {
    SCOPED_TRACE(page == CodePage::Ansi ? "ANSI" : "OEM");
    // Decoding all 256 values and encoding them again must give the same bytes, so no two bytes of
    // a page may share a character.
    const std::string text = decode(std::span<const uint8_t>(all), page);
    EXPECT_EQ(encodeBytes(text, page), all);
  }
  // Byte 0x98 becomes the control character of the same number, which lets the full round trip
  // above hold.
  EXPECT_EQ(ansiToUtf8("\x98"), "\u0098"); // the one unassigned CP1251 byte survives
  EXPECT_EQ(utf8ToAnsi("\u0098"), "\x98");
}

} // namespace
} // namespace plu::platform::text
