// Fuzz target: one device's settings document, as text or as a parsed document, with a
// catalogue that completes the parameters; what loads writes out and loads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/xml/document.h"
#include "platform/xml/dom_object.h"

namespace {

// Loads a device from the input, writes it out, loads that into a second device and aborts when
// the two differ. The first byte picks text or parsed document, and the rest is the XML. This
// catalogue offers Скорость, which FuzzDevicesList also defines, and Новый, which it does not.
constexpr char kCatalogue[] =
    "<Система><КлассыОборудования><КлассОборудования Идентификатор=\"Принтер\">"
    "<Модель Код=\"{22222222-2222-3333-4444-555555555555}\" Библиотека=\"p_quorel2w.plu\" "
    "Наименование=\"Модель\"><Параметры>"
    "<Параметр Идентификатор=\"Скорость\" Наименование=\"Скорость\" Тип=\"Число\" "
    "ФлагТолько4тение=\"1\" Зна4ениеПоУмол4анию=\"9600\" Описание=\"Бод\"/>"
    "<Параметр Идентификатор=\"Новый\" Тип=\"String\"/>"
    "</Параметры></Модель></КлассОборудования></КлассыОборудования></Система>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plu;
  using namespace plu::fuzz;
  if (size < 1) return 0;
  const bool as_document = data[0] & 1;
  const std::string_view text = AsText({data + 1, size - 1});

  FuzzDevicesList list;
  list.SetCatalogue(Variant::fromText(kCatalogue));
  TDeviceItem* device = list.NewDevice();
  Variant xml = Variant::fromText(text);
  if (as_document) {
    auto doc = platform::xml::Document::create();
    if (!doc.loadXml(text)) return 0;
    xml = platform::xml::toVariant(doc);
  }
  bool loaded = false;
  // A raised Exception and a non-zero result both leave loaded false: the input was refused and
  // there is nothing to compare.
  Contained([&] { loaded = device->LoadDeviceXml(xml) == 0; });
  if (!loaded) return 0;

  TDeviceItem* copy = list.NewDevice();
  const Variant written = device->GetDeviceXmlDocument();
  // Not wrapped in Contained: what the device wrote has to load, so an Exception here escapes as a
  // finding.
  if (copy->LoadDeviceXml(written) != 0) std::abort();
  if (copy->Id != device->Id || copy->Name != device->Name) std::abort();
  for (int32_t i = 0; i < device->Params.Count(); ++i) {
    const TPropItem* p = device->Params.GetItem(i);
    // Looked up by name, so the two devices may keep their parameters in different orders.
    if (copy->Params.GetItemValue(p->Def().Name) != p->Value) std::abort();
  }
  return 0;
}
