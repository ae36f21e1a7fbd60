// platform/io/module_library.cpp -- libraries installed beside the module.
#include "platform/io/module_library.h"

#include <dlfcn.h>

namespace plu::platform::io {

std::string besideModule(std::string_view file) {
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&besideModule), &self) || !self.dli_fname) return {};
  const std::string path = self.dli_fname;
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
