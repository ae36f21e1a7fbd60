// The template registry: one module-wide list of templates in the order their keys first came.
#include "src/templates/uTemplateRegistry.h"

#include <algorithm>

#include "platform/automation/bstr.h"
#include "platform/text/codepage.h"
#include "src/base/ResultCodes.h"
#include "src/templates/uTemplateXml.h"

namespace plu {
namespace {

using platform::automation::Variant;

// Calls into the driver arrive one at a time, so the registry carries no lock.
TTemplateList& registry() {
  // Built on the first call and shared by every function here, so entries last until
  // DoneTemplateRegistry clears them.
  static TTemplateList list;
  return list;
}

TTemplateItem* findKey(int32_t key) {
  auto& list = registry();
  const auto it = std::find_if(list.begin(), list.end(),
                               [key](const TTemplateItem& item) { return item.Key == key; });
  // The pointer leads into the vector, so it holds only until the list next grows or is cleared;
  // use it at once and don't keep it.
  return it == list.end() ? nullptr : &*it;
}

std::string inSystemCodePage(std::string_view text) {
  // The round trip through the system code page reduces the text to what that page can hold, while
  // the result is still UTF-8.
  return platform::text::ansiToUtf8(platform::text::utf8ToAnsi(text));
}

// This build carries no template of its own.
constexpr std::u16string_view kZeroTemplateText;

} // namespace

int32_t RegisterTemplate(int32_t key, std::string_view description, const VARIANT& tmpl,
                         std::string& error_text) {
  error_text.clear();
  TTemplateItem* item = findKey(key);
  // A new key goes to the end and a known key keeps its place, so registering 5, 7, 5 leaves the
  // order 5, 7 with the newer template under 5.
  if (!item) item = &registry().emplace_back();
  item->Key = key;
  item->Description = std::string(description);
  item->Template = tmpl;
  return 0;
}

int32_t GetTemplate(int32_t key, Variant& tmpl, std::string& description) {
  tmpl.clear();
  description.clear();
  // Key 0 never reaches the list search, so an entry registered under 0 is not returned here.
  if (key == 0) return LoadZeroTemplate(tmpl, description);
  const TTemplateItem* item = findKey(key);
  if (!item) return kResultTemplateNotFound;
  tmpl = item->Template;
  description = inSystemCodePage(item->Description);
  return 0;
}

int32_t LoadZeroTemplate(Variant& tmpl, std::string& description) {
  tmpl.clear();
  if (kZeroTemplateText.empty()) return kResultTemplateNotFound;
  // Zero is not negative, so LoadTemplateXml keeps it and ignores the Number attribute of the
  // text.
  int32_t number = 0;
  std::string text_description;
  Variant value;
  LoadTemplateXml(platform::automation::utf16ToUtf8(kZeroTemplateText), number, text_description,
                  value);
  if (value.isEmpty()) return kResultTemplateNotFound;
  tmpl = value;
  description = inSystemCodePage(text_description);
  return 0;
}

const TTemplateList& TemplateRegistry() {
  return registry();
}

void DoneTemplateRegistry() {
  registry().clear();
}

} // namespace plu
