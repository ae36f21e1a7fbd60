// Receipts printed from a template: loading the one template all printer devices share, and
// laying a document out by it at the device's row length to print it as one receipt.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/automation/variant.h"
#include "plu/automation.h"

namespace plu {

class TManagerP_Quorel2;

// The registry key of the shared template.
inline constexpr int32_t kPrinterTemplateKey = 1;

// FileName names the template file; when no such file exists, its file-name part is looked for
// in the module folder. 0 with Template the template value, or 10 when nothing could be read
// (the template loaded before stays in use).
[[nodiscard]] int32_t LoadTemplate(TManagerP_Quorel2& device, std::string_view file_name,
                                   platform::automation::Variant& tmpl);

// Element 0 of Args is the document data. 0, 6 with no template loaded, or EndPrint's answer;
// the device's CustomErrorText becomes the template's description.
[[nodiscard]] int32_t PrintTemplateDocument(TManagerP_Quorel2& device, const VARIANT& args);

} // namespace plu
