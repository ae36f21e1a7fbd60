// The module: its four exports, and the one start-up and shut-down that run every unit's own in
// dependency order.
#include <dlfcn.h>
#include <link.h>

#include <cstdint>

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

// The libraries the module is linked against keep allocations and exit handlers in their own
// statics and are not made to be unloaded: they stay for the life of the process, and so does
// what each of them needs in turn. Only the module goes when the loader frees it; so does any
// other module of the process, which is none of this one's to keep.
void keepDependenciesLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) -> int {
        const auto code = reinterpret_cast<ElfW(Addr)>(&keepDependenciesLoaded);
        const ElfW(Dyn)* dynamic = nullptr;
        bool ours = false;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          const ElfW(Addr) start = info->dlpi_addr + segment.p_vaddr;
          if (segment.p_type == PT_LOAD && code >= start && code - start < segment.p_memsz)
            ours = true;
          if (segment.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(start);
        }
        if (!ours) return 0;
        if (!dynamic) return 1;
        ElfW(Addr) strings = 0;
        for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d)
          if (d->d_tag == DT_STRTAB) strings = d->d_un.d_ptr;
        // The loader moves the table's address by the load bias where it may write the section.
        if (strings < info->dlpi_addr) strings += info->dlpi_addr;
        if (!strings) return 1;
        for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d)
          if (d->d_tag == DT_NEEDED)
            (void)dlopen(reinterpret_cast<const char*>(strings + d->d_un.d_val),
                         RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 1;
      },
      nullptr);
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
