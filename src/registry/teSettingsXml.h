// The settings documents of the whole device list (loading all devices, the document of all
// devices) and the colour settings element; the list's operations themselves are members of
// TDevicesList.
#pragma once

#include <array>
#include <cstdint>

#include "plu/automation.h"

namespace plu {

// ColorForm, ColorBody, ColorButton, ColorEdit, ColorBorder, ColorFont: 0 until first set, -1
// where a document gave none.
inline constexpr int kColorCount = 6;
[[nodiscard]] std::array<int32_t, kColorCount>& ColorSettings();

// Takes the colours from the first "ColorItem" of a document object; anything else changes
// nothing.
void LoadColors(const VARIANT& xml);

} // namespace plu
