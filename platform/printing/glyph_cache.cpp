// platform/printing/glyph_cache.cpp -- a line laid out from per-character glyphs where pango's
// shaping of it could not differ from them.
#include "platform/printing/glyph_cache.h"

#include <hb-ot.h>

#include <algorithm>
#include <iterator>

#include "platform/automation/bstr.h"

namespace plu::platform::printing {
namespace {

// The scripts whose lines are laid out here; others go through pango. The default shaper serves
// them all, so a glyph no lookup of the font touches is drawn as itself at its own advance.
constexpr PangoScript kScripts[] = {PANGO_SCRIPT_COMMON, PANGO_SCRIPT_LATIN, PANGO_SCRIPT_CYRILLIC,
                                    PANGO_SCRIPT_GREEK};

// The language pango's itemizer gives a run of `script`.
PangoLanguage* runLanguage(PangoLanguage* language, PangoScript script) {
  if (language != nullptr && pango_language_includes_script(language, script)) return language;
  if (PangoLanguage* sample = pango_script_get_sample_language(script)) return sample;
  return pango_language_from_string("xx");
}

gboolean takeFirst(PangoFontset*, PangoFont* font, gpointer first) {
  if (font == nullptr) return FALSE;
  *static_cast<PangoFont**>(first) = font;
  return TRUE;
}

// The first face of the fallback chain pango builds for `font` in `language`; a new reference.
PangoFont* firstFace(PangoContext* context, const PangoFontDescription* font,
                     PangoLanguage* language) {
  PangoFontset* set =
      pango_font_map_load_fontset(pango_context_get_font_map(context), context, font, language);
  if (set == nullptr) return nullptr;
  PangoFont* first = nullptr;
  pango_fontset_foreach(set, takeFirst, &first);
  if (first != nullptr) g_object_ref(first);
  g_object_unref(set);
  return first;
}

// Tables through which the shaper changes glyphs or advances beyond the OpenType lookups.
bool hasOtherShaping(hb_face_t* face) {
  for (const char* tag : {"kern", "morx", "mort", "trak", "Silf"}) {
    hb_blob_t* table = hb_face_reference_table(face, hb_tag_from_string(tag, 4));
    const bool present = hb_blob_get_length(table) > 0;
    hb_blob_destroy(table);
    if (present) return true;
  }
  return false;
}

// An OpenType layout table, read with every offset checked: a read outside gives 0.
struct LayoutTable {
  const unsigned char* data;
  unsigned int size;
  [[nodiscard]] unsigned int u16(unsigned int at) const {
    return at + 2 <= size ? static_cast<unsigned int>(data[at] << 8 | data[at + 1]) : 0;
  }
  [[nodiscard]] unsigned int u32(unsigned int at) const { return u16(at) << 16 | u16(at + 2); }
};

// Adds the glyphs of the coverage table at `at`; false for one that cannot be read.
bool addCoverage(const LayoutTable& table, unsigned int at, hb_set_t* glyphs) {
  const unsigned int count = table.u16(at + 2);
  switch (table.u16(at)) {
  case 1:
    if (at + 4 + 2 * count > table.size) return false;
    for (unsigned int i = 0; i < count; ++i)
      hb_set_add(glyphs, table.u16(at + 4 + 2 * i));
    return true;
  case 2:
    if (at + 4 + 6 * count > table.size) return false;
    for (unsigned int i = 0; i < count; ++i) {
      const unsigned int range = at + 4 + 6 * i;
      if (table.u16(range) <= table.u16(range + 2))
        hb_set_add_range(glyphs, table.u16(range), table.u16(range + 2));
    }
    return true;
  default:
    return false;
  }
}

// Adds the glyphs on which the lookup can start to match: its subtables' first coverage, the
// positioned mark's for the mark attachments. Nothing else in a line can set it off. False for a
// lookup that cannot be read.
bool addTriggers(const LayoutTable& table, bool positioning, unsigned int index, hb_set_t* glyphs) {
  const unsigned int context_type = positioning ? 7 : 5;
  const unsigned int extension_type = positioning ? 9 : 7;
  const unsigned int list = table.u16(8);
  if (list == 0 || index >= table.u16(list)) return false;
  const unsigned int lookup = list + table.u16(list + 2 + 2 * index);
  const unsigned int type = table.u16(lookup);
  const unsigned int subtables = table.u16(lookup + 4);
  for (unsigned int i = 0; i < subtables; ++i) {
    unsigned int sub = lookup + table.u16(lookup + 6 + 2 * i);
    unsigned int sub_type = type;
    if (type == extension_type) {
      sub_type = table.u16(sub + 2);
      sub += table.u32(sub + 4);
    }
    unsigned int coverage = 0;
    if (table.u16(sub) == 3 && sub_type == context_type) {
      if (table.u16(sub + 2) == 0) return false;
      coverage = table.u16(sub + 6);
    } else if (table.u16(sub) == 3 && sub_type == context_type + 1) {
      const unsigned int input = sub + 4 + 2 * table.u16(sub + 2);
      if (table.u16(input) == 0) return false;
      coverage = table.u16(input + 2);
    } else {
      coverage = table.u16(sub + 2);
    }
    if (coverage == 0 || !addCoverage(table, sub + coverage, glyphs)) return false;
  }
  return true;
}

// Adds to `glyphs` every glyph on which a lookup the shaper applies to a run of `script` can
// start; false when the font's tables cannot be read.
bool addContextual(hb_font_t* font, PangoFont* pango_font, PangoScript script,
                   PangoLanguage* language, hb_set_t* glyphs) {
  hb_face_t* face = hb_font_get_face(font);
  hb_segment_properties_t props = HB_SEGMENT_PROPERTIES_DEFAULT;
  props.direction = HB_DIRECTION_LTR;
  props.script =
      static_cast<hb_script_t>(g_unicode_script_to_iso15924(static_cast<GUnicodeScript>(script)));
  props.language = hb_language_from_string(pango_language_to_string(language), -1);
  hb_feature_t features[32];
  guint feature_count = 0;
  pango_font_get_features(pango_font, features, std::size(features), &feature_count);
  unsigned int coord_count = 0;
  const int* coords = hb_font_get_var_coords_normalized(font, &coord_count);
  hb_shape_plan_t* plan = hb_shape_plan_create_cached2(face, &props, features, feature_count,
                                                       coords, coord_count, nullptr);
  hb_set_t* lookups = hb_set_create();
  bool read = true;
  for (hb_tag_t tag : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
    hb_set_clear(lookups);
    hb_ot_shape_plan_collect_lookups(plan, tag, lookups);
    hb_blob_t* blob = hb_face_reference_table(face, tag);
    unsigned int size = 0;
    const char* data = hb_blob_get_data(blob, &size);
    const LayoutTable table{reinterpret_cast<const unsigned char*>(data), size};
    for (hb_codepoint_t lookup = HB_SET_VALUE_INVALID; read && hb_set_next(lookups, &lookup);)
      read = addTriggers(table, tag == HB_OT_TAG_GPOS, lookup, glyphs);
    hb_blob_destroy(blob);
  }
  hb_set_destroy(lookups);
  hb_shape_plan_destroy(plan);
  return read;
}

} // namespace

GlyphCache::GlyphCache(PangoContext* context, const PangoFontDescription* font) {
  // The description the itemizer loads: the layout's over the context's.
  PangoFontDescription* merged =
      pango_font_description_copy(pango_context_get_font_description(context));
  pango_font_description_merge(merged, font, TRUE);
  PangoLanguage* language = pango_context_get_language(context);
  font_ = firstFace(context, merged, runLanguage(language, PANGO_SCRIPT_COMMON));
  contextual_ = hb_set_create();
  hb_font_t* hb = font_ != nullptr ? pango_font_get_hb_font(font_) : nullptr;
  cairo_scaled_font_t* scaled =
      font_ != nullptr ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font_)) : nullptr;
  hb_codepoint_t space = 0;
  if (hb == nullptr || scaled == nullptr ||
      cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS ||
      hasOtherShaping(hb_font_get_face(hb)) || !hb_font_get_nominal_glyph(hb, ' ', &space)) {
    pango_font_description_free(merged);
    return;
  }
  // A script whose runs would start their fallback chain elsewhere is left to pango.
  for (PangoScript script : kScripts) {
    PangoLanguage* run_language = runLanguage(language, script);
    PangoFont* first = firstFace(context, merged, run_language);
    if (first == font_) {
      scripts_.push_back({script, run_language});
      if (!addContextual(hb, font_, script, run_language, contextual_)) scripts_.clear();
    }
    if (first != nullptr) g_object_unref(first);
    if (scripts_.empty()) break;
  }
  pango_font_description_free(merged);
  // Characters without a script of their own take that of their neighbours.
  if (scripts_.empty() || scripts_.front().script != PANGO_SCRIPT_COMMON) return;
  PangoRectangle logical{};
  pango_font_get_glyph_extents(font_, space, nullptr, &logical);
  ascent_ = -logical.y;
  height_ = logical.height;
  if (pango_context_get_round_glyph_positions(context)) shape_flags_ = PANGO_SHAPE_ROUND_POSITIONS;
  usable_ = true;
}

GlyphCache::~GlyphCache() {
  hb_set_destroy(contextual_);
  if (font_ != nullptr) g_object_unref(font_);
}

const GlyphCache::Glyph& GlyphCache::glyphOf(gunichar c) {
  if (c < ascii_.size()) {
    if (!ascii_known_[c]) {
      ascii_[c] = resolve(c);
      ascii_known_[c] = true;
    }
    return ascii_[c];
  }
  auto found = others_.find(c);
  if (found == others_.end()) found = others_.emplace(c, resolve(c)).first;
  return found->second;
}

GlyphCache::Glyph GlyphCache::resolve(gunichar c) const {
  Glyph glyph;
  // Only the plain space among the invisible characters: the others are ignorables, controls or
  // spaces the shaper may synthesize; marks combine with their neighbours.
  if (c != ' ' && !g_unichar_isgraph(c)) return glyph;
  switch (g_unichar_type(c)) {
  case G_UNICODE_SPACING_MARK:
  case G_UNICODE_ENCLOSING_MARK:
  case G_UNICODE_NON_SPACING_MARK:
    return glyph;
  default:
    break;
  }
  const auto script = static_cast<PangoScript>(g_unichar_get_script(c));
  const Script* own = nullptr;
  for (const Script& s : scripts_)
    if (s.script == script) own = &s;
  // Pango chooses the first face of the chain that covers the character.
  if (own == nullptr || !pango_font_has_char(font_, c)) return glyph;

  char utf8[6];
  const int length = g_unichar_to_utf8(c, utf8);
  PangoAnalysis analysis{};
  analysis.font = font_;
  analysis.level = 0;
  analysis.gravity = PANGO_GRAVITY_SOUTH;
  analysis.script = static_cast<guint8>(script);
  analysis.language = own->language;
  PangoGlyphString* shaped = pango_glyph_string_new();
  pango_shape_with_flags(utf8, length, utf8, length, &analysis, shaped, shape_flags_);
  if (shaped->num_glyphs == 1) {
    const PangoGlyphInfo& info = shaped->glyphs[0];
    if (info.glyph != PANGO_GLYPH_EMPTY && (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0 &&
        info.geometry.x_offset == 0 && info.geometry.y_offset == 0 &&
        !hb_set_has(contextual_, info.glyph)) {
      glyph.usable = true;
      glyph.index = info.glyph;
      glyph.width = info.geometry.width;
      pango_font_get_glyph_extents(font_, info.glyph, &glyph.ink, nullptr);
    }
  }
  pango_glyph_string_free(shaped);
  return glyph;
}

bool GlyphCache::layOut(std::string_view text, GlyphRun& run, int limit) {
  run.glyphs.clear();
  run.clusters.clear();
  if (!usable_) return false;
  limit = std::clamp(limit, 0, kMaxRunWidth);
  bool visible = false;
  // Stays below limit plus one advance: no length of text overflows it.
  int x = 0;
  const char* placed_end = text.data();
  PangoRectangle ink{};
  for (std::size_t i = 0; i < text.size();) {
    const char* at = text.data() + i;
    const auto byte = static_cast<unsigned char>(*at);
    const gunichar c = byte < 0x80 ? (++i, byte) : automation::utf8Next(text, i);
    const char* next = text.data() + i;
    const Glyph& glyph = glyphOf(c);
    // Past the limit the rest is only checked, so that the line takes this way exactly when
    // pango's layout of all of it would give the same glyphs.
    if (!glyph.usable) return false;
    visible = visible || c != ' ';
    if (x < limit) {
      run.glyphs.push_back({glyph.index, static_cast<double>(x), 0.0});
      run.clusters.push_back({static_cast<int>(next - at), 1});
      placed_end = next;
      // Pango's union: glyphs without ink count only until one with ink comes.
      const PangoRectangle placed{x + glyph.ink.x, ascent_ + glyph.ink.y, glyph.ink.width,
                                  glyph.ink.height};
      if (ink.width == 0 || ink.height == 0) {
        ink = placed;
      } else if (placed.width != 0 && placed.height != 0) {
        const int left = std::min(ink.x, placed.x);
        const int top = std::min(ink.y, placed.y);
        ink.width = std::max(ink.x + ink.width, placed.x + placed.width) - left;
        ink.height = std::max(ink.y + ink.height, placed.y + placed.height) - top;
        ink.x = left;
        ink.y = top;
      }
      x += glyph.width;
    }
  }
  if (!visible) return false;
  if (ink.width == 0 || ink.height == 0) ink = {};
  run.font = font_;
  run.bytes = static_cast<std::size_t>(placed_end - text.data());
  run.ink = ink;
  run.logical = {0, 0, x, height_};
  run.baseline = ascent_;
  return true;
}

} // namespace plu::platform::printing
