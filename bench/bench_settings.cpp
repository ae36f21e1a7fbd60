// Loading the settings document of a list of printers into a fresh list: linear in the number of
// devices, against libxml2's own parse of the same document, and the memory each device keeps.
// Devices put first or last one at a time into a loaded list: the same cost at any list size.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratios.h"
#include "platform/automation/variant.h"
#include "src/driver/teManagerP_Quorel2.h"
#include "src/driver/teManagerP_Quorel2List.h"

namespace plu::bench {
namespace {

using platform::automation::Variant;

// The module's own printer list and device class.
std::unique_ptr<TDevicesList> printerList() {
  return std::make_unique<TManagerP_Quorel2List>(
      [](TDevicesList& list) -> TDeviceItem* { return new TManagerP_Quorel2(&list); });
}

// Devices with distinct codes, each with the settings a configured receipt printer carries.
std::string settingsDocument(int64_t devices) {
  std::string xml = "<Система><Оборудование>";
  char code[48];
  for (int64_t i = 0; i < devices; ++i) {
    std::snprintf(code, sizeof code, "{%08X-0000-4000-8000-%012llX}", static_cast<unsigned>(i + 1),
                  static_cast<unsigned long long>(i));
    xml += std::string("<Устройство Код=\"") + code + "\" Наименование=\"Касса " +
           std::to_string(i + 1) + "\"><Параметры>";
    const std::pair<const char*, std::string> params[] = {
        {"Использовать", "1"},
        {"WinPrinter", "Чеки_" + std::to_string(i % 10)},
        {"WinPrinterFont", "DejaVu Sans Mono;9"},
        {"ДлинаСтроки", std::to_string(32 + i % 10)},
        {"ESCBeep", "27+112+0+50+50"},
        {"InterfaceType", "5"},
        {"FileName", "drawer" + std::to_string(i) + ".bin"}};
    for (const auto& [name, value] : params)
      xml += std::string("<Параметр Идентификатор=\"") + name + "\" Значение=\"" + value + "\"/>";
    xml += "</Параметры></Устройство>";
  }
  return xml + "</Оборудование></Система>";
}

void BM_LoadSettingsXml(benchmark::State& state) {
  const Variant xml = Variant::fromText(settingsDocument(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto list = printerList();
    state.ResumeTiming();
    if (list->LoadSettingsXml(xml) != 0 || list->Count() != state.range(0))
      state.SkipWithError("the document did not load");
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
}

// The anchor: libxml2 parsing the same document's text in this process.
void BM_LibxmlParse(benchmark::State& state) {
  const std::string text = settingsDocument(state.range(0));
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET);
    if (!doc) state.SkipWithError("libxml2 refused the document");
    xmlFreeDoc(doc);
  }
}

constexpr int64_t kDevicesAdded = 100;

// kDevicesAdded devices into a list of state.range(0) printers, put first (InsertDevice) or last
// (UpdateDevice of a new code); the list is brought back to its size between the rounds.
void addDevices(benchmark::State& state, bool first) {
  const int64_t size = state.range(0);
  auto list = printerList();
  if (list->LoadSettingsXml(Variant::fromText(settingsDocument(size))) != 0)
    state.SkipWithError("the document did not load");
  std::vector<Variant> documents;
  char code[48];
  for (int64_t i = 0; i < kDevicesAdded; ++i) {
    std::snprintf(code, sizeof code, "{%08X-1111-4000-8000-000000000000}",
                  static_cast<unsigned>(i + 1));
    documents.push_back(Variant::fromText(std::string("<Устройство Код=\"") + code +
                                          "\" Наименование=\"Новая " + std::to_string(i) +
                                          "\"><Параметры><Параметр Идентификатор=\"ДлинаСтроки\" "
                                          "Значение=\"40\"/></Параметры></Устройство>"));
  }
  std::vector<GUID> added;
  for (auto _ : state) {
    for (const Variant& doc : documents) {
      DeviceItemPtr device = first ? list->InsertDevice(doc, 0) : list->UpdateDevice(doc, 0);
      benchmark::DoNotOptimize(device.get());
    }
    state.PauseTiming();
    if (list->Count() != size + kDevicesAdded) state.SkipWithError("a device was not added");
    added.clear();
    for (int64_t i = 0; i < kDevicesAdded; ++i)
      added.push_back(list->GetDevice(static_cast<int32_t>(first ? i : size + i))->Id);
    for (const GUID& id : added)
      (void)list->DeleteDeviceById(id);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kDevicesAdded);
}

void BM_InsertDevices(benchmark::State& state) {
  addDevices(state, true);
}

// The anchor: the same devices appended.
void BM_UpdateDevices(benchmark::State& state) {
  addDevices(state, false);
}

// Resident memory of this process, in bytes, after freed memory went back to the system.
double residentBytes() {
  malloc_trim(0);
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// What a loaded device keeps resident: the list's growth over loading the document, per device.
void BM_DeviceMemory(benchmark::State& state) {
  const int64_t devices = state.range(0);
  const Variant xml = Variant::fromText(settingsDocument(devices));
  double per_device = 0;
  double in_use = 0;
  for (auto _ : state) {
    auto list = printerList();
    const double before = residentBytes();
    const size_t allocated = mallinfo2().uordblks;
    if (list->LoadSettingsXml(xml) != 0 || list->Count() != devices)
      state.SkipWithError("the document did not load");
    per_device = (residentBytes() - before) / static_cast<double>(devices);
    in_use = static_cast<double>(mallinfo2().uordblks - allocated) / static_cast<double>(devices);
  }
  state.counters["bytes_per_device"] = per_device;
  // For scale: what the devices hold allocated, without the allocator's gaps.
  state.counters["allocated_per_device"] = in_use;
}

// Exactly 1 KB a device, so that the memory figure reads as a ratio like the others.
void BM_OneKilobyte(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(state.iterations());
  state.counters["bytes_per_device"] = 1024;
}

BENCHMARK(BM_LoadSettingsXml)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibxmlParse)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertDevices)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateDevices)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceMemory)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneKilobyte)->Iterations(1);

const RegisterRatio ten_thousand{{"BM_LoadSettingsXml/10000", "BM_LoadSettingsXml/1000", 12,
                                  "settings 10,000 devices / 1,000 devices"}};
const RegisterRatio against_libxml{{"BM_LoadSettingsXml/10000", "BM_LibxmlParse/10000", 5,
                                    "settings 10,000 devices / libxml2 parse of the document"}};
const RegisterRatio insert_sizes{{"BM_InsertDevices/20000", "BM_InsertDevices/1000", 1.5,
                                  "100 inserts into 20,000 devices / into 1,000 devices"}};
const RegisterRatio insert_append{{"BM_InsertDevices/20000", "BM_UpdateDevices/20000", 1.5,
                                   "100 inserts into 20,000 devices / 100 appends by update"}};
const RegisterCounterRatio memory{{"BM_DeviceMemory/10000/iterations:1",
                                   "BM_OneKilobyte/iterations:1", "bytes_per_device", 8,
                                   "resident memory per device (10,000 devices) / 1 KB"}};

} // namespace
} // namespace plu::bench
