// platform/printing/canvas_impl.h -- the cairo/pango state behind a Canvas, for this folder only.
#pragma once

#include "platform/printing/canvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

namespace plu::platform::printing {

struct Canvas::Impl {
  // Takes a reference on `cr`, whose user space must already be device pixels.
  Impl(cairo_t* cr, int dpi_x, int dpi_y, int width, int height);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // The one layout every run is drawn with, holding `text` in the current font; valid until the
  // next call.
  [[nodiscard]] PangoLayout* layout(std::string_view text) const;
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
