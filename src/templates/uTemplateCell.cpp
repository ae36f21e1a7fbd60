// Cell rendering and value formatting for the template layout.
#include "src/templates/uTemplateCell.h"

#include <algorithm>
#include <exception>

#include "platform/automation/variant.h"
#include "platform/text/case.h"
#include "platform/text/codepage.h"
#include "platform/text/convert.h"
#include "platform/text/datetime.h"
#include "platform/text/format_settings.h"
#include "platform/text/variant_convert.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvErrors.h"
#include "src/base/kvUtils.h"

namespace plu {
namespace {

// Lays a column's text out as one flat block of characters, and turns a document value into a
// field's text. RenderCell reduces the text by placement mode, slices it into rows through PadLine
// and adds blank rows for the vertical alignment; the block holds no line breaks, so row r starts
// at r * width. FormatValue makes plain text first and then lets the number or date step replace
// it, with the options read through FormatEntry.
std::u16string spaces(int64_t count) {
  return count > 0 ? std::u16string(static_cast<size_t>(count), u' ') : std::u16string();
}

int64_t length(std::u16string_view s) {
  return static_cast<int64_t>(s.size());
}

} // namespace

std::u16string PadLine(std::u16string_view chunk, int64_t width, int32_t horizontal_align) {
  if (width <= 0) return {};
  const auto w = static_cast<size_t>(width);
  std::u16string line;
  if (horizontal_align == static_cast<int32_t>(HorizontalAlignment::Right)) {
    // The cut must come before the padding is counted, or a long chunk would come out wider than
    // the column. "abc" in a width of 5 gives two spaces and then the text.
    chunk = chunk.substr(0, w);
    line = spaces(width - length(chunk));
    line += chunk;
    return line;
  }
  // Only the left half is added here, rounded down; the resize below fills the right side, so an
  // odd blank goes there. "ab" in a width of 5 gets one space before and two after.
  if (horizontal_align == static_cast<int32_t>(HorizontalAlignment::Centre))
    line = spaces((width - length(chunk)) / 2);
  line += chunk;
  line.resize(w, u' ');
  return line;
}

std::u16string CutToWidth(std::u16string_view text, int64_t n, int32_t horizontal_align) {
  if (length(text) <= n) return std::u16string(text);
  if (n <= 0) return {};
  const auto count = static_cast<size_t>(n);
  if (horizontal_align == static_cast<int32_t>(HorizontalAlignment::Right))
    return std::u16string(text.substr(text.size() - count));
  // With an odd excess the end loses one character more: five characters cut to two drop one in
  // front and two behind.
  if (horizontal_align == static_cast<int32_t>(HorizontalAlignment::Centre))
    return std::u16string(text.substr((text.size() - count) / 2, count));
  return std::u16string(text.substr(0, count));
}

std::u16string RenderCell(std::u16string_view text, int64_t width, int64_t rows,
                          int32_t horizontal_align, int32_t vertical_align,
                          int32_t text_placement) {
  if (width <= 0) return {};
  // Tested by division because the product on the next line could overflow; it has to stay ahead
  // of that line.
  if (rows > 0 && width > kMaxCellChars / rows) RaiseError(kErrorBadParameterValue, {});
  const int64_t cell_chars = rows > 0 ? width * rows : 0;

  // Cut and Mark leave at most one row of text, so further rows stay blank. Wrapped text is
  // limited to the whole cell, and the alignment picks the side that is lost: right-aligned text
  // loses its beginning.
  std::u16string source;
  if (text_placement == static_cast<int32_t>(TextPlacementMode::Cut))
    source = CutToWidth(text, width, horizontal_align);
  else if (text_placement == static_cast<int32_t>(TextPlacementMode::Mark))
    source = length(text) <= width ? std::u16string(text)
                                   : std::u16string(static_cast<size_t>(width), u'#');
  else
    source = CutToWidth(text, cell_chars, horizontal_align);

  std::u16string body;
  const std::u16string_view src(source);
  for (int64_t i = 0; i < rows; ++i) {
    const auto first = static_cast<size_t>(i * width);
    if (first >= src.size()) break;
    body += PadLine(src.substr(first, static_cast<size_t>(width)), width, horizontal_align);
  }

  // The division is exact, since PadLine returns full rows only.
  const int64_t blank = (width * std::max<int64_t>(rows, 0) - length(body)) / width;
  if (vertical_align == static_cast<int32_t>(VerticalAlignment::Bottom))
    return spaces(blank * width) + body;
  if (vertical_align == static_cast<int32_t>(VerticalAlignment::Middle)) {
    // Whole rows are halved, not characters, so the text still starts at a row boundary. Of three
    // blank rows one goes above, and the resize adds the other two below.
    std::u16string cell = spaces(blank / 2 * width) + body;
    cell.resize(static_cast<size_t>(cell_chars), u' ');
    return cell;
  }
  return body + spaces(blank * width);
}

std::string TranslateChars(std::string_view s, std::string_view from, std::string_view to) {
  std::string out(s);
  const size_t pairs = std::min(from.size(), to.size());
  // The inner loop goes on after a match, so a later pair can change a byte again: from "ab" to
  // "bc" turns "a" into "c".
  for (char& c : out)
    for (size_t j = 0; j < pairs; ++j)
      if (c == from[j]) c = to[j];
  return out;
}

namespace {

// The two strings are paired by position and must stay the same length and order. Case matters:
// "М" becomes "M", but "м" becomes "n".
constexpr std::string_view kRussianPatternLetters = "дМкгчЧмс";
constexpr std::string_view kPatternLetters = "dMqyhHns";

// The number entries: the alternative key counts only where the first gives -1.
int32_t intEntry(std::string_view format, std::string_view key, std::string_view alternative) {
  const int32_t value = platform::text::strToIntDef(FormatEntry(format, key).value_or(""), -1);
  if (value != -1) return value;
  return platform::text::strToIntDef(FormatEntry(format, alternative).value_or(""), -1);
}

std::string textEntry(std::string_view format, std::string_view key, std::string_view alternative) {
  std::string value = FormatEntry(format, key).value_or("");
  if (value.empty()) value = FormatEntry(format, alternative).value_or("");
  return value;
}

void formatNumber(double number, std::string_view format, std::string& result) {
  const int32_t digits = intEntry(format, "ND", "ЧЦ");
  const int32_t decimals = intEntry(format, "NFD", "ЧДЦ");
  // One entry is enough, and the absent one counts as 0: ND=8 alone asks for eight digits and no
  // decimals.
  if (digits >= 0 || decimals >= 0) {
    auto fixed = platform::text::formatFixed(number, std::max(decimals, 0), std::max(digits, 0));
    if (!fixed) return;
    result = std::move(fixed).value();
  }
  const std::string separator = textEntry(format, "NDS", "ЧРД");
  if (!separator.empty())
    result = ReplaceAll(result, platform::text::moduleFormatSettings().decimalSeparator, separator,
                        true);
}

void formatDate(double date, std::string_view format, std::string& result) {
  const std::string pattern = textEntry(format, "DF", "ДФ");
  if (pattern.empty()) return;
  using platform::text::ansiToUtf8;
  using platform::text::utf8ToAnsi;
  // TranslateChars works on bytes, so letters and pattern are both taken to the ANSI code page; in
  // UTF-8 a Cyrillic letter is two bytes and the pairs would not line up. "дд.ММ.гггг" becomes
  // "dd.MM.yyyy" where the code page holds these letters.
  static const std::string from = utf8ToAnsi(kRussianPatternLetters);
  const std::string latin = ansiToUtf8(TranslateChars(utf8ToAnsi(pattern), from, kPatternLetters));
  auto text = platform::text::formatDateTime(latin, date);
  if (text) result = std::move(text).value();
}

} // namespace

std::optional<std::string> FormatEntry(std::string_view format, std::string_view name) {
  size_t start = 0;
  while (start <= format.size()) {
    size_t end = format.find(';', start);
    if (end == std::string_view::npos) end = format.size();
    const std::string_view entry = format.substr(start, end - start);
    // Only the first equals sign splits the entry, so a value may contain more of them: "NDS=="
    // gives "=".
    const size_t equals = entry.find('=');
    if (equals != std::string_view::npos &&
        platform::text::equalsNoCase(entry.substr(0, equals), name))
      return std::string(entry.substr(equals + 1));
    start = end + 1;
  }
  return std::nullopt;
}

std::string FormatValue(const VARIANT& value, int32_t type, std::string_view format) {
  std::string result;
  try {
    platform::automation::Variant plain(value);
    double date = 0;
    // A date field is converted before any text is made, so a date that arrives as a string is
    // also printed from a real date value. A value that is no date gives an empty text.
    if (type == kFieldTypeDate) {
      auto converted = platform::text::varToDate(value);
      if (!converted) return result;
      date = *converted;
      plain = platform::automation::Variant::fromDate(date);
    }
    auto text = platform::text::varToText(plain);
    if (!text) return result;
    result = std::move(text).value();
    if (format.empty()) return result;
    if (type == kFieldTypeNumber) {
      if (auto number = platform::text::varToDouble(plain)) formatNumber(*number, format, result);
    } else if (type == kFieldTypeDate) {
      formatDate(date, format, result);
    }
  } catch (const std::exception&) {
    // The text reached so far stands.
  }
  return result;
}

} // namespace plu
