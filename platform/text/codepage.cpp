// Code page tables built once from ICU's converters: 0x00-0x7F are ASCII in both pages, the upper
// half comes from ICU.
#include "platform/text/codepage.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include "platform/automation/bstr.h"

namespace plu::platform::text {

namespace {

// Converts text between UTF-8 and two single-byte code pages by table lookup. buildTable() fills
// both directions of a page at once, an array indexed by byte and a map keyed by code point.
// table() builds both pages on first use and keeps them, and encodeTo() and decodeFrom() walk
// their input against the one asked for.
struct Table {
  std::array<char32_t, 256> to_unicode{};
  std::unordered_map<char32_t, uint8_t> from_unicode;
};

Table buildTable(const char* icu_name) {
  Table t;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(icu_name, &status), ucnv_close);
  for (unsigned b = 0; b < 256; ++b) {
    char32_t cp = b;
    if (b >= 0x80 && conv) {
      const char in = static_cast<char>(b);
      UChar out[4];
      UErrorCode err = U_ZERO_ERROR;
      ucnv_reset(conv.get());
      // With the stop callback an unassigned byte is an error, where ICU's default would yield
      // U+FFFD. After an error, or when the converter did not open, the byte keeps its own value
      // as code point.
      ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
      const int32_t n = ucnv_toUChars(conv.get(), out, 4, &in, 1, &err);
      if (U_SUCCESS(err) && n == 1) cp = out[0];
    }
    t.to_unicode[b] = cp;
    t.from_unicode.emplace(cp, static_cast<uint8_t>(b));
  }
  return t;
}

const Table& table(CodePage page) {
  static const Table ansi = buildTable("windows-1251");
  static const Table oem = buildTable("ibm-866");
  return page == CodePage::Ansi ? ansi : oem;
}

template <class Out> Out encodeTo(std::string_view utf8, CodePage page) {
  const Table& t = table(page);
  Out out;
  out.reserve(utf8.size());
  // An ill-formed part is one U+FFFD, which neither page holds: one "?".
  for (size_t at = 0; at < utf8.size();) {
    const auto it = t.from_unicode.find(automation::utf8Next(utf8, at));
    out.push_back(
        static_cast<typename Out::value_type>(it == t.from_unicode.end() ? '?' : it->second));
  }
  return out;
}

std::string decodeFrom(const uint8_t* bytes, size_t size, CodePage page) {
  const Table& t = table(page);
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    char buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, t.to_unicode[bytes[i]]);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

} // namespace

std::string encode(std::string_view utf8, CodePage page) {
  return encodeTo<std::string>(utf8, page);
}

std::vector<uint8_t> encodeBytes(std::string_view utf8, CodePage page) {
  return encodeTo<std::vector<uint8_t>>(utf8, page);
}

std::string decode(std::string_view bytes, CodePage page) {
  // The cast to uint8_t matters: where char is signed, bytes from 0x80 up would index the table
  // with a negative number.
  return decodeFrom(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), page);
}

std::string decode(std::span<const uint8_t> bytes, CodePage page) {
  return decodeFrom(bytes.data(), bytes.size(), page);
}

} // namespace plu::platform::text
