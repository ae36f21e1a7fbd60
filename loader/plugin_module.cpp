// Loading and unloading a plug-in module.
#include "loader/plugin_module.h"

#include <dlfcn.h>

#include "loader/call_block.h"
#include "platform/automation/error_info.h"

namespace plu::loader {

using platform::Error;

namespace {

// Loads a plug-in module, checks that it is one, collects its entry points and later takes it down
// in order. load() fills a PluginModule step by step; a missing control or entry is no failure but
// leaves a null pointer. unload() sends the closing commands through the safe entry while the code
// is still mapped, then closes the library.
std::string dlText() {
  const char* text = dlerror();
  return text ? text : "unknown dynamic-loader error";
}

} // namespace

platform::Result<std::unique_ptr<PluginModule>> PluginModule::load(const std::string& path) {
  std::unique_ptr<PluginModule> m(new PluginModule());
  // A name without "/" would be searched on the library path; the loader means the file given.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // Drops an older error, so that dlText() reports this dlopen.
  dlerror();
  m->handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  // An early return destroys m, whose destructor closes whatever was opened.
  if (!m->handle_) return Error{1, dlText()};
  auto query = reinterpret_cast<TQueryFunc>(dlsym(m->handle_, kQueryExportName));
  if (!query) return Error{1, path + ": no export \"Query\""};
  // The safe entry is not looked up yet, so a refused module gets no closing commands.
  if (uint32_t answer = query(); answer != kPluginQueryValue)
    return Error{1, path + ": Query answered " + std::to_string(answer) + ", no plug-in"};
  m->safe_entry_ = reinterpret_cast<TCallEntry>(dlsym(m->handle_, kSafeCallEntryExportName));
  m->before_free_ =
      reinterpret_cast<TBeforeFreeLibraryFunc>(dlsym(m->handle_, kBeforeFreeLibraryExportName));
  if (auto control =
          reinterpret_cast<TPluginControlFunc>(dlsym(m->handle_, kPluginControlExportName))) {
    control(&m->control_);
  }
  if (m->control_) {
    TCallEntry entry = nullptr;
    if (Succeeded(m->control_->GetCallback(&entry))) m->raw_entry_ = entry;
    // Keeps an error left by the calls above from passing as GetPluInfo's.
    platform::automation::clearErrorInfo();
    IPluInfo* info = nullptr;
    if (Succeeded(m->control_->GetPluInfo(&info))) {
      m->info_ = info;
    } else {
      auto why = platform::automation::takeErrorInfo();
      m->info_error_ = why ? why->description : "GetPluInfo failed";
    }
  } else {
    m->info_error_ = "the module registered no plug-in control";
  }
  return m;
}

PluginModule::~PluginModule() {
  unload();
}

bool PluginModule::call(TParams* chain, TTaskObject* task, bool raw) const {
  TCallEntry entry = raw ? raw_entry_ : safe_entry_;
  if (!entry) return false;
  return entry(chain, task);
}

void PluginModule::unload() {
  // A null handle marks a module already unloaded or never opened.
  if (!handle_) return;
  if (safe_entry_) {
    for (const char* command : {"__@@SwitchOff", "__FRee"}) {
      BlockPtr block = makeCommand(command);
      safe_entry_(block.get(), nullptr);
    }
  }
  if (before_free_) before_free_();
  // These pointers lead into the module and would dangle after dlclose.
  control_ = nullptr;
  info_ = nullptr;
  raw_entry_ = safe_entry_ = nullptr;
  dlclose(handle_);
  handle_ = nullptr;
}

} // namespace plu::loader
