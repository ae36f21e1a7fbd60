// The module's number and date settings: fixed separators and formats over the Russian defaults.
// Every conversion between numbers or dates and text in the module goes through these.
#pragma once

#include <array>
#include <string>

namespace plu::platform::text {

struct FormatSettings {
  std::string decimalSeparator;
  std::string thousandSeparator;
  std::string dateSeparator;
  std::string timeSeparator;
  std::string shortDateFormat;
  std::string longDateFormat;
  std::string shortTimeFormat;
  std::string longTimeFormat;
  std::string timeAmString;
  std::string timePmString;
  std::string eraName;
  std::array<std::string, 12> shortMonthNames; // January first
  std::array<std::string, 12> longMonthNames;
  std::array<std::string, 7> shortDayNames; // Sunday first
  std::array<std::string, 7> longDayNames;
};

// Built once; never changes afterwards, so it may be read from any thread.
[[nodiscard]] const FormatSettings& moduleFormatSettings();

} // namespace plu::platform::text
