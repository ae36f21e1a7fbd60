// Letter case of UTF-8 text: comparison without regard to case by full case folding (so Cyrillic
// folds, Ё with ё, and Cyrillic Х never equals Latin X), upper and lower case, and the ASCII-only
// forms for the places that fold Latin letters alone.
#pragma once

#include <string>
#include <string_view>

namespace plu::platform::text {

[[nodiscard]] std::string foldCase(std::string_view s);
[[nodiscard]] bool equalsNoCase(std::string_view a, std::string_view b);
// -1, 0 or 1; 0 exactly when equalsNoCase, otherwise the Russian alphabetical order.
[[nodiscard]] int compareNoCase(std::string_view a, std::string_view b);

[[nodiscard]] std::string toUpper(std::string_view s);
[[nodiscard]] std::string toLower(std::string_view s);

// Only a-z / A-Z change; every other byte, Cyrillic included, stays.
[[nodiscard]] std::string asciiUpper(std::string_view s);
[[nodiscard]] std::string asciiLower(std::string_view s);
[[nodiscard]] constexpr char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
[[nodiscard]] constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] bool asciiEqualsNoCase(std::string_view a, std::string_view b);

} // namespace plu::platform::text
