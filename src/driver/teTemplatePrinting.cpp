// Template loading and template document printing of the receipt printer.
#include "src/driver/teTemplatePrinting.h"

#include <array>
#include <filesystem>
#include <string>

#include "src/base/ResultCodes.h"
#include "src/base/kvDeviceTexts.h"
#include "src/base/kvSafeArray.h"
#include "src/base/kvUtils.h"
#include "src/driver/teManagerP_Quorel2.h"
#include "src/templates/uTemplateObj.h"
#include "src/templates/uTemplateRegistry.h"
#include "src/templates/uTemplateXml.h"

namespace plu {
namespace {

using platform::automation::Variant;

constexpr std::string_view kRowLengthParam = "ДлинаСтроки";

// A name that names a file is that file, relative to the current folder like any path.
bool fileExists(std::string_view file_name) {
  if (file_name.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(std::string(file_name), ec);
}

// The text after the last folder or drive separator.
std::string_view fileNamePart(std::string_view file_name) {
  const size_t last = file_name.find_last_of("/\\:");
  return last == std::string_view::npos ? file_name : file_name.substr(last + 1);
}

} // namespace

int32_t LoadTemplate(TManagerP_Quorel2& device, std::string_view file_name, Variant& tmpl) {
  tmpl.clear();
  device.CustomErrorText.clear();
  const std::string module_dir = device.GetModuleDir();
  // Never the caller's text itself once it names no file, so XML text is not read as a template.
  const std::string path = fileExists(file_name)
                               ? std::string(file_name)
                               : module_dir + std::string(fileNamePart(file_name));
  int32_t number = 0;
  std::string description;
  LoadTemplateXml(path, number, description, tmpl);
  if (tmpl.isEmpty()) return kResultTemplateFileNotFound;
  (void)RegisterTemplate(kPrinterTemplateKey, description, tmpl, device.CustomErrorText);
  return 0;
}

int32_t PrintTemplateDocument(TManagerP_Quorel2& device, const VARIANT& args) {
  device.CustomErrorText.clear();
  Variant tmpl;
  if (GetTemplate(kPrinterTemplateKey, tmpl, device.CustomErrorText) != 0) {
    device.CustomErrorText = GetDeviceErrorMessage(kResultTemplateNotFound);
    return kResultDeviceError;
  }
  const int32_t width = device.GetParamAsInteger(kRowLengthParam);

  Variant number, description, sections;
  GetSafeArrayElements(tmpl.parray, {&number, &description, &sections});
  const VARIANT& plain = platform::automation::variantDeref(args);
  const SAFEARRAY* array = nullptr;
  if (plain.vt & VT_ARRAY)
    array = (plain.vt & VT_BYREF) ? (plain.pparray ? *plain.pparray : nullptr) : plain.parray;
  const std::array<int32_t, 1> first{0};
  const Variant data = GetArrayElement(array, first);

  const std::string text = RenderTemplate(sections, data, width);
  return device.EndPrint(text);
}

} // namespace plu
