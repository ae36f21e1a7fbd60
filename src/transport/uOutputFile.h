// The output text file of the port manager: its encodings and how a command's bytes are written
// in each.
#pragma once

#include <cstdint>
#include <string_view>

#include "src/transport/uCmdList.h"

namespace plu {

// The encoding "FileType" names (without regard to case); any other text is ANSI.
[[nodiscard]] uint8_t EncodingOfFileType(std::string_view file_type);

// A command's bytes (code page 1251) as they go into a file of that encoding.
[[nodiscard]] RawBytes ConvertForFile(RawView data, uint8_t encoding);

} // namespace plu
