// The base model descriptor of the driver and the maker's contact texts that description records
// carry.
#pragma once

#include <cstdint>
#include <string_view>

#include "plu/automation.h"

namespace plu {

// A model as a driver declares it; texts are UTF-8. An empty DisplayName means the model name
// followed by a blank and "№".
struct ModelDescriptor {
  GUID ModelId;
  std::string_view ModelName;
  int32_t Number1;
  int32_t Number2;
  int32_t Number3;
  int32_t Number4;
  int32_t UseZQ;
  std::string_view DisplayName;
  std::string_view Identif;
  std::string_view ClassIdentif;
  std::string_view DeviceType;
};

inline constexpr GUID kBaseModelId{
    0x9828E362, 0xA822, 0x4B95, {0x8C, 0x1E, 0x8A, 0xE9, 0x33, 0xFB, 0xE3, 0xE8}};
inline constexpr int32_t kBaseModelNumbers[4] = {1, 2, 2, 0};
inline constexpr std::string_view kBaseModelClassIdentif = "СервисныйПринтер";

// The base descriptor with the driver's own display texts put in.
[[nodiscard]] constexpr ModelDescriptor MakeBaseModelDescriptor(std::string_view model_name,
                                                                std::string_view identif,
                                                                std::string_view device_type) {
  return {kBaseModelId,
          model_name,
          kBaseModelNumbers[0],
          kBaseModelNumbers[1],
          kBaseModelNumbers[2],
          kBaseModelNumbers[3],
          0,
          {},
          identif,
          kBaseModelClassIdentif,
          device_type};
}

// The maker's contact data of every description record.
inline constexpr std::string_view kMakerDeveloper = "Retail Equipment Drivers Team";
inline constexpr std::string_view kMakerEMail = "support@retail-drivers.example";
inline constexpr std::string_view kMakerWeb = "https://retail-drivers.example";
inline constexpr std::string_view kMakerPhone = "+7 000 000-00-00";
inline constexpr std::string_view kMakerAddress = "Moscow, Russia";

} // namespace plu
