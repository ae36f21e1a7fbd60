// What the module and its settings forms library say to each other. The forms hold no code of
// the module: they see a device only through ISettingsDevice, which the module implements over
// the device and hands them with each dialog. Nothing here names a Qt type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plu {

// The texts of the dialog's header and information tab.
struct SettingsDescription {
  std::string ModelName;
  std::string Version;
  std::string KindCaption;
  std::string Developer;
  std::string Description;
  std::string ContactInfo;
};

struct SettingsFont {
  std::string Name;
  int Size = 12;
};

// One device as its settings dialog sees it. The forms call it on their GUI thread while the
// host's call waits for the dialog, or from the dialog program over its socket; no operation
// throws.
class ISettingsDevice {
public:
  [[nodiscard]] virtual SettingsDescription Description() const = 0;
  [[nodiscard]] virtual std::string GetString(std::string_view name) const = 0;
  // False, with the device's reason in Error, when the device refuses the value.
  [[nodiscard]] virtual bool SetParamText(std::string_view name, std::string_view value,
                                          std::string& error) = 0;
  // Every parameter back to its default at once.
  virtual void SetDefaults() = 0;
  // The values the dialog opened with, for a dialog that ends without OK after it changed them.
  virtual void RestoreOpeningValues() = 0;

  // The device test with the values the pages have just written: BeginTest keeps the values to
  // come back, RunTest switches the device on and prints, EndTest switches it off, brings the
  // kept values back and switches it on again if it was on. Ok false: Text says why.
  virtual void BeginTest() = 0;
  [[nodiscard]] virtual bool RunTest(std::string& text) = 0;
  virtual void EndTest(bool& ok, std::string& text) = 0;

  // The printers the spooler lists; none when it cannot be reached.
  [[nodiscard]] virtual std::vector<std::string> PrinterNames() const = 0;
  // Whether two names are the same without regard to case, as the module compares them.
  [[nodiscard]] virtual bool SameName(std::string_view a, std::string_view b) const = 0;
  // A font text "name;size" as the module reads it.
  [[nodiscard]] virtual SettingsFont ParseFont(std::string_view text) const = 0;

protected:
  ~ISettingsDevice() = default;
};

inline constexpr uint32_t kSettingsFormsVersion = 2;

// What the forms library offers, found through its one exported function. The module opens the
// library only in a process that has Qt's widgets already; elsewhere the dialog program does.
struct SettingsFormsEntries {
  uint32_t Version;
  // Whether the process has a QApplication with widgets.
  bool (*HostHasWidgets)();
  // The printer device's dialog, shown modally on the host's GUI thread whatever thread calls:
  // 0 when it is closed with OK, -1 otherwise, also when the GUI thread does not take it up.
  int32_t (*ShowPrinterSettings)(ISettingsDevice& device);
  // The body of the dialog program: the dialog over the socket pair at kSettingsDialogSocket.
  int (*RunDialogProgram)(int argc, char** argv);
};

using SettingsFormsEntry = const SettingsFormsEntries* (*)();
inline constexpr const char* kSettingsFormsEntryName = "plu_settings_forms";
// The library's and the dialog program's file names; both lie in the module's folder.
inline constexpr const char* kSettingsFormsFile = "libplu_forms.so";
inline constexpr const char* kSettingsDialogProgram = "plu-settings-dialog";
// The dialog program's end of its socket pair.
inline constexpr int kSettingsDialogSocket = 3;

} // namespace plu
