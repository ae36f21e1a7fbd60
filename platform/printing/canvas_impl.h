// platform/printing/canvas_impl.h -- the cairo/pango state behind a Canvas, for this folder only.
#pragma once

#include "platform/printing/canvas.h"
#include "platform/printing/glyph_cache.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>

namespace plu::platform::printing {

struct Canvas::Impl {
  // Takes a reference on `cr`, whose user space must already be device pixels.
  Impl(cairo_t* cr, int dpi_x, int dpi_y, int width, int height);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Makes `text` the current run, in the current font, laid out as far as `limit` (pango units
  // from its left): from the font's glyphs into `run` where that gives what pango would (true),
  // else held by the one layout `runs` (false). Valid until the next call.
  [[nodiscard]] bool setText(std::string_view text, int limit = kMaxRunWidth) const;
  // Gives `runs` the current text as far as it reaches `limit`.
  void shape(int limit) const;
  // Blanks the characters that `runs` has no glyph for, in the current text; false when it has
  // them all.
  [[nodiscard]] bool blankUnknown() const;
  // Draws the `run` that setText() made, its layout's top left corner at (x, y).
  void showRun(double x, double y) const;
  // After a change of the font or of the context.
  void fontChanged() const;
  struct Extent {
    int width = 0;
    int height = 0;
  };
  [[nodiscard]] Extent extent(std::string_view text) const;
  void setSource(Color color) const;

  cairo_t* cr;
  PangoContext* context;
  PangoFontDescription* font_desc = nullptr;
  PangoLayout* runs;
  mutable std::unique_ptr<GlyphCache> glyphs; // built on first use after each change of the font
  mutable GlyphRun run;
  mutable std::string text; // the current run's UTF-8
  int dpi_x;
  int dpi_y;
  int width;
  int height;
  Color brush = kWhite;
  Color pen = kBlack;
  Color font_color = kBlack;
  int pen_width = 1;
  FontSpec font;
};

} // namespace plu::platform::printing
