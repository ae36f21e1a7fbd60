// Loading the settings document of a list of 10, 100 and 1000 devices into a fresh list:
// near-linear, and 1000 devices within a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_ratios.h"
#include "platform/automation/variant.h"
#include "src/registry/teDeviceItem.h"
#include "src/registry/teDevicesList.h"
#include "src/registry/teModelConsts.h"

namespace plu::bench {
namespace {

using platform::automation::Variant;

class BenchDevicesList : public TDevicesList {
public:
  BenchDevicesList()
      : TDevicesList([](TDevicesList& list) -> TDeviceItem* { return new TDeviceItem(&list); }) {
    Models->RegisterBaseModel(MakeBaseModelDescriptor("Принтер чеков", "BenchPrinter", "Принтер"));
  }
};

// Devices with distinct codes, each with the parameters a configured printer carries.
std::string settingsDocument(int64_t devices) {
  std::string xml = "<Система><Оборудование>";
  char code[48];
  for (int64_t i = 0; i < devices; ++i) {
    std::snprintf(code, sizeof code, "{%08X-0000-4000-8000-%012llX}", static_cast<unsigned>(i + 1),
                  static_cast<unsigned long long>(i));
    xml += std::string("<Устройство Код=\"") + code + "\" Наименование=\"Касса " +
           std::to_string(i + 1) + "\"><Параметры>";
    for (const char* p : {"Использовать", "Порт", "Скорость", "Шрифт", "ДлинаСтроки", "Заметка"})
      xml += std::string("<Параметр Идентификатор=\"") + p + "\" Значение=\"" +
             std::to_string(i % 10) + "\"/>";
    xml += "</Параметры></Устройство>";
  }
  return xml + "</Оборудование></Система>";
}

void BM_LoadSettingsXml(benchmark::State& state) {
  const Variant xml = Variant::fromText(settingsDocument(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto list = std::make_unique<BenchDevicesList>();
    state.ResumeTiming();
    if (list->LoadSettingsXml(xml) != 0 || list->Count() != state.range(0))
      state.SkipWithError("the document did not load");
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_LoadSettingsXml)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

const RegisterRatio hundred{
    {"BM_LoadSettingsXml/100", "BM_LoadSettingsXml/10", 12, "settings 100 devices / 10 devices"}};
const RegisterRatio thousand{{"BM_LoadSettingsXml/1000", "BM_LoadSettingsXml/100", 12,
                              "settings 1000 devices / 100 devices"}};
const RegisterRatio second{
    {"BM_LoadSettingsXml/1000", "", 1.0, "settings 1000 devices, seconds (limit 1 s)"}};

} // namespace
} // namespace plu::bench
