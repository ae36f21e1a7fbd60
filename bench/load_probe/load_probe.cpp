// Loads one module through the loader library and makes its first call, then prints the
// seconds that took and the process's resident memory in KiB: what a host pays before the
// module has done anything.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "loader/call_block.h"
#include "loader/plugin_module.h"
#include "platform/automation/variant.h"

namespace {

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MODULE\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  auto module = plu::loader::PluginModule::load(argv[1]);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], module.error().message.c_str());
    return 1;
  }
  const plu::loader::BlockPtr block = plu::loader::makeRequest(
      "КоличествоУстройств", plu::platform::automation::Variant::fromI4(2), {});
  if (!(*module)->call(block.get(), nullptr) || block->ErrorFlag != 0) return 1;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.9f %ld\n", took.count(), residentKiB());
  std::fflush(stdout);
  // The figures are taken; the module's unloading is not part of them.
  std::_Exit(0);
}
