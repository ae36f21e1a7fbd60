// The lines of a 1000-line receipt laid out in the receipt font as a page lays them out, from
// the font's cached glyphs where it can, against pango shaping every one of them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_ratios.h"
#include "platform/printing/glyph_cache.h"

namespace plu::bench {
namespace {

using platform::printing::GlyphCache;
using platform::printing::GlyphRun;

// "DejaVu Sans Mono;9" at 300 dpi, with the canvas's metrics and language.
struct Lines {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoFontDescription* font = pango_font_description_new();
  PangoLayout* layout = nullptr;
  std::vector<std::string> text;

  Lines() {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_language(context, pango_language_from_string("ru"));
    pango_font_description_set_family(font, "DejaVu Sans Mono,monospace");
    pango_font_description_set_absolute_size(font, 9 * 300 / 72.0 * PANGO_SCALE);
    layout = pango_layout_new(context);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_font_description(layout, font);
    for (int i = 1; i <= 1000; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "%04d Товар на строке чека %5d,00", i, i % 997);
      text.emplace_back(line);
    }
  }
  ~Lines() {
    g_object_unref(layout);
    pango_font_description_free(font);
    g_object_unref(context);
  }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  [[nodiscard]] int shaped(const std::string& line) const {
    pango_layout_set_text(layout, line.data(), static_cast<int>(line.size()));
    int width = 0;
    pango_layout_get_size(layout, &width, nullptr);
    return width;
  }
};

Lines& lines() {
  static Lines l;
  return l;
}

void BM_LinesFromCachedGlyphs(benchmark::State& state) {
  Lines& l = lines();
  GlyphCache cache(l.context, l.font);
  GlyphRun run;
  int cached = 0;
  for (auto _ : state) {
    cached = 0;
    for (const std::string& line : l.text) {
      if (cache.layOut(line, run)) {
        ++cached;
        benchmark::DoNotOptimize(run.logical.width);
      } else {
        benchmark::DoNotOptimize(l.shaped(line));
      }
    }
  }
  state.counters["cached"] = cached;
}

void BM_LinesShapedByPango(benchmark::State& state) {
  Lines& l = lines();
  for (auto _ : state)
    for (const std::string& line : l.text)
      benchmark::DoNotOptimize(l.shaped(line));
}

BENCHMARK(BM_LinesFromCachedGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesShapedByPango)->Unit(benchmark::kMillisecond);

const RegisterRatio glyphs_ratio{{"BM_LinesFromCachedGlyphs", "BM_LinesShapedByPango", 0.1,
                                  "1000 receipt lines from cached glyphs / shaped by pango"}};

} // namespace
} // namespace plu::bench
