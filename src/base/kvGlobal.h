// Module-wide settings and system routines of the framework: the host kind, the fixed number and
// date formats, CRC-32, the module's own path, system error texts, event objects and the wait
// that keeps the thread's messages flowing.
#pragma once

#include "platform/text/format_settings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "src/base/kvErrors.h"

namespace plu {

// The platform's operating-system error: the errno value and its "Windows: " text.
class EOSError : public Exception {
public:
  EOSError(int32_t code, const std::string& message) : Exception(message), ErrorCode(code) {}
  int32_t ErrorCode;
};
[[noreturn]] void RaiseOSError(int32_t code);

// Start-up and shut-down of the unit.
void InitKvGlobal();
void DoneKvGlobal();

// The kind of host the module runs under, one byte for the whole module. Any other byte value may
// be set too and is kept as given.
enum class HostKind : uint8_t {
  Unset = 0,    // at load
  Standard = 1, // once the driver-object unit starts; the kind this module runs with
  EditionA = 2, // the host editions host recognition can report
  EditionB = 3,
  EditionC = 4,
  Recognising = 5, // the step through which EditionA and EditionB are reached
};
[[nodiscard]] HostKind GetHostKind();
void SetHostKind(HostKind value);

// The module's number and date formats, fixed at start-up.
// The module's fixed formats are the text layer's settings.
using FormatSettings = platform::text::FormatSettings;
void SetFormatSettings();
[[nodiscard]] const FormatSettings& ModuleFormatSettings();

// Byte i upper-cased where only a..z change.
[[nodiscard]] const std::array<uint8_t, 256>& UpperCaseTable();

// Reflected polynomial 0xEDB88320, the caller's start value, no inversion before or after.
[[nodiscard]] uint32_t CalcCrc32(uint32_t start, const void* data, int32_t length);
[[nodiscard]] uint32_t CalcCrc32(uint32_t start, std::span<const uint8_t> data);

// This module's own file (not the host process's); NameOnly gives the name without extension.
[[nodiscard]] std::string ThisModuleLongFileName(bool name_only);
// This module's file name with its extension, without its folder: what catalogues name it by.
[[nodiscard]] std::string ThisModuleBaseName();
// The module folder, ending in "/".
[[nodiscard]] std::string ThisModuleDir();
// The absolute, normalised form of an existing path; any other path comes back unchanged.
[[nodiscard]] std::string ExpandLongPathName(const std::string& path);

// "Windows: " + the system text of Code (none for 0), then CR LF and Extra when Extra is given.
[[nodiscard]] std::string WindowsErrorText(int32_t code, std::string_view extra = {});

// Event objects. Named ones live in a registry of this process: creating a name that exists
// opens the existing event and leaves its settings as they are.
struct SecurityAttributes {};
class EventObject;
using EventHandle = std::shared_ptr<EventObject>;
[[nodiscard]] EventHandle CreateNamedEvent(const SecurityAttributes* security, bool manual_reset,
                                           bool initially_set, std::string_view name);
// Closes this holder's handle; an empty one raises EOSError.
bool CloseNamedEvent(EventHandle& handle);
void SetNamedEvent(const EventHandle& handle);
void ResetNamedEvent(const EventHandle& handle);
// True when the event was set within timeout_ms; an auto-reset event is reset by the wait.
[[nodiscard]] bool WaitNamedEvent(const EventHandle& handle, uint32_t timeout_ms);

// Waits ms milliseconds while dispatching the calling thread's messages; a handler's failure is
// swallowed.
void DelayWithMessages(uint32_t ms);

} // namespace plu
