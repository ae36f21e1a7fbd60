// The module: its four exports, and the one start-up and shut-down that run every unit's own in
// dependency order.
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstring>

#include "platform/xml/dom_object.h"
#include "plu/plugin.h"
#include "src/base/BaseLog.h"
#include "src/base/kvGlobal.h"
#include "src/base/kvSafeArray.h"
#include "src/driver/teDllP_Quorel2.h"
#include "src/host/teBaseDllObj.h"
#include "src/host/teEntryPoints.h"
#include "src/templates/uTemplateRegistry.h"

// The build passes the project's version; a bare compile falls back to 0.0.0.0.
#ifndef PLU_VERSION_MAJOR
#define PLU_VERSION_MAJOR 0
#define PLU_VERSION_MINOR 0
#define PLU_VERSION_PATCH 0
#define PLU_VERSION_TWEAK 0
#endif

#define PLU_EXPORT extern "C" __attribute__((visibility("default")))

PLU_EXPORT uint32_t Query() {
  return plu::Query();
}
PLU_EXPORT void PluginControl(plu::IPluginControl** intf) {
  plu::PluginControl(intf);
}
PLU_EXPORT void BeforeFreeLibrary() {
  plu::BeforeFreeLibrary();
}
PLU_EXPORT bool SafeCallEntry(plu::TParams* params, plu::TTaskObject* context) {
  return plu::SafeCallEntry(params, context);
}

namespace {

// Exit destroys every static before it runs the shut-down of a module still loaded (a thread's
// storage of the module defers its unloading); by then there is nothing left to shut down.
bool g_statics_alive = false;
struct StaticsAlive {
  StaticsAlive() { g_statics_alive = true; }
  ~StaticsAlive() { g_statics_alive = false; }
};

// The libraries the module brought in (the toolkit, the OpenMP run-time, the font caches) keep
// allocations in their own statics and are not made to be unloaded: they stay for the life of
// the process, and only the module itself goes when the loader frees it.
void keepDependenciesLoaded() {
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&keepDependenciesLoaded), &self)) return;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* module_base) -> int {
        const char* name = info->dlpi_name;
        if (name && *name && reinterpret_cast<void*>(info->dlpi_addr) != module_base &&
            std::strstr(name, "linux-vdso") == nullptr)
          (void)dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      self.dli_fbase);
}

// Runs while the module loads, before dlopen returns.
__attribute__((constructor)) void moduleStartUp() {
  keepDependenciesLoaded();
  plu::InitBaseLog();
  plu::InitKvGlobal();
  plu::InitBaseDllObj();
  // The host hands settings documents in as DOM objects as well as text.
  plu::platform::xml::registerDomClasses();
  plu::SetModuleVersionResource(plu::ModuleVersion{PLU_VERSION_MAJOR, PLU_VERSION_MINOR,
                                                   PLU_VERSION_PATCH, PLU_VERSION_TWEAK, ""});
  plu::CreateDriverObject();
  // Made on first use otherwise, after the marker, and gone before shut-down could clear it.
  (void)plu::TemplateRegistry();
  // Last: a host that unloads the module from a static of its own during exit then finds the
  // marker gone before any static the shut-down would touch.
  static StaticsAlive alive;
}

// The reverse: the driver object first, then each unit's state, the log arrangement last.
__attribute__((destructor)) void moduleShutDown() {
  if (!g_statics_alive) return;
  plu::FreeDriverObject();
  plu::DoneTemplateRegistry();
  plu::DoneBaseDllObj();
  plu::UnregisterSafeArrayClass();
  plu::platform::xml::unregisterDomClasses();
  plu::DoneKvGlobal();
  plu::DoneBaseLog();
}

} // namespace
