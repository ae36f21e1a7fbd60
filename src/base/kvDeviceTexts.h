// Texts that device drivers share: device kind captions and device result texts (a table apart
// from the framework's error table), pumping the thread's messages, and words of a delimited text.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/messages/message_loop.h"

namespace plu {

// The Russian caption of a device kind identifier (compared with case); any other identifier is
// returned unchanged.
[[nodiscard]] std::string GetDeviceKindCaption(std::string_view kind_id);

// A non-empty custom text unchanged; otherwise the device text of Code, or "Неизвестная ошибка".
[[nodiscard]] std::string GetDeviceErrorMessage(int32_t code, std::string_view custom_text = {});

using DeviceMessage = platform::messages::Message;
// Removes one pending message of the calling thread and dispatches it; false when none was
// pending. A handler's failure is swallowed.
bool PumpOneMessage(DeviceMessage& msg);
// Dispatches every message pending now and any posted meanwhile; a quit message does not stop it.
void PumpMessages();

// A set of 8-bit characters.
using CharSet = std::bitset<256>;
[[nodiscard]] CharSet MakeCharSet(std::string_view chars);

// Words are maximal runs of characters outside Delims, numbered from 1; positions count from 1.
[[nodiscard]] int32_t FindWordStart(int32_t n, std::string_view s, const CharSet& delims);
[[nodiscard]] std::string GetWordAt(int32_t n, std::string_view s, const CharSet& delims);
[[nodiscard]] int32_t CountWords(std::string_view s, const CharSet& delims);

} // namespace plu
