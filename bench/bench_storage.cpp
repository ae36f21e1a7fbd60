// The table's storage file: saving and loading a 1000 x 10 table of mixed values, against zlib
// at level 9 alone on the same serialized bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_ratios.h"
#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "src/base/kvSafeArray.h"
#include "src/base/kvVarStream.h"

namespace plu::bench {
namespace {

using namespace platform::automation;

// Times the table's file save and load and, next to them, zlib in memory on the same data. One
// Fixture, built on first use, holds the filled table, its serialized bytes, those bytes packed
// and a file name, and every benchmark takes its input from there. It is fetched before the timed
// loop starts, so building it costs the figures nothing. The ratios at the end pair the storage
// benchmarks with the zlib ones by name.
constexpr int32_t kRows = 1000;
constexpr int32_t kCols = 10;

// One column per kind a host table holds.
Variant mixedValue(int32_t row, int32_t col) {
  switch (col) {
  case 0:
    return Variant::fromI4(row);
  case 1:
    return Variant::fromR8(row * 1.25 - 300);
  case 2:
    return Variant::fromText("Товар №" + std::to_string(row));
  case 3:
    return Variant::fromBool(row % 2 == 0);
  case 4:
    return Variant::fromDate(45000 + row / 24.0);
  case 5:
    // A currency value counts ten-thousandths, so row 5 holds 50099, which is 5.0099.
    return Variant::fromCy(int64_t{row} * 10000 + 99);
  case 6:
    // 7919 shares no factor with 100000, so the thousand numbers all differ while looking
    // unordered: row 13 gives 102947 and so SKU-2947.
    return Variant::fromText("SKU-" + std::to_string(row * 7919 % 100000));
  case 7:
    // Every fifth row is empty; the others stay within 1 to 299, as row 301 gives 1.
    return row % 5 ? Variant::fromI2(static_cast<int16_t>(row % 300)) : Variant();
  case 8:
    return Variant::fromText(row % 3 ? "шт" : "кг");
  default:
    return Variant::null();
  }
}

struct Fixture {
  Fixture() {
    table = CreateSafeArray();
    (void)table->SetBounds(kRows, kCols);
    for (int32_t r = 0; r < kRows; ++r)
      for (int32_t c = 0; c < kCols; ++c)
        (void)table->SetValue(r, c, mixedValue(r, c));
    SAFEARRAY* array = nullptr;
    (void)table->GetPSA(&array);
    VARIANT view{};
    view.vt = VT_ARRAY | VT_VARIANT;
    view.parray = array; // still the table's
    TMyMemoryStream stream;
    WriteVariant(stream, view);
    serialized.assign(stream.Bytes().begin(), stream.Bytes().end());
    // compress2 reads size as the room available and writes back the packed length, so the buffer
    // starts at the worst case.
    uLongf size = compressBound(static_cast<uLong>(serialized.size()));
    packed.resize(size);
    (void)compress2(packed.data(), &size, serialized.data(), static_cast<uLong>(serialized.size()),
                    9);
    // BM_Zlib9Uncompress passes packed.size() as the source length, so the unused tail has to go.
    packed.resize(size);
    file = (std::filesystem::temp_directory_path() /
            ("plu-bench-table-" + std::to_string(::getpid()) + ".dat"))
               .string();
  }
  ~Fixture() { std::filesystem::remove(file); }
  ComPtr<ISafeArray> table;
  std::vector<uint8_t> serialized;
  std::vector<uint8_t> packed;
  std::string file;
};

Fixture& fixture() {
  // Destroyed at process exit, which is when the file is removed.
  static Fixture f;
  return f;
}

void BM_StorageSaveToFile(benchmark::State& state) {
  Fixture& f = fixture();
  Bstr name(std::string_view{f.file});
  for (auto _ : state) {
    // Cleared each time so that an earlier success can't stand in for a failed call.
    VARIANT_BOOL ok = VARIANT_FALSE;
    (void)f.table->SaveToFile(name.get(), &ok);
    if (ok != VARIANT_TRUE) state.SkipWithError("SaveToFile failed");
  }
}

void BM_StorageLoadFromFile(benchmark::State& state) {
  Fixture& f = fixture();
  Bstr name(std::string_view{f.file});
  // Writes the file here, so the load also works when a filter leaves the save benchmark out.
  VARIANT_BOOL ok = VARIANT_FALSE;
  (void)f.table->SaveToFile(name.get(), &ok);
  auto target = CreateSafeArray();
  for (auto _ : state) {
    ok = VARIANT_FALSE;
    (void)target->LoadFromFile(name.get(), &ok);
    if (ok != VARIANT_TRUE) state.SkipWithError("LoadFromFile failed");
  }
}

void BM_Zlib9Compress(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(f.serialized.size())));
  for (auto _ : state) {
    // The previous pass left the packed length in size; the full capacity has to be stated again.
    uLongf size = out.size();
    (void)compress2(out.data(), &size, f.serialized.data(), static_cast<uLong>(f.serialized.size()),
                    9);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(f.serialized.size());
}

void BM_Zlib9Uncompress(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<uint8_t> out(f.serialized.size());
  for (auto _ : state) {
    uLongf size = out.size();
    (void)uncompress(out.data(), &size, f.packed.data(), static_cast<uLong>(f.packed.size()));
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_Zlib9Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StorageSaveToFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib9Uncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StorageLoadFromFile)->Unit(benchmark::kMillisecond);

const RegisterRatio save{
    {"BM_StorageSaveToFile", "BM_Zlib9Compress", 1.25, "SaveToFile 1000x10 / zlib-9 compress"}};
const RegisterRatio load{{"BM_StorageLoadFromFile", "BM_Zlib9Uncompress", 4.0,
                          "LoadFromFile 1000x10 / zlib uncompress"}};
const RegisterRatio load_vs_pack{
    {"BM_StorageLoadFromFile", "BM_Zlib9Compress", 1.25, "LoadFromFile 1000x10 / zlib-9 compress"}};

} // namespace
} // namespace plu::bench
