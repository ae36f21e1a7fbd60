// The module's side of the settings forms.
#include "src/driver/uSettingsForms.h"

#include <dlfcn.h>

#include <cstdlib>
#include <exception>
#include <mutex>

#include "platform/automation/variant.h"
#include "platform/io/module_library.h"
#include "platform/printing/printer_list.h"
#include "platform/text/case.h"
#include "src/base/kvDeviceTexts.h"
#include "src/driver/teManagerP_Quorel2.h"
#include "src/driver/uSettingsDialogProcess.h"
#include "src/registry/teDeviceItem.h"

namespace plu {
namespace {

// Runs a step of the device layer; its exception becomes Text and a false result.
template <class Action> bool guarded(std::string& text, Action&& action) {
  try {
    return action();
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "?";
  }
  return false;
}

std::mutex g_forms_mutex;
const SettingsFormsEntries* g_forms = nullptr; // guarded by g_forms_mutex

// The forms library, opened once and kept for the life of the process: Qt is not made to be
// unloaded. A program that links the library already (the forms' tests) has it under its name.
const SettingsFormsEntries* Forms() {
  std::lock_guard guard(g_forms_mutex);
  if (g_forms) return g_forms;
  void* handle = platform::io::openBesideModule(kSettingsFormsFile);
  if (!handle) return nullptr;
  const auto entry = reinterpret_cast<SettingsFormsEntry>(dlsym(handle, kSettingsFormsEntryName));
  const SettingsFormsEntries* forms = entry ? entry() : nullptr;
  if (!forms || forms->Version != kSettingsFormsVersion) return nullptr;
  g_forms = forms;
  return forms;
}

// Qt's widgets, by the name a process that has them has them under.
constexpr const char* kQtWidgetsLibrary = "libQt6Widgets.so.6";

// Qt is asked only in a process that maps its widgets already, so that a host without them
// never loads Qt.
bool HostHasWidgets() {
  void* widgets = dlopen(kQtWidgetsLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (!widgets) return false;
  dlclose(widgets);
  const SettingsFormsEntries* forms = Forms();
  return forms && forms->HostHasWidgets();
}

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Whether anything names a window system; with nothing, Qt has none to try and the dialog is
// cancelled without starting it.
bool DisplayNamed() {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return EnvSet("QT_QPA_PLATFORM") || EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY") ||
         EnvSet("WAYLAND_SOCKET") || (session && std::string_view(session) == "wayland");
}

} // namespace

SettingsDevice::SettingsDevice(TDeviceItem& device) : Device(device) {
  opened_.Assign(Device.Params);
}

SettingsDescription SettingsDevice::Description() const {
  const TDeviceInfoStruct& info = Device.Info;
  const std::string version = FormatVersion(info);
  return {info.ModelName, version,          GetDeviceKindCaption(info.DeviceType),
          info.Developer, info.Description, FormatContactInfo(info)};
}

std::string SettingsDevice::GetString(std::string_view name) const {
  std::string value;
  (void)guarded(value, [&] {
    value = Device.GetString(name);
    return true;
  });
  return value;
}

bool SettingsDevice::SetParamText(std::string_view name, std::string_view value,
                                  std::string& error) {
  return guarded(error, [&] {
    Device.SetParamValue(name, platform::automation::Variant::fromText(value));
    return true;
  });
}

void SettingsDevice::SetDefaults() {
  std::string ignored;
  (void)guarded(ignored, [&] {
    Device.SetDefaults();
    return true;
  });
}

void SettingsDevice::RestoreOpeningValues() {
  Device.Params.Assign(opened_);
}

void SettingsDevice::BeginTest() {
  was_on_ = Device.GetDeviceState() == 1;
  Device.SaveParams();
}

bool SettingsDevice::RunTest(std::string& text) {
  return guarded(text, [&] {
    if (Device.TestSwitchOn(text) != 0) return false;
    text.clear();
    return Device.DeviceTest(text);
  });
}

// The test leaves the device as it found it: the values it came with, and switched on only if
// it was on, opened anew with those values.
void SettingsDevice::EndTest(bool& ok, std::string& text) {
  std::string failure;
  const bool off = guarded(failure, [&] {
    Device.TestSwitchOff();
    return true;
  });
  if (ok && !off) {
    ok = false;
    text = failure;
  }
  Device.RestoreParams();
  if (!was_on_) return;
  const bool on = guarded(failure, [&] {
    Device.SwitchOn();
    if (Device.GetDeviceState() == 1) return true;
    failure = Device.GetErrorText(Device.LastError);
    return false;
  });
  if (ok && !on) {
    ok = false;
    text = failure;
  }
}

std::vector<std::string> SettingsDevice::PrinterNames() const {
  std::vector<std::string> names;
  auto printers = platform::printing::PrinterList::query();
  if (!printers) return names;
  for (const auto& printer : printers->printers())
    names.push_back(printer.name);
  return names;
}

bool SettingsDevice::SameName(std::string_view a, std::string_view b) const {
  return platform::text::equalsNoCase(a, b);
}

SettingsFont SettingsDevice::ParseFont(std::string_view text) const {
  const ParsedFontText font = ParseFontText(text);
  return {font.Name, font.Size};
}

int32_t ShowPrinterSettingsDialog(TDeviceItem& device) {
  SettingsDevice access(device);
  if (HostHasWidgets()) {
    const SettingsFormsEntries* forms = Forms();
    return forms ? forms->ShowPrinterSettings(access) : -1;
  }
  if (!DisplayNamed()) return -1;
  return RunSettingsDialogProcess(access, platform::io::besideModule(kSettingsDialogProgram),
                                  kDialogShownBound);
}

} // namespace plu
