// The log file name that all framework modules of a process share. The first module (the host)
// prepares the shared log folder and publishes the name in the process; later ones take it from
// there. The module writes no log records of its own.
#pragma once

#include <cstdint>
#include <string>

namespace plu {

inline constexpr uint16_t CSIDL_APPDATA = 26;
inline constexpr uint16_t CSIDL_COMMON_APPDATA = 35;
inline constexpr size_t kLogNameCapacity = 260; // characters, the ending zero not counted

// One module's part in the arrangement; the module has one (InitBaseLog), tests make more to
// stand for further modules of the process.
class BaseLog {
public:
  // Done is the owner's to call: at static destruction the process registry may be gone.
  BaseLog() = default;
  BaseLog(const BaseLog&) = delete;
  BaseLog& operator=(const BaseLog&) = delete;

  void Init();
  void Done();
  [[nodiscard]] bool IsHost() const { return host_; }
  [[nodiscard]] const std::string& LogFileName() const { return name_; }

private:
  bool host_ = false;
  std::string name_;
};

void InitBaseLog();
void DoneBaseLog();
[[nodiscard]] const std::string& GetLogFileName();

// The host marker's name: the prefix and the process id in upper-case hex of at least 6 digits.
[[nodiscard]] std::string LogHostMarkerName(uint32_t pid);
// The shared log folder, ending in "/": created when missing and opened to all users. Where this
// process may not write the common folder, a log folder of the administrator's that is sticky and
// open to all is still taken there. Where the common folder cannot be used the log folder lies in
// the user's own data folder, then in the temporary folder, as folders of the user's own; empty
// when no place gives such a folder (a link or a folder of another user stands where it would be).
[[nodiscard]] std::string GetLogFolder();
// CSIDL_COMMON_APPDATA: /var/lib (PLU_COMMON_APPDATA overrides it), used when this process may
// write there; otherwise, and for CSIDL_APPDATA, $XDG_DATA_HOME or ~/.local/share. Ends in "/".
[[nodiscard]] std::string GetSpecialFolderPath(uint16_t folder);
// The session of the process; 9999 when it cannot be read.
[[nodiscard]] int32_t GetSessionId();
[[nodiscard]] std::string GetComputerName();

} // namespace plu
