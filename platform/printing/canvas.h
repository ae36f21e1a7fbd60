// platform/printing/canvas.h -- the drawing surface of a print job, in device pixels.
#pragma once

#include "platform/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plu::platform::printing {

class PrintJob;

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

enum class HAlign { Left, Center };

// 0xRRGGBB.
using Color = std::uint32_t;
inline constexpr Color kBlack = 0x000000;
inline constexpr Color kWhite = 0xFFFFFF;

// The Windows character set numbers the callers pass; only Cyrillic changes the font choice.
inline constexpr int kDefaultCharset = 1;
inline constexpr int kCyrillicCharset = 204;

struct FontSpec {
  std::string name;     // family; ",monospace" is tried after it
  int size_points = 12; // 1..1000; a size outside is taken as the nearest of the two
  int charset = kDefaultCharset;
};

class Canvas {
public:
  struct Impl;
  explicit Canvas(std::unique_ptr<Impl> impl);
  Canvas(Canvas&&) noexcept;
  Canvas& operator=(Canvas&&) noexcept;
  ~Canvas();

  [[nodiscard]] int dpiX() const;
  [[nodiscard]] int dpiY() const;
  [[nodiscard]] int pageWidth() const; // device pixels
  [[nodiscard]] int pageHeight() const;

  void setBrushColor(Color color);
  void setPenColor(Color color);
  void setPenWidth(int pixels); // below 1 counts as 1
  [[nodiscard]] int penWidth() const;
  void setFontColor(Color color);

  void setFont(const FontSpec& font);
  [[nodiscard]] const FontSpec& font() const;
  // Rescales the current font so that its cell (the height of a line of text) is `pixels` high.
  void setFontCellHeight(int pixels);

  // Logical extent of `text` as one unwrapped run in the current font, in pixels.
  [[nodiscard]] int textHeight(std::string_view text) const;
  [[nodiscard]] int textWidth(std::string_view text) const;

  void fillRect(const Rect& rect);
  void drawLine(int x1, int y1, int x2, int y2);
  // One unwrapped run, top-aligned in `rect` and clipped to it; every character is drawn as
  // itself ("&" included). Text that is not UTF-8 has its bad bytes replaced.
  void drawText(const Rect& rect, std::string_view text, HAlign align = HAlign::Left);

private:
  friend class PrintJob;
  std::unique_ptr<Impl> impl_;
};

} // namespace plu::platform::printing
