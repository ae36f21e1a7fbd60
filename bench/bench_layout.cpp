// The template layout of a receipt of 100 and of 10,000 item lines: linear means the larger
// within 120 times the smaller.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench_ratios.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "src/templates/uTemplateObj.h"
#include "src/templates/uTemplateXml.h"
#include "tests/support/document_data.h"

namespace plu::bench {
namespace {

using namespace platform::automation;

// The section and field names here are the keys that receipt() pairs its values with, so a rename
// has to be made in both places.
constexpr char kReceipt[] =
    "<Template><Section Name=\"Шапка\"><CompositeString MinRows=\"1\" MaxRows=\"1\">"
    "<CompositeField Resizable=\"True\" Length=\"1\" HorizontalAlign=\"2\">"
    "<Field Name=\"Магазин\" IsParameter=\"True\"/></CompositeField></CompositeString></Section>"
    "<Section Name=\"Строка\"><CompositeString MinRows=\"1\" MaxRows=\"1\">"
    "<CompositeField Resizable=\"True\" Length=\"1\" TextPlacement=\"1\">"
    "<Field Name=\"Товар\" IsParameter=\"True\"/></CompositeField>"
    "<CompositeField Length=\"6\" HorizontalAlign=\"1\"><Field Name=\"Количество\" Type=\"1\" "
    "Format=\"NFD=3\" IsParameter=\"True\"/></CompositeField>"
    "<CompositeField Length=\"10\" HorizontalAlign=\"1\"><Field Name=\"Сумма\" Type=\"1\" "
    "Format=\"NFD=2\" IsParameter=\"True\"/></CompositeField></CompositeString></Section>"
    "</Template>";

// Parses the template once, ahead of any timing, and hands back only element 2 of the array that
// LoadTemplateXml leaves in tmpl.
Variant sections() {
  int32_t number = 0;
  std::string description;
  Variant tmpl;
  LoadTemplateXml(kReceipt, number, description, tmpl);
  Variant out;
  const int32_t at = 2;
  (void)safeArrayGetElement(tmpl.parray, &at, &out);
  return out;
}

// The header once, then one section of data per item line.
Variant receipt(int64_t lines) {
  std::vector<std::pair<std::string, Variant>> document;
  document.emplace_back("Шапка", test::Pairs({{"Магазин", Variant::fromText("Магазин №1")}}));
  // Values vary with i so that the rows differ: the quantity runs from 1 to 4 in halves and the
  // sum from 0.99 to 960.99. Row 100 gets 1 + 2 * 0.5 = 2 and 10 * 3 + 0.99 = 30.99.
  for (int64_t i = 0; i < lines; ++i)
    document.emplace_back("Строка",
                          test::Pairs({{"Товар", Variant::fromText("Товар " + std::to_string(i))},
                                       {"Количество", Variant::fromR8(1 + i % 7 * 0.5)},
                                       {"Сумма", Variant::fromR8(10.0 * (i % 97) + 0.99)}}));
  return test::Pairs(std::move(document));
}

void BM_LayoutReceipt(benchmark::State& state) {
  // Both inputs are built before the loop, so neither the XML parse nor the making of the data
  // counts in the figure.
  const Variant layout = sections();
  const Variant data = receipt(state.range(0));
  size_t chars = 0;
  for (auto _ : state) {
    const std::string text = RenderTemplate(layout, data, 40);
    // size() counts bytes, so a Cyrillic letter in UTF-8 adds two; the counter shows the last
    // iteration's text.
    chars = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(chars);
}

BENCHMARK(BM_LayoutReceipt)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// A hundred times the lines may take 120 times as long, which leaves a fifth for noise: 0.5 ms for
// 100 lines allows 60 ms for 10,000, while quadratic growth would come near 10,000 times. The
// names must match the Arg suffixes exactly, or the row is silently left out.
const RegisterRatio layout{
    {"BM_LayoutReceipt/10000", "BM_LayoutReceipt/100", 120, "layout 10,000 lines / 100 lines"}};

} // namespace
} // namespace plu::bench
