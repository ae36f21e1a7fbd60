// The seven properties every driver of the framework offers, and the handler that maps any other
// property to the current device's parameter of the same name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "plu/member_info.h"

namespace plu {

inline constexpr int kBasePropertyCount = 7;
inline constexpr char kDeviceIsOnPropertyName[] = "УстройствоВключено";
// The framework property table, static data of the module; the dispatcher changes one flag.
[[nodiscard]] std::span<TPropInfoStruct> BasePropertyTable();

bool DeviceIsOnHandler(const TCallContext& context, bool is_set, VARIANT& value,
                       std::string_view name);
// The handler of every property record outside the framework table.
bool TablePropertyHandler(const TCallContext& context, bool is_set, VARIANT& value,
                          std::string_view name);

} // namespace plu
