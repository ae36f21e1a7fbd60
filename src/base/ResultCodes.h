// The result codes that several units answer or raise, named once: the results of driver methods
// and device operations, and the framework error codes that more than one unit raises.
#pragma once

#include <cstdint>

namespace plu {

// Results of methods and device operations; a non-zero one has its text in the device texts.
inline constexpr int32_t kResultOk = 0;
inline constexpr int32_t kResultNoDevice = 3;    // no current device, no such printer, not opened
inline constexpr int32_t kResultWrongType = 4;   // an argument of the wrong variant type
inline constexpr int32_t kResultDeviceError = 6; // the device's own text (CustomErrorText)
inline constexpr int32_t kResultTemplateFileNotFound = 10;
inline constexpr int32_t kResultUnknownError = 1001;
inline constexpr int32_t kResultNotSupported = 1003;
inline constexpr int32_t kResultBadArguments = 1004;
inline constexpr int32_t kResultNotReady = 1008;
inline constexpr int32_t kResultPortUnavailable = 1011;
inline constexpr int32_t kResultProtocolError = 1014;
inline constexpr int32_t kResultTemplateNotFound = 3007;

// Framework error codes, raised as the coded exception with their text from the error table.
inline constexpr int32_t kErrorBadStructure = 20028;
inline constexpr int32_t kErrorWrongPropertyType = 20029;
inline constexpr int32_t kErrorBadParameterValue = 20048;
inline constexpr int32_t kErrorBadParameterType = 21004;
inline constexpr int32_t kErrorFunctionNotSupported = 21011;

} // namespace plu
