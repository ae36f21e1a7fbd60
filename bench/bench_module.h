// The built module as the benchmarks drive it: loaded once through the loader library, with
// requests sent through its safe entry.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "loader/call_block.h"
#include "loader/plugin_module.h"

namespace plu::bench {

using platform::automation::Variant;

inline constexpr int32_t kCallMethod = 1;
inline constexpr int32_t kGetProperty = 2;
inline constexpr int32_t kSetProperty = 3;

// The module at Path, loaded once; null when it cannot be loaded (the reason is printed once).
[[nodiscard]] inline loader::PluginModule* ModuleAt(const std::string& path) {
  static std::map<std::string, std::unique_ptr<loader::PluginModule>> loaded;
  if (auto found = loaded.find(path); found != loaded.end()) return found->second.get();
  auto m = loader::PluginModule::load(path);
  if (!m) std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), m.error().message.c_str());
  auto& slot = loaded[path];
  if (m) slot = std::move(m).value();
  return slot.get();
}

// The built module.
[[nodiscard]] inline loader::PluginModule* Module() {
  return ModuleAt(PLU_BENCH_MODULE);
}

// One request as its own chain; true when the module answered it without an error.
[[nodiscard]] inline bool Send(loader::PluginModule& m, std::string_view name, int32_t kind,
                               std::span<const Variant> args = {}) {
  const loader::BlockPtr block = loader::makeRequest(name, Variant::fromI4(kind), args);
  return m.call(block.get(), nullptr) && block->ErrorFlag == 0;
}

// Adds a device from its document and makes it current; its number, or 0 when refused.
[[nodiscard]] inline int32_t AddCurrentDevice(loader::PluginModule& m, std::string_view xml) {
  const Variant doc[] = {Variant::fromText(xml)};
  if (!Send(m, "ДобавитьУстройство", kCallMethod, doc)) return 0;
  const loader::BlockPtr count =
      loader::makeRequest("КоличествоУстройств", Variant::fromI4(kGetProperty), {});
  if (!m.call(count.get(), nullptr) || count->ErrorFlag != 0) return 0;
  const VARIANT& devices = loader::valueAt(*count, 0);
  if (devices.vt != VT_I4) return 0;
  const int32_t number = devices.lVal;
  const Variant select[] = {Variant::fromI4(number)};
  return Send(m, "НомерУстройства", kSetProperty, select) ? number : 0;
}

} // namespace plu::bench
