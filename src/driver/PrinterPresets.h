// The built-in control codes of known receipt printers, chosen by a device's "ModelPrinter", and
// the code-text format ("27+64") in which presets and settings write a code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/io/fd_io.h"

namespace plu {

// A raw printer control code.
using EscCode = platform::io::Bytes;

struct TPrSetting {
  int32_t Id;
  std::string_view Name;
  std::string_view Init;
  std::string_view Language;
  std::string_view Feed;
  std::string_view Cut;
  std::string_view Beep;
  std::string_view Speaker;
  int32_t MaxLength;
  int32_t CutCount;
  int32_t Value3;
  int32_t Value4;
};

// Row 0 is the manual setting; rows 1..18 are printer models, not ordered by Id.
[[nodiscard]] std::span<const TPrSetting> PrinterPresets();

// The first of rows 1..18 whose Id is Id; row 0 never matches.
[[nodiscard]] const TPrSetting* FindPrinterPreset(int32_t id);

// Decimal numbers separated by blanks, "+", ",", "-" or ";", one byte each (modulo 256). A word
// that is not a number makes the whole code empty.
[[nodiscard]] EscCode DecodeEscString(std::string_view text);

} // namespace plu
