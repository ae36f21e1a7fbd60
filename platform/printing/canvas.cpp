// platform/printing/canvas.cpp -- drawing a print job's pages with cairo and pango.
#include "platform/printing/canvas_impl.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/text/utf.h"

namespace plu::platform::printing {
namespace {

constexpr double kPointsPerInch = 72.0;

constexpr int kMaxPoints = 1000;

// Pango takes UTF-8 without NULs; a NUL ends the text, as it does for the callers. Tabs are not
// expanded: a tab is one blank character, and so is every other control character, which has no
// glyph of its own (pango's box for one is taller than the line and pushes the rest out of it).
void drawable(std::string_view text, std::string& out) {
  text = text.substr(0, text.find('\0'));
  out.clear();
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = automation::utf8Next(text, at);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
      out += ' ';
    else if (c == 0xFFFD) // ill-formed bytes, or the character itself: written alike
      out.append("\xEF\xBF\xBD");
    else
      out.append(text.substr(start, at - start));
  }
}

// Long lines go to pango in prefixes, doubling from this many bytes until one reaches the limit;
// short enough that a prefix in the largest font stays within pango's int.
constexpr std::size_t kShapedPrefix = 256;

// Pango units in `pixels` px, at most kMaxRunWidth.
int runUnits(long long pixels) {
  return static_cast<int>(std::clamp<long long>(pixels * PANGO_SCALE, 0, kMaxRunWidth));
}

} // namespace

Canvas::Impl::Impl(cairo_t* cr_in, int dpi_x_in, int dpi_y_in, int width_in, int height_in)
    : cr(cairo_reference(cr_in)),
      context(pango_font_map_create_context(pango_cairo_font_map_get_default())),
      runs(pango_layout_new(context)), dpi_x(dpi_x_in), dpi_y(dpi_y_in), width(width_in),
      height(height_in) {
  // Hinted metrics would be rounded in PDF points, not device pixels, and shift every line.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_update_context(cr, context);
  // One run per call: a line break inside the text is a glyph, never a new line.
  pango_layout_set_single_paragraph_mode(runs, TRUE);
  pango_layout_set_width(runs, -1);
  pango_layout_context_changed(runs);
}

Canvas::Impl::~Impl() {
  glyphs.reset();
  g_object_unref(runs);
  if (font_desc != nullptr) pango_font_description_free(font_desc);
  g_object_unref(context);
  cairo_destroy(cr);
}

bool Canvas::Impl::setText(std::string_view in, int limit) const {
  drawable(in, text);
  // Every glyph of a receipt's line sits in its own cell: shaping each line again would only
  // find the same glyphs.
  if (!glyphs) glyphs = std::make_unique<GlyphCache>(context, font_desc);
  if (glyphs->layOut(text, run, limit)) return true;
  shape(limit);
  // A character no font has is one blank cell too, for the same reason as a control character.
  if (!blankUnknown()) return false;
  if (glyphs->layOut(text, run, limit)) return true;
  shape(limit);
  return false;
}

void Canvas::Impl::shape(int limit) const {
  // Pango counts in int and shapes the whole of what it is given: a long line goes to it only as
  // far as it reaches `limit`, and a prefix's length on for the shaping at the edge.
  std::size_t cut = text.size();
  for (std::size_t n = kShapedPrefix; n < text.size(); n *= 2) {
    const std::size_t at = text::utf8Prefix(text, n).size();
    pango_layout_set_text(runs, text.data(), static_cast<int>(at));
    int width = 0;
    pango_layout_get_size(runs, &width, nullptr);
    if (width >= limit) {
      cut = text::utf8Prefix(text, at + kShapedPrefix).size();
      break;
    }
  }
  pango_layout_set_text(runs, text.data(), static_cast<int>(cut));
}

bool Canvas::Impl::blankUnknown() const {
  std::vector<gunichar> unknown;
  PangoLayoutLine* line = pango_layout_get_line_readonly(runs, 0);
  for (GSList* item = line != nullptr ? line->runs : nullptr; item != nullptr; item = item->next) {
    const PangoGlyphString* glyphs = static_cast<PangoGlyphItem*>(item->data)->glyphs;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
      const PangoGlyph glyph = glyphs->glyphs[i].glyph;
      if ((glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0 || glyph == PANGO_GLYPH_INVALID_INPUT) continue;
      const gunichar c = glyph & ~PANGO_GLYPH_UNKNOWN_FLAG;
      if (std::find(unknown.begin(), unknown.end(), c) == unknown.end()) unknown.push_back(c);
    }
  }
  if (unknown.empty()) return false;
  std::string blanked;
  blanked.reserve(text.size());
  bool changed = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = automation::utf8Next(text, at);
    if (std::find(unknown.begin(), unknown.end(), c) != unknown.end()) {
      blanked += ' ';
      changed = true;
    } else {
      blanked.append(text, start, at - start);
    }
  }
  text = std::move(blanked);
  return changed;
}

void Canvas::Impl::showRun(double x, double y) const {
  // The calls pango's renderer makes for the run, clusters included, so that the page's text
  // extracts the same.
  cairo_set_scaled_font(cr, pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run.font)));
  const double baseline = y + static_cast<double>(run.baseline) / PANGO_SCALE;
  for (cairo_glyph_t& glyph : run.glyphs) {
    glyph.x = x + glyph.x / PANGO_SCALE;
    glyph.y = baseline;
  }
  cairo_show_text_glyphs(cr, text.data(), static_cast<int>(run.bytes), run.glyphs.data(),
                         static_cast<int>(run.glyphs.size()), run.clusters.data(),
                         static_cast<int>(run.clusters.size()), cairo_text_cluster_flags_t{});
}

void Canvas::Impl::fontChanged() const {
  pango_layout_set_font_description(runs, font_desc);
  pango_layout_context_changed(runs);
  glyphs.reset();
}

Canvas::Impl::Extent Canvas::Impl::extent(std::string_view text) const {
  Extent e;
  if (setText(text)) {
    PangoRectangle logical = run.logical;
    pango_extents_to_pixels(&logical, nullptr);
    e.width = logical.width;
    e.height = logical.height;
  } else {
    pango_layout_get_pixel_size(runs, &e.width, &e.height);
  }
  return e;
}

void Canvas::Impl::setSource(Color color) const {
  cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       (color & 0xFF) / 255.0);
}

Canvas::Canvas(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  setFont(FontSpec{});
}
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;
Canvas::~Canvas() = default;

int Canvas::dpiX() const {
  return impl_->dpi_x;
}
int Canvas::dpiY() const {
  return impl_->dpi_y;
}
int Canvas::pageWidth() const {
  return impl_->width;
}
int Canvas::pageHeight() const {
  return impl_->height;
}

void Canvas::setBrushColor(Color color) {
  impl_->brush = color;
}
void Canvas::setPenColor(Color color) {
  impl_->pen = color;
}
void Canvas::setPenWidth(int pixels) {
  impl_->pen_width = std::max(pixels, 1);
}
int Canvas::penWidth() const {
  return impl_->pen_width;
}
void Canvas::setFontColor(Color color) {
  impl_->font_color = color;
}

void Canvas::setFont(const FontSpec& font) {
  impl_->font = font;
  if (impl_->font_desc != nullptr) pango_font_description_free(impl_->font_desc);
  impl_->font_desc = pango_font_description_new();
  const std::string family = font.name.empty() ? "monospace" : font.name + ",monospace";
  pango_font_description_set_family(impl_->font_desc, family.c_str());
  pango_font_description_set_style(impl_->font_desc, PANGO_STYLE_NORMAL);
  pango_font_description_set_weight(impl_->font_desc, PANGO_WEIGHT_NORMAL);
  // Points at the vertical resolution, as a printer's canvas measures them.
  const double pixels = std::clamp(font.size_points, 1, kMaxPoints) *
                        static_cast<double>(impl_->dpi_y) / kPointsPerInch;
  pango_font_description_set_absolute_size(impl_->font_desc, pixels * PANGO_SCALE);
  // The character set only steers which fallback fonts are preferred.
  pango_context_set_language(
      impl_->context, pango_language_from_string(font.charset == kCyrillicCharset ? "ru" : "en"));
  impl_->fontChanged();
}

const FontSpec& Canvas::font() const {
  return impl_->font;
}

void Canvas::setFontCellHeight(int pixels) {
  const int current = textHeight("W");
  if (pixels <= 0 || current <= 0 || current == pixels) return;
  const double size = pango_font_description_get_size(impl_->font_desc);
  pango_font_description_set_absolute_size(impl_->font_desc, size * pixels / current);
  impl_->fontChanged();
}

int Canvas::textHeight(std::string_view text) const {
  return impl_->extent(text).height;
}
int Canvas::textWidth(std::string_view text) const {
  return impl_->extent(text).width;
}

void Canvas::fillRect(const Rect& rect) {
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  impl_->setSource(impl_->brush);
  cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  cairo_fill(cr);
  cairo_restore(cr);
}

void Canvas::drawLine(int x1, int y1, int x2, int y2) {
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  impl_->setSource(impl_->pen);
  cairo_set_line_width(cr, impl_->pen_width);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void Canvas::drawText(const Rect& rect, std::string_view text, HAlign align) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  // A centred run needs its whole width; a run from the left only what can reach into the
  // rectangle, a line height of overhang included.
  const int limit =
      align == HAlign::Center
          ? kMaxRunWidth
          : runUnits(static_cast<long long>(rect.right) - rect.left + rect.bottom - rect.top);
  const bool cached = impl_->setText(text, limit);
  PangoRectangle ink{};
  PangoRectangle logical{};
  if (cached) {
    ink = impl_->run.ink;
    logical = impl_->run.logical;
    pango_extents_to_pixels(&ink, nullptr);
    pango_extents_to_pixels(&logical, nullptr);
  } else {
    pango_layout_get_pixel_extents(impl_->runs, &ink, &logical);
  }
  double x = rect.left;
  if (align == HAlign::Center) x += (rect.right - rect.left - logical.width) / 2.0;
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  // A run whose ink lies inside the rectangle needs no clip; leaving it out keeps the page's
  // content small, which is most of what a long receipt costs.
  const bool inside =
      ink.width == 0 || (x + ink.x >= rect.left && x + ink.x + ink.width <= rect.right &&
                         ink.y >= 0 && rect.top + ink.y + ink.height <= rect.bottom);
  if (!inside) {
    cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    cairo_clip(cr);
  }
  impl_->setSource(impl_->font_color);
  cairo_move_to(cr, x, rect.top);
  if (cached) {
    // From the current point, as pango does: cairo keeps it in fixed point.
    double origin_x = 0;
    double origin_y = 0;
    cairo_get_current_point(cr, &origin_x, &origin_y);
    impl_->showRun(origin_x, origin_y);
  } else {
    pango_cairo_show_layout(cr, impl_->runs);
  }
  cairo_restore(cr);
}

} // namespace plu::platform::printing
