// Fuzz target: a receipt template read from its XML and laid out with document data that names
// the template's own sections and fields, at a fuzzed row width.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/automation/bstr.h"
#include "src/templates/uTemplateObj.h"
#include "src/templates/uTemplateXml.h"
#include "tests/support/document_data.h"

namespace plu::fuzz {
namespace {

using namespace platform::automation;

// The element of a two-dimensional variant table, Empty where there is none.
Variant cell(const VARIANT& table, int32_t col, int32_t item) {
  Variant out;
  if (table.vt != (VT_ARRAY | VT_VARIANT) || !table.parray) return out;
  const int32_t at[2] = {col, item};
  (void)safeArrayGetElement(table.parray, at, &out);
  return out;
}

int32_t items(const VARIANT& table) {
  int32_t upper = -1;
  if (table.vt == (VT_ARRAY | VT_VARIANT) && table.parray && safeArrayGetDim(table.parray) == 2)
    (void)safeArrayGetUBound(table.parray, 2, &upper);
  return upper + 1;
}

std::string textOf(const VARIANT& v) {
  return v.vt == VT_BSTR ? bstrToUtf8(v.bstrVal) : std::string();
}

// Every field name below a section, through row groups and columns.
std::vector<std::string> fieldNames(const VARIANT& row_groups) {
  std::vector<std::string> names;
  for (int32_t g = 0; g < items(row_groups); ++g) {
    const Variant columns = cell(row_groups, 3, g);
    for (int32_t c = 0; c < items(columns); ++c) {
      const Variant fields = cell(columns, 11, c);
      for (int32_t f = 0; f < items(fields); ++f)
        names.push_back(textOf(cell(fields, 0, f)));
    }
  }
  return names;
}

} // namespace
} // namespace plu::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plu;
  using namespace plu::fuzz;
  FuzzedDataProvider in(data, size);
  const int32_t row_width = in.ConsumeIntegralInRange<int32_t>(-8, 300);
  const int repeats = in.ConsumeIntegralInRange<int>(1, 3);
  const std::string values = in.ConsumeRandomLengthString(256);
  const std::string xml = in.ConsumeRemainingBytesAsString();
  if (!LooksLikeXml(xml)) return 0;

  int32_t number = in.ConsumeBool() ? -1 : 0;
  std::string description;
  Variant tmpl;
  LoadTemplateXml(xml, number, description, tmpl);
  if (tmpl.isEmpty()) return 0;
  Variant sections;
  const int32_t at = 2;
  (void)platform::automation::safeArrayGetElement(tmpl.parray, &at, &sections);

  // Each section printed `repeats` times with a value for every field it names.
  FuzzedDataProvider value_source(reinterpret_cast<const uint8_t*>(values.data()), values.size());
  std::vector<std::pair<std::string, Variant>> document;
  for (int r = 0; r < repeats; ++r)
    for (int32_t s = 0; s < items(sections); ++s) {
      std::vector<std::pair<std::string, Variant>> section;
      for (const std::string& name : fieldNames(cell(sections, 3, s)))
        section.emplace_back(name, ScalarFrom(value_source));
      document.emplace_back(textOf(cell(sections, 0, s)), test::Pairs(section));
    }
  Contained([&] { (void)RenderTemplate(sections, test::Pairs(document), row_width); });
  return 0;
}
