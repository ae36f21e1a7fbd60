// platform/io/module_library.h -- libraries installed beside the module, opened when first needed.
#pragma once

#include <string>
#include <string_view>

namespace plu::platform::io {

// The full path of the file that holds this code (the module, or a program linking it), whatever
// name it was opened by and wherever the current folder has moved since; empty when unknown.
[[nodiscard]] std::string thisModulePath();

// `file` in the folder of the file that holds this code.
[[nodiscard]] std::string besideModule(std::string_view file);

// The library `file` as a program that links it already has it, else the one beside the module;
// kept loaded for the life of the process. Null when neither can be opened.
[[nodiscard]] void* openBesideModule(const char* file);

} // namespace plu::platform::io
