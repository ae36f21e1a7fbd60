// A plug-in module as the loader holds it: loaded with dlopen, recognised by Query, reached
// through PluginControl, its call entries and IPluInfo; unloaded after "__@@SwitchOff" and
// "__FRee".
#pragma once

#include <memory>
#include <string>

#include "loader/export.h"
#include "platform/result.h"
#include "plu/plugin.h"

namespace plu::loader {

class PluginModule {
public:
  // Fails when the file cannot be loaded, has no Query or Query gives another value.
  [[nodiscard]] PLU_LOADER_API static platform::Result<std::unique_ptr<PluginModule>>
  load(const std::string& path);
  PLU_LOADER_API ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // Null when the module registered none.
  [[nodiscard]] IPluginControl* control() const { return control_; }
  // The raw entry from GetCallback (lets exceptions pass) and the safe entry found by name.
  [[nodiscard]] TCallEntry rawEntry() const { return raw_entry_; }
  [[nodiscard]] TCallEntry safeEntry() const { return safe_entry_; }
  // Null when GetPluInfo failed; the failure's text is then in infoError().
  [[nodiscard]] IPluInfo* info() const { return info_; }
  [[nodiscard]] const std::string& infoError() const { return info_error_; }

  // Sends the chain through the safe entry, or the raw one; false when the entry is missing.
  PLU_LOADER_API bool call(TParams* chain, TTaskObject* task, bool raw = false) const;
  // "__@@SwitchOff", "__FRee", BeforeFreeLibrary, dlclose; once.
  PLU_LOADER_API void unload();

private:
  PluginModule() = default;

  void* handle_ = nullptr;
  IPluginControl* control_ = nullptr;
  TCallEntry raw_entry_ = nullptr;
  TCallEntry safe_entry_ = nullptr;
  TBeforeFreeLibraryFunc before_free_ = nullptr;
  IPluInfo* info_ = nullptr;
  std::string info_error_;
};

} // namespace plu::loader
