// plu-host: loads a plug-in module and runs a script of calls against it, printing one JSON
// object a line. Exit status 0 when the script ran, 1 when the module could not be loaded or
// did not answer Query, 2 for a usage or script error.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "loader/plugin_module.h"
#include "loader/script.h"

namespace {

// Reads the command line, loads the module, feeds it the script and turns the outcome into the
// exit status. Usage errors, an unreadable script among them, are found before the module is
// loaded. The order at the end matters: the runner is destroyed first, then the module is
// unloaded, and only then is a script error reported.
constexpr int kScriptRan = 0;
constexpr int kNotLoaded = 1;
constexpr int kScriptError = 2;

int usage(std::string_view why) {
  std::cerr << "plu-host: " << why << "\n"
            << "usage: plu-host [--lang ru|en] [--raw] MODULE [SCRIPT]\n";
  return kScriptError;
}

} // namespace

int main(int argc, char** argv) {
  using namespace plu::loader;
  ScriptOptions options;
  std::string module_path, script_path;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--lang") {
      if (++i == argc) return usage("--lang needs ru or en");
      std::string_view lang = argv[i];
      if (lang != "ru" && lang != "en") return usage("--lang needs ru or en");
      // Before the module loads, so that it reads the language it is to speak.
      ::setenv("LC_ALL", lang == "ru" ? "ru_RU.UTF-8" : "en_US.UTF-8", 1);
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return usage("unknown option " + std::string(arg));
    } else if (module_path.empty()) {
      module_path = arg;
    } else if (script_path.empty()) {
      script_path = arg;
    } else {
      return usage("too many arguments");
    }
  }
  if (module_path.empty()) return usage("no module given");

  std::ifstream script_file;
  if (!script_path.empty() && script_path != "-") {
    script_file.open(script_path);
    if (!script_file) return usage("cannot read the script " + script_path);
  }
  std::istream& script = script_file.is_open() ? script_file : std::cin;

  auto module = PluginModule::load(module_path);
  if (!module) {
    std::cerr << "plu-host: " << module.error().message << "\n";
    return kNotLoaded;
  }
  std::optional<ScriptError> failed;
  {
    ScriptRunner runner(*module.value(), std::cout, options);
    failed = runner.run(script);
  } // the runner lets go of the module's objects before the module goes
  module.value()->unload();
  if (failed) {
    std::cerr << "plu-host: line " << failed->line << ": " << failed->message << "\n";
    return kScriptError;
  }
  return kScriptRan;
}
