// The layout's cell routines: a column's text as a block of Width x Rows characters, and the
// text of a parameter field formatted from the document's value by the field's Type and Format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plu/automation.h"

namespace plu {

// Column attributes as the template gives them; any other value acts as the first one.
enum class HorizontalAlignment : int32_t { Left = 0, Right = 1, Centre = 2 };
enum class VerticalAlignment : int32_t { Top = 0, Bottom = 1, Middle = 2 };
enum class TextPlacementMode : int32_t { Wrap = 0, Cut = 1, Mark = 2 };
// Field value types; any other value is plain text.
inline constexpr int32_t kFieldTypeNumber = 1;
inline constexpr int32_t kFieldTypeDate = 2;

// Width x Rows characters (empty for a width of 0 or less). Fails with 20048 when the block
// would exceed kMaxCellChars.
[[nodiscard]] std::u16string RenderCell(std::u16string_view text, int64_t width, int64_t rows,
                                        int32_t horizontal_align, int32_t vertical_align,
                                        int32_t text_placement);
// Exactly Width characters: the chunk cut to Width and aligned.
[[nodiscard]] std::u16string PadLine(std::u16string_view chunk, int64_t width,
                                     int32_t horizontal_align);
// At most N characters: the start, the end (right) or the middle (centre) of Text.
[[nodiscard]] std::u16string CutToWidth(std::u16string_view text, int64_t n,
                                        int32_t horizontal_align);

inline constexpr int64_t kMaxCellChars = int64_t{1} << 24;

// The value of entry Name of a Format list ("name=value;..."): names without regard to case and
// untrimmed, the first matching entry wins; nullopt when none matches.
[[nodiscard]] std::optional<std::string> FormatEntry(std::string_view format,
                                                     std::string_view name);
// Never fails: an error on the way leaves the text reached so far.
[[nodiscard]] std::string FormatValue(const VARIANT& value, int32_t type, std::string_view format);
// Bytewise: each byte equal to From[j] becomes To[j], indices taken in order.
[[nodiscard]] std::string TranslateChars(std::string_view s, std::string_view from,
                                         std::string_view to);

} // namespace plu
