// The module-wide registry of loaded receipt templates, kept under numeric keys for the life of
// the module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/variant.h"
#include "src/base/ResultCodes.h"

namespace plu {

struct TTemplateItem {
  int32_t Key = 0;
  std::string Description;
  platform::automation::Variant Template;
};
using TTemplateList = std::vector<TTemplateItem>;

// Stores a copy of Template under Key, replacing an entry of the same key in place. Always 0
// with ErrorText empty.
int32_t RegisterTemplate(int32_t key, std::string_view description, const VARIANT& tmpl,
                         std::string& error_text);
// 0 with a copy of the template and its description (in the system code page's repertoire), or
// 3007 with Template Empty and Description empty. Key 0 asks for the built-in template only.
[[nodiscard]] int32_t GetTemplate(int32_t key, platform::automation::Variant& tmpl,
                                  std::string& description);
// The template built into the module; this build carries none, so the answer is 3007.
[[nodiscard]] int32_t LoadZeroTemplate(platform::automation::Variant& tmpl,
                                       std::string& description);

[[nodiscard]] const TTemplateList& TemplateRegistry();
// Module shut-down: releases every template.
void DoneTemplateRegistry();

} // namespace plu
