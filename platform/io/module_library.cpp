// platform/io/module_library.cpp -- libraries installed beside the module.
#include "platform/io/module_library.h"

#include <dlfcn.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace plu::platform::io {
namespace {

// The file mapped at an address, as the kernel names it: always a full path.
std::string mappedFile(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (std::string line; std::getline(maps, line);) {
    uintptr_t low = 0, high = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &low, &high) != 2) continue;
    if (at < low || at >= high) continue;
    const size_t slash = line.find('/');
    return slash == std::string::npos ? std::string() : line.substr(slash);
  }
  return {};
}

} // namespace

std::string thisModulePath() {
  const auto code = reinterpret_cast<const void*>(&thisModulePath);
  std::string path;
  Dl_info info{};
  if (dladdr(code, &info) != 0 && info.dli_fname && info.dli_fname[0] != '\0')
    path = info.dli_fname;
  // A module opened by a relative name is reported by that name, which the current folder
  // would then decide; the kernel's map of the process gives the full one.
  if (!path.empty() && path[0] != '/' && path.find('/') != std::string::npos) {
    if (std::string mapped = mappedFile(code); !mapped.empty()) path = std::move(mapped);
  }
  // The main program may be reported by a bare or relative name.
  if (path.empty() || path.find('/') == std::string::npos) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) path = exe.string();
  }
  return path;
}

std::string besideModule(std::string_view file) {
  const std::string path = thisModulePath();
  if (path.empty()) return {};
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  return folder + "/" + std::string(file);
}

void* openBesideModule(const char* file) {
  // Never unloaded: what the library hands out (its tables, its objects' code) stays in use.
  if (void* loaded = dlopen(file, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) return loaded;
  const std::string path = besideModule(file);
  if (path.empty()) return nullptr;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

} // namespace plu::platform::io
