// Cell blocks and value formatting as the layout uses them.
#include "src/templates/uTemplateCell.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/automation/bstr.h"
#include "platform/text/datetime.h"
#include "src/base/kvErrors.h"
#include "template_values.h"

namespace plu {
namespace {

using test::Number;
using test::Text;
using test::Variant;

// Expected cells are written with "." for a space.
std::string shown(const std::u16string& cell) {
  std::string s = platform::automation::utf16ToUtf8(cell);
  // The byte of a space never occurs inside a multi-byte UTF-8 character, so replacing it after
  // the conversion leaves Cyrillic text whole.
  std::replace(s.begin(), s.end(), ' ', '.');
  return s;
}

// The result is one flat string of width times rows characters, its rows joined without line
// breaks. "ABCDEFG" at 3 by 4 with vertical 1 needs 3 rows, so a blank row comes first and two
// blanks fill the last one. Sizes count characters, not bytes, and a width or row count of zero or
// less gives an empty cell.
TEST(RenderCell, WrapCutMarkAndAlign) {
  struct Case {
    const char16_t* text;
    int64_t width, rows;
    // Horizontal: 0 left, 1 right, 2 centre, where an odd spare blank goes to the right. Vertical:
    // 0 top, 1 bottom, 2 middle. Placement: 0 wraps, 1 cuts to one row, 2 fills the row with "#"
    // when the text does not fit. The horizontal alignment also decides which part of a too long
    // text survives: centring 10 characters in 8 places drops one at each end.
    int32_t horizontal, vertical, placement;
    const char* cell;
  } const cases[] = {
      {u"ABCDEFG", 3, 3, 0, 0, 0, "ABCDEFG.."},
      {u"ABCDEFG", 3, 4, 0, 1, 0, "...ABCDEFG.."},
      {u"ABCDEFGHIJ", 3, 2, 1, 0, 0, "EFGHIJ"},   // right keeps the end
      {u"ABCDEFGHIJ", 4, 2, 2, 0, 0, "BCDEFGHI"}, // centre keeps the middle
      {u"ABCDEFGHIJ", 4, 1, 2, 0, 1, "DEFG"},
      {u"ABCDEFGHIJ", 4, 3, 0, 0, 1, "ABCD........"}, // cut: one row only
      {u"12345", 4, 1, 0, 0, 2, "####"},
      {u"12345", 5, 1, 0, 0, 2, "12345"},
      {u"AB", 5, 1, 2, 0, 0, ".AB.."},
      {u"AB", 5, 1, 1, 0, 0, "...AB"},
      {u"AB", 5, 1, 7, 0, 0, "AB..."}, // unknown alignment acts as left
      {u"ABCDEFGHI", 2, 5, 0, 0, 0, "ABCDEFGHI."},
      {u"AB", 2, 5, 0, 0, 0, "AB........"},
      {u"AB", 2, 5, 0, 2, 0, "....AB...."},
      {u"ABCDE", 2, 3, 0, 0, 9, "ABCDE."}, // unknown placement wraps
      {u"Итого", 3, 2, 0, 0, 0, "Итого."},
      {u"AB", 0, 3, 0, 0, 0, ""},
      {u"AB", -2, 3, 0, 1, 0, ""},
      {u"AB", 3, 0, 0, 2, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::automation::utf16ToUtf8(c.text) + " w" + std::to_string(c.width) + " r" +
                 std::to_string(c.rows));
    EXPECT_EQ(shown(RenderCell(c.text, c.width, c.rows, c.horizontal, c.vertical, c.placement)),
              c.cell);
  }
}

TEST(RenderCell, BlockBeyondTheCapFails) {
  try {
    (void)RenderCell(u"x", kMaxCellChars, 2, 0, 0, 0);
    FAIL() << "no error";
  } catch (const EKvException& e) {
    EXPECT_EQ(e.Code, 20048);
  }
  // The limit applies to width times rows and is inclusive: one row of the full cap passes, two
  // rows fail above.
  EXPECT_EQ(RenderCell(u"x", kMaxCellChars, 1, 0, 0, 1).size(), static_cast<size_t>(kMaxCellChars));
}

// Entries are separated by ";" and split at their first "=", so a value may itself contain "=". An
// entry without "=" has no value, and a blank before "=" belongs to the name, which then no longer
// matches.
TEST(FormatEntry, NamesWithoutCaseUntrimmedFirstWins) {
  EXPECT_EQ(FormatEntry("ND=10;NFD=2", "NFD"), "2");
  EXPECT_EQ(FormatEntry("nd=3", "ND"), "3");
  EXPECT_EQ(FormatEntry("чдц=4", "ЧДЦ"), "4");
  EXPECT_EQ(FormatEntry("ND =3", "ND"), std::nullopt);
  EXPECT_EQ(FormatEntry("ND=3;ND=5", "ND"), "3");
  EXPECT_EQ(FormatEntry("DF=a=b", "DF"), "a=b");
  EXPECT_EQ(FormatEntry("ND;NFD=1", "ND"), std::nullopt);
}

TEST(FormatValue, NumbersDatesAndText) {
  // Day 5, month 3, hour 9 and minute 7 all differ, so a pattern that mixes up two of them shows
  // in the text.
  const double date = platform::text::encodeDateTime(2024, 3, 5, 9, 7, 0, 0).value();
  struct Case {
    const char* name;
    Variant value;
    // 0 is plain text that ignores the format keys, 1 a number, 2 a date.
    int32_t type;
    // ЧЦ stands in for ND only when ND is -1 or no integer; -5 counts as given, so ЧЦ is then not
    // used. A width without NFD rounds to an integer: 1234.5 with ND=6 gives "  1235". A width
    // beyond the cap is ignored, and the decimals stay.
    const char* format;
    const char* text;
  } const cases[] = {
      {"width and decimals", Number(1234.5), 1, "ND=10;NFD=2", "   1234,50"},
      {"own separator", Number(1234.5), 1, "NFD=2;NDS=.", "1234.50"},
      {"separator unformatted", Number(1234.5), 1, "NDS=.", "1234.5"},
      {"width only", Number(1234.5), 1, "ND=6", "  1235"},
      {"alternative width", Variant::fromI4(7), 1, "ЧЦ=3", "  7"},
      {"alternative after -1", Variant::fromI4(7), 1, "ND=-1;ЧЦ=3", "  7"},
      {"alternative after no integer", Variant::fromI4(7), 1, "ND=x;ЧЦ=3", "  7"},
      {"no alternative after -5", Variant::fromI4(7), 1, "ND=-5;ЧЦ=3", "7"},
      {"small letters", Variant::fromI4(7), 1, "nd=3", "  7"},
      {"name with a blank", Variant::fromI4(7), 1, "ND =3", "7"},
      {"alternative separator", Number(2.25), 1, "NFD=1;ЧРД=-", "2-3"},
      {"halves away from zero", Number(1.005), 1, "NFD=2", "1,01"},
      {"half to integer", Number(2.5), 1, "ND=0", "3"},
      {"width beyond the cap", Number(1234.5), 1, "ND=5000", "1234,5"},
      {"number text", Text("1234,5"), 1, "NFD=2", "1234,50"},
      {"text no number", Text("abc"), 1, "NFD=2", "abc"},
      {"plain sum", Number(0.1 + 0.2), 0, "", "0,3"},
      {"plain with keys", Number(1234.5), 0, "ND=10;NFD=2", "1234,5"},
      {"empty", Variant(), 1, "ND=3", "  0"},
      {"Russian pattern", Variant::fromDate(date), 2, "ДФ=дд.ММ.гггг ЧЧ:мм", "05.03.2024 09:07"},
      {"Latin pattern", Variant::fromDate(date), 2, "DF=dd.mm.yyyy hh:nn", "05.03.2024 09:07"},
      {"names", Variant::fromDate(date), 2, "DF=dddd d mmmm yy", "вторник 5 Март 24"},
      {"alternative pattern", Variant::fromDate(date), 2, "DF=;ДФ=гггг", "2024"},
      {"days as number", Number(date), 2, "DF=dd.MM.yyyy", "05.03.2024"},
      {"date without pattern", Variant::fromDate(date), 2, "", "05.03.2024 09:07:00"},
      {"written date", Text("05.03.2024"), 2, "DF=dd", ""},
      {"text as date", Text("abc"), 2, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatValue(c.value, c.type, c.format), c.text);
  }
}

TEST(TranslateChars, LaterIndicesSeeReplacedCharacters) {
  // Pairs are applied one after another over the whole text: a to b gives "bbcbb", then b to c
  // gives "ccccc". A single pass would give "bccbc".
  EXPECT_EQ(TranslateChars("abcab", "ab", "bc"), "ccccc");
  EXPECT_EQ(TranslateChars("xyz", "", ""), "xyz");
}

} // namespace
} // namespace plu
