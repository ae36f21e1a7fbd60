// The printer preset table and the decoding of code texts.
#include "src/driver/PrinterPresets.h"

#include <algorithm>
#include <array>

#include "platform/text/convert.h"

namespace plu {
namespace {

// Keeps the control codes of known receipt printers as readable text and turns such text into the
// bytes a printer takes. A caller finds a row by its Id through FindPrinterPreset, then passes one
// of its code columns to DecodeEscString. The table is constant and lives as long as the program,
// so the span and row pointers handed out stay valid. An empty column decodes to an empty code.
constexpr std::array<TPrSetting, 19> kPresets{{
    {0, "Ручная установка", "", "", "", "", "", "", 40, 0, 0, 1},
    {1, "Axiohm A794", "27+64", "27+82+7", "", "29+86+48", "27+112+0+50+50+27+112+1+50+50", "", 44,
     5, 0, 1},
    {2, "Star SP298", "27+64+27+77+27+122+31", "", "27+12+51", "", "7+25", "", 42, 0, 55, 1},
    {3, "Star SP500, SP2000", "27+64+27+77+27+48", "27+29+116+10", "", "27+100+51", "7+25", "", 42,
     5, 0, 1},
    {4, "Star TSP600", "27+64+27+77+27+48", "27+29+116+10", "", "27+100+51", "7+25", "", 48, 0, 0,
     1},
    {5, "Star SCP700 (чековая лента)", "27+64+27+77+27+122+49+27+43+65+48", "", "", "27+100+48",
     "7+25", "", 40, 5, 0, 0},
    {10, "Star SCP700 (подкладная печать)", "27+64+27+77+27+122+49+27+43+65+51", "", "27+12+03", "",
     "7+25", "", 40, 0, 0, 0},
    {6, "Epson TM U210PD", "27+64", "27+116+17", "", "", "16+20+1+0+2+16+20+1+1+2", "", 40, 5, 0,
     1},
    {7, "Samsung SRP270", "27+64", "", "", "29+86+1", "27+112+0+50+50+27+112+1+50+50", "", 40, 7, 0,
     1},
    {8, "Samsung SRP350", "27+64", "", "", "29+86+1", "27+112+0+50+50+27+112+1+50+50", "", 42, 5, 0,
     1},
    {9, "Advanpos WP-T800", "27+64", "27+116+17", "", "29+86+1",
     "27+112+0+50+50+0+27+112+1+50+50+0", "29+07+01+20+01", 40, 3, 0, 1},
    {11, "Samsung BIXOLON STP131", "27+64", "", "", "27+105", "27+112+0+50+50+27+112+1+50+50", "",
     42, 3, 0, 1},
    {12, "Samsung BIXOLON SRP103", "27+64", "", "", "", "27+112+0+50+50+27+112+1+50+50", "", 32, 3,
     0, 1},
    {13, "Samsung BIXOLON SRP275", "27+64", "", "", "27+105", "27+112+0+50+50+27+112+1+50+50", "",
     40, 5, 0, 1},
    {14, "Star TSP100 (ESC/POS)", "27+64", "27+29+116+10", "13+10", "29+86+1", "7+25", "", 42, 3, 0,
     1},
    {15, "Star TSP650", "27+64", "27+29+116+10", "13+10", "27+100+51",
     "27+64+7+27+64+0+27+64+26+27+64+0", "", 48, 0, 0, 1},
    {16, "LUKHAN LK-TXXX", "27+64+0", "27+116+17+0", "", "29+86+66+0",
     "27+112+0+50+50+0+27+112+1+50+50+0", "30", 42, 0, 0, 1},
    {17, "Posiflex PP-8000", "27+64", "27+116+17+27+82+0", "", "29+86+1",
     "27+112+0+50+50+0+27+112+1+50+50+0", "", 42, 0, 0, 1},
    {18, "Штрих-700", "27+64+27+80", "", "", "12", "27+40+55+51", "", 48, 6, 0, 257},
}};

} // namespace

std::span<const TPrSetting> PrinterPresets() {
  return kPresets;
}

const TPrSetting* FindPrinterPreset(int32_t id) {
  // The search starts at row 1, so id 0 gives null. Ids must be compared because they differ from
  // positions: Id 10 is in row 6 and Id 6 in row 7.
  for (std::size_t row = 1; row < kPresets.size(); ++row) {
    if (kPresets[row].Id == id) return &kPresets[row];
  }
  return nullptr;
}

EscCode DecodeEscString(std::string_view text) {
  constexpr std::string_view kSeparators = " +,-;";
  EscCode code;
  // One pass over the text: a long code must not cost a rescan per word.
  size_t pos = 0;
  // Runs of separators count as one, so "27++64" adds no zero byte. The minus is a separator too:
  // "-5" yields 5.
  while ((pos = text.find_first_not_of(kSeparators, pos)) != std::string_view::npos) {
    // The last word has no separator after it; min turns npos into the text's length.
    const size_t end = std::min(text.find_first_of(kSeparators, pos), text.size());
    const auto value = platform::text::tryDecimalStrToInt(text.substr(pos, end - pos));
    // One bad word drops the bytes already collected, so part of a code is not returned. The
    // caller cannot tell this from an empty text.
    if (!value) return {};
    // "27+64" gives the bytes 1B 40 in hex. A larger number keeps its low byte: 300 gives 44.
    code.push_back(static_cast<uint8_t>(static_cast<uint32_t>(*value) & 0xFF));
    pos = end;
  }
  return code;
}

} // namespace plu
