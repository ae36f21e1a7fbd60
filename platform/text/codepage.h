// The two 8-bit code pages of the module: CP1251 ("ANSI") and CP866 ("OEM"). Bytes in, UTF-8 out
// and back; a character outside the page becomes "?".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plu::platform::text {

enum class CodePage { Ansi, Oem }; // CP1251, CP866

// Raw bytes held in a std::string (the byte strings of the module) or a byte vector.
[[nodiscard]] std::string encode(std::string_view utf8, CodePage page);
[[nodiscard]] std::vector<uint8_t> encodeBytes(std::string_view utf8, CodePage page);
// Every byte decodes; CP1251's one unassigned byte 0x98 becomes U+0098, so decode and encode
// round-trip every byte string.
[[nodiscard]] std::string decode(std::string_view bytes, CodePage page);
[[nodiscard]] std::string decode(std::span<const uint8_t> bytes, CodePage page);

// The common case: CP1251.
[[nodiscard]] inline std::string utf8ToAnsi(std::string_view utf8) {
  return encode(utf8, CodePage::Ansi);
}
[[nodiscard]] inline std::string ansiToUtf8(std::string_view bytes) {
  return decode(bytes, CodePage::Ansi);
}

} // namespace plu::platform::text
