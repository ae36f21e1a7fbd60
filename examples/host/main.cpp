// A host of the receipt-printer module: loads it through the loader library, adds the device of
// a settings document, switches it on and prints one line of text on the device's queue. Every
// call's answer is checked: a failure is told on stderr and the exit status is 1.
//
//   plu-example-host DEVICE.xml [TEXT [MODULE]]
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <plu/loader/call_block.h>
#include <plu/loader/plugin_module.h>
#include <plu/platform/automation/bstr.h>

using namespace plu;
using loader::Variant;

// One request to the module; false, with the module's error text, when the block comes back
// flagged.
static bool Call(const loader::PluginModule& module, const char* name, int32_t kind,
                 const std::vector<Variant>& args) {
  loader::BlockPtr block = loader::makeRequest(name, Variant::fromI4(kind), args);
  if (module.call(block.get(), nullptr) && !block->ErrorFlag) return true;
  const VARIANT& text = block->ErrorDescription;
  std::cerr << name << ": error " << block->ErrorCode << ": "
            << (text.vt == VT_BSTR ? platform::automation::bstrToUtf8(text.bstrVal) : "") << "\n";
  return false;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: plu-example-host DEVICE.xml [TEXT [MODULE]]\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in.is_open()) {
    std::cerr << argv[1] << ": cannot be opened\n";
    return 1;
  }
  std::stringstream settings;
  settings << in.rdbuf();
  const std::string text = argc > 2 ? argv[2] : "Hello from the example host";

  auto module = loader::PluginModule::load(argc > 3 ? argv[3] : PLU_MODULE);
  if (!module) {
    std::cerr << module.error().message << "\n";
    return 1;
  }
  loader::PluginModule& m = *module.value();
  const bool switched_on =
      Call(m, "ДобавитьУстройство", kCallMethod, {Variant::fromText(settings.str())}) &&
      Call(m, "НомерУстройства", kSetProperty, {Variant::fromI4(1)}) &&
      Call(m, "Включить", kCallMethod, {Variant::fromI4(1)});
  // "Печать" only adds the line to the device's print buffer; "ВыполнитьПечать" prints the
  // buffer as one job and then opens the drawer.
  const bool printed = switched_on && Call(m, "Печать", kCallMethod, {Variant::fromText(text)}) &&
                       Call(m, "ВыполнитьПечать", kCallMethod, {});
  const bool switched_off = !switched_on || Call(m, "Выключить", kCallMethod, {Variant::fromI4(1)});
  m.unload();
  if (!printed || !switched_off) return 1;
  std::cout << "printed: " << text << "\n";
  return 0;
}
