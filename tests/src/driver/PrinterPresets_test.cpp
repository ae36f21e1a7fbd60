// The preset table and the code-text format.
#include "src/driver/PrinterPresets.h"

#include <gtest/gtest.h>

#include <string>

namespace plu {
namespace {

// Pins the order and some values of the preset table, the lookup of a preset by Id, and the
// decoding of code text such as 27+64 into bytes. The last test joins the two sides by running the
// code texts of each preset through the decoder. The tests share no state.
TEST(PrinterPresets, NineteenRowsInTableOrder) {
  const auto presets = PrinterPresets();
  ASSERT_EQ(presets.size(), 19u);
  // Id 10 stands between 5 and 6, so in rows 6 to 10 the row and the Id differ: row 10 holds Id 9.
  // An Id must not be used as an index.
  const int32_t ids[] = {0, 1, 2, 3, 4, 5, 10, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18};
  for (std::size_t row = 0; row < presets.size(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(presets[row].Id, ids[row]);
  }
  EXPECT_EQ(presets[0].Name, "Ручная установка");
  EXPECT_TRUE(presets[0].Beep.empty());
  EXPECT_EQ(presets[6].Name, "Star SCP700 (подкладная печать)");
  EXPECT_EQ(presets[10].Speaker, "29+07+01+20+01");
  EXPECT_EQ(presets[18].Value4, 257);
}

TEST(PrinterPresets, FoundByIdNeverRowZero) {
  struct Case {
    int32_t id;
    const char* name; // nullptr: none
  } const cases[] = {
      {0, nullptr},           {1, "Axiohm A794"},
      {6, "Epson TM U210PD"}, {10, "Star SCP700 (подкладная печать)"},
      {18, "Штрих-700"},      {19, nullptr},
      {-1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Id 0 gives null just like 19 and -1, although the table has a row for it, the manual
    // setting.
    const TPrSetting* preset = FindPrinterPreset(c.id);
    if (!c.name) {
      EXPECT_EQ(preset, nullptr);
    } else {
      ASSERT_NE(preset, nullptr);
      EXPECT_EQ(preset->Name, c.name);
    }
  }
}

TEST(DecodeEscString, NumbersToBytes) {
  // Plus, comma, semicolon, minus and space all separate, and a run of them counts as one, so 0-50
  // is the two numbers 0 and 50. Of 300 the low 8 bits remain: 300 - 256 = 44.
  struct Case {
    const char* text;
    EscCode code;
  } const cases[] = {
      {"27+64", {27, 64}},
      {"29+07+01+20+01", {29, 7, 1, 20, 1}},
      {"", {}},
      {"27 , 112;0-50++50", {27, 112, 0, 50, 50}},
      {"  +27+ ", {27}},
      {"27+300", {27, 44}}, // low 8 bits
      {"256", {0}},
      {"27+x+64", {}}, // one word that is no number spoils all
      {"27+99999999999", {}},
      {"$1B+64", {}}, // decimal only
      {"0x1B", {}},
      {"27+$70+0", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DecodeEscString(c.text), c.code);
  }
}

TEST(DecodeEscString, EveryPresetCodeDecodes) {
  for (const TPrSetting& p : PrinterPresets()) {
    SCOPED_TRACE(std::string(p.Name));
    for (std::string_view code : {p.Init, p.Language, p.Feed, p.Cut, p.Beep, p.Speaker}) {
      // The decoder answers an empty code both for empty text and for text it cannot read, so an
      // empty result is right only where the preset text is empty.
      EXPECT_EQ(DecodeEscString(code).empty(), code.empty()) << code;
    }
  }
}

} // namespace
} // namespace plu
