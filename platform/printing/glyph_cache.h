// platform/printing/glyph_cache.h -- one font's glyphs resolved once per character, so that a
// line made only of such characters is laid out without shaping it.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plu::platform::printing {

// The farthest a line is laid out, in pango units (half a million pixels): pango and this cache
// count positions in int, and nothing that far right is ever seen.
inline constexpr int kMaxRunWidth = std::numeric_limits<int>::max() / 4;

// A line laid out exactly as pango's own layout of it in the same font would be, in pango units
// relative to the layout's top left corner, as far as it was asked for.
struct GlyphRun {
  PangoFont* font = nullptr;
  std::vector<cairo_glyph_t> glyphs; // x in pango units from the left, y 0; index only
  std::vector<cairo_text_cluster_t> clusters;
  std::size_t bytes = 0; // of the text, that the glyphs stand for
  PangoRectangle ink{};
  PangoRectangle logical{};
  int baseline = 0;
};

class GlyphCache {
public:
  // `context` and the font description are those the layout would use; the cache is dropped
  // whenever either changes.
  GlyphCache(PangoContext* context, const PangoFontDescription* font);
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  // Fills `run` for the valid UTF-8 `text`, its glyphs up to the first that starts at `limit`
  // (pango units, at most kMaxRunWidth) or beyond; false where the text needs pango's shaping (a
  // character outside the font's first face, one its tables may change by context, a mark, a
  // control or other special character, or no visible character at all).
  [[nodiscard]] bool layOut(std::string_view text, GlyphRun& run, int limit = kMaxRunWidth);

private:
  struct Glyph {
    bool usable = false;
    PangoGlyph index = 0;
    int width = 0;
    PangoRectangle ink{};
  };
  [[nodiscard]] const Glyph& glyphOf(gunichar c);
  [[nodiscard]] Glyph resolve(gunichar c) const;

  PangoFont* font_ = nullptr; // the first face of the font's fallback chain; owned
  bool usable_ = false;       // false: every line goes through pango
  int ascent_ = 0;
  int height_ = 0;
  PangoShapeFlags shape_flags_ = PANGO_SHAPE_NONE;
  struct Script {
    PangoScript script;
    PangoLanguage* language;
  };
  std::vector<Script> scripts_;
  hb_set_t* contextual_ = nullptr; // glyphs some lookup of a used script may change or move
  std::array<Glyph, 0x80> ascii_{};
  std::array<bool, 0x80> ascii_known_{};
  std::unordered_map<gunichar, Glyph> others_;
};

} // namespace plu::platform::printing
