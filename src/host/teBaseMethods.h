// The seventeen methods every driver of the framework answers (devices in and out as XML, adding
// and deleting devices, the parameter table, switching, texts, plug-in information, table objects,
// the beep), and the handler of the driver method that selects a device.
#pragma once

#include <cstdint>
#include <span>

#include "plu/member_info.h"

namespace plu {

inline constexpr int kBaseMethodCount = 17;
// The framework method table, static data of the module.
[[nodiscard]] std::span<const TMethodInfoStruct> BaseMethodTable();

// The handler of "ВыбратьУстройство,ChoiceDevice" in a driver's own table.
void ChoiceDeviceHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result);

// Sounds the console tone where the system lets it and returns when the time is over.
void SoundBeep(int32_t frequency, int32_t duration_ms);

} // namespace plu
