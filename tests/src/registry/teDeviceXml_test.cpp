// A device's settings document: the written form and the forms it loads from.
#include "src/registry/teDeviceXml.h"

#include <gtest/gtest.h>

#include "registry_fixture.h"
#include "src/base/kvTypes.h"

namespace plu::test {
namespace {

// Checks the XML form of a device's settings in both directions: what a device writes, and how it
// takes Id, name and parameters from the current form, an older form and broken input. Most tests
// load into a device of a TestList and compare its fields or its rewritten document. Loading
// replaces the identity as well as the values, so a loaded device carries the document's Id. A
// catalogue given to the list beforehand can add definitions for parameters the device lacks. This
// constant gives a predictable Id where whole texts are compared.
constexpr const char* kId = "{11111111-2222-3333-4444-555555555555}";

TEST(DeviceXml, WrittenDocumentOfANewDevice) {
  TestList list;
  TestDevice* d = list.Add();
  d->Id = StrToGlobalId(std::string_view(kId));
  d->SetParamText("Заметка", "a\r\nb");
  // The second write finds the entry in spite of the lower-case letter and replaces its value; the
  // name keeps its first spelling.
  d->Params.SetItemValue("заметка", "c"); // equal names ignoring case give one element
  // Compares the exact text, including attribute order and line ends. The written names have the
  // digit 4 where the usual spelling has the letter ч; loading accepts both spellings.
  EXPECT_EQ(XmlOf(d->GetDeviceXmlDocument()),
            "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
            "<Устройство Код=\"{11111111-2222-3333-4444-555555555555}\" "
            "КодМодели=\"{9828E362-A822-4B95-8C1E-8AE933FBE3E8}\" "
            "Наименование=\"Тестовый принтер №1\" КодТо4киДоступа=\"\">"
            "<Параметры><Параметр Идентификатор=\"Использовать\" Зна4ение=\"1\"/>"
            "<Параметр Идентификатор=\"Неразделяемое\" Зна4ение=\"0\"/>"
            "<Параметр Идентификатор=\"Заметка\" Зна4ение=\"c\"/></Параметры></Устройство>\r\n");
}

TEST(DeviceXml, RoundTripIntoANewDevice) {
  TestList list;
  TestDevice* a = list.Add();
  a->SetParamText("Использовать", "0");
  a->SetParamText("Заметка", "x\r\ny");
  TestDevice* b = list.Add();
  EXPECT_EQ(b->LoadDeviceXml(a->GetDeviceXmlDocument()), 0);
  // Loading copies the Id too, so two devices of one list now share it; the load does not look for
  // duplicates.
  EXPECT_EQ(b->Id, a->Id);
  EXPECT_EQ(b->Name, a->Name);
  EXPECT_EQ(b->GetParamText("Использовать"), "0");
  EXPECT_EQ(b->GetParamText("Заметка"), "x\r\ny");
}

// The text of a device's document, as a host keeps it, updates the device of another list to the
// same name and values, control codes and NUL included.
TEST(DeviceXml, ControlCodesComeBackThroughTheDocumentsText) {
  using namespace std::string_literals;
  TestList list;
  TestDevice* a = list.Add();
  a->Id = StrToGlobalId(std::string_view(kId));
  // The literal is split because a hex escape takes all hex digits that follow, and the c would be
  // read as part of it. The s suffix supplies the length, so the NUL does not end the text.
  a->Name = "b\x01"
            "c\0d"s;
  // Split for the same reason, as E is a hex digit too. The last three bytes are U+FFFE, which XML
  // 1.0 does not allow as a character.
  const std::string header = "\x1B"
                             "E\x01Шапка\0|\xEF\xBF\xBE"s;
  a->SetParamText("ТекстШапки", header);
  const std::string text = XmlOf(a->GetDeviceXmlDocument());
  // XML 1.0 forbids these references, the one to NUL above all, so a strict parser would refuse
  // the text; the module's own reader has to accept it.
  EXPECT_NE(text.find("Наименование=\"b&#x1;c&#x0;d\""), std::string::npos) << text;

  TestList other;
  // The list is empty, so the update creates the device and gives it the Id from the document.
  DeviceItemPtr updated = other.UpdateDevice(Text(text), 0);
  ASSERT_EQ(other.Count(), 1);
  EXPECT_EQ(other.Device(0)->Id, a->Id);
  EXPECT_EQ(other.Device(0)->Name, a->Name);
  EXPECT_EQ(other.Device(0)->GetParamText("ТекстШапки"), header);
  EXPECT_EQ(XmlOf(other.Device(0)->GetDeviceXmlDocument()), text);
}

TEST(DeviceXml, LoadsChSpellingLowerCaseGuidsAndEnglishNames) {
  TestList list;
  TestDevice* d = list.Add();
  const std::string text =
      "<Система>\r\n<Устройство Код=\"{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}\" "
      "Наименование=\"Касса\">"
      "<Параметры><Параметр Идентификатор=\"usable\" Значение=\"0\"/>"
      "<Параметр Идентификатор=\"Новый\" Значение=\"v\"/></Параметры></Устройство></Система>";
  // The device element is found below the outer element, so a document need not start with it.
  EXPECT_EQ(d->LoadDeviceXml(Text(text)), 0);
  EXPECT_EQ(GlobalIdToStr(d->Id), "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
  EXPECT_EQ(d->Name, "Касса");
  // The parameter called usable in the document sets the existing one by its English name and adds
  // no second entry.
  EXPECT_EQ(d->Params.GetItemValue("Использовать"), "0");
  // A parameter without a known definition is kept, with an empty type name.
  EXPECT_EQ(d->Params.FindPropItem("Новый")->Def().TypeName, "");
  EXPECT_NE(XmlOf(d->GetDeviceXmlDocument()).find("Код=\"{AAAAAAAA-BBBB"), std::string::npos);
}

// Each device of a document with several takes its own items and its own form.
TEST(DeviceXml, OlderFormInsideItsOwnElement) {
  const std::string text =
      "<Система><Устройство Код=\"" + std::string(kId) +
      "\" Описание=\"Старый\"><Параметры><Дополнительно><Item Имя=\"Порт\" Значение=\"COM2\"/>"
      "</Дополнительно><ComPort><Item Имя=\"Baud\" Значение=\"9600\"/></ComPort></Параметры>"
      "</Устройство><Устройство Код=\"\" Наименование=\"Второй\"><Параметры>"
      "<Параметр Идентификатор=\"Порт\" Зна4ение=\"COM9\"/></Параметры></Устройство></Система>";
  TestList list;
  TestDevice* d = list.Add();
  // Loading from the whole document takes the first device element. In the older form the name
  // comes from Описание and the parameters from the items under Дополнительно; those under ComPort
  // are left out, so Baud stays unknown.
  EXPECT_EQ(d->LoadDeviceXml(Text(text)), 0);
  EXPECT_EQ(d->Name, "Старый");
  EXPECT_EQ(d->Params.GetItemValue("Порт"), "COM2");
  EXPECT_EQ(d->Params.FindPropItem("Baud"), nullptr);

  auto doc = XmlDocument::create();
  ASSERT_TRUE(doc.loadXml(text));
  auto devices = doc.node().getElementsByTagName("Устройство");
  ASSERT_EQ(devices.size(), 2u);
  TestDevice* second = list.Add();
  // The form is judged for the element alone: the second device uses Параметр entries, the first
  // uses Item entries, though both sit in one document.
  EXPECT_TRUE(IsCurrentDeviceXml(devices[1]));
  EXPECT_FALSE(IsCurrentDeviceXml(devices[0]));
  // Passing the element itself confines the load to it, so Порт becomes COM9 and not the COM2 of
  // its neighbour.
  EXPECT_EQ(second->LoadDeviceXml(platform::xml::toVariant(devices[1])), 0);
  EXPECT_EQ(second->Name, "Второй");
  EXPECT_EQ(second->Params.GetItemValue("Порт"), "COM9");
}

TEST(DeviceXml, OlderFormWithoutDescriptionFails) {
  TestList list;
  TestDevice* d = list.Add();
  auto [code, message] = ErrorOf([&] {
    (void)d->LoadDeviceXml(Text("<Устройство Код=\"\"><Параметры><ComPort><Item/></ComPort>"
                                "</Параметры></Устройство>"));
  });
  // The absent Описание reads as Null, which cannot become text. The current form is milder:
  // without Наименование it gives an empty name.
  EXPECT_EQ(message, "Could not convert variant of type (Null) into type (String)");
}

TEST(DeviceXml, BadInputChangesNothing) {
  TestList list;
  TestDevice* d = list.Add();
  const GUID id = d->Id;
  const std::string name = d->Name;
  // The bad Id raises before any field is assigned, so the old Id and name survive.
  EXPECT_EQ(ErrorOf([&] { (void)d->LoadDeviceXml(Text(R"(<Устройство Код="abc"/>)")); }).second,
            "Значение не является идентификатором объекта.");
  auto [code, message] = ErrorOf([&] { (void)d->LoadDeviceXml(Text("<Устройство Код=")); });
  EXPECT_EQ(code, 20000);
  EXPECT_FALSE(message.empty());
  // A document without a device element and a value that is no document both answer 0 and change
  // nothing, so 0 does not prove that something was loaded.
  EXPECT_EQ(d->LoadDeviceXml(Text("<Другое/>")), 0);
  EXPECT_EQ(d->LoadDeviceXml(Variant::fromI4(5)), 0);
  EXPECT_EQ(d->Id, id);
  EXPECT_EQ(d->Name, name);
  // Without "Код" and "Наименование": the null GlobalId and an empty name.
  EXPECT_EQ(d->LoadDeviceXml(Text("<Устройство/>")), 0);
  EXPECT_EQ(d->Id, GUID_NULL);
  EXPECT_EQ(d->Name, "");
}

TEST(DeviceXml, CatalogueCompletesParametersTheDeviceLacks) {
  const std::string catalogue =
      "<Система><КлассыОборудования><КлассОборудования Идентификатор=\"Принтер\">"
      "<Модель Код=\"{22222222-2222-3333-4444-555555555555}\" Библиотека=\"" +
      ThisModuleBaseName() +
      "\" Наименование=\"Модель Б\"><Параметры>"
      "<Параметр Идентификатор=\"Скорость\" Наименование=\"Скорость порта\" Тип=\"Число\" "
      "ФлагТолькоЧтение=\"1\" ЗначениеПоУмолчанию=\"9600\" Описание=\"Бод\"/>"
      "<Параметр Идентификатор=\"Использовать\" Наименование=\"Чужое\" Тип=\"String\"/>"
      "</Параметры></Модель></КлассОборудования></КлассыОборудования></Система>";
  std::string converted = catalogue;
  ConvertAccessPointTags(converted, 0);
  TestList list;
  // The catalogue has to be in place before the load, because that is when the device looks up its
  // model and takes over missing definitions.
  list.SetCatalogue(Text(converted));
  TestDevice* d = list.Add();
  EXPECT_EQ(d->LoadDeviceXml(
                Text("<Устройство Код=\"\" КодМодели=\"{22222222-2222-3333-4444-555555555555}\">"
                     "<Параметры><Параметр Идентификатор=\"скорость\" Значение=\"19200\"/>"
                     "</Параметры></Устройство>")),
            0);
  // Definition and value have different sources: caption, type and default come from the
  // catalogue, and 19200 comes from the device's own entry, matched in spite of its lower-case
  // name. The default 9600 does not override it.
  const TPropItem* p = d->Params.FindPropItem("Скорость");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Def().Caption, "Скорость порта");
  EXPECT_EQ(p->Def().TypeName, "Число");
  EXPECT_EQ(p->Def().ReadOnly, 1);
  EXPECT_EQ(p->Def().Default, "9600");
  EXPECT_EQ(p->Def().Description, "Бод");
  EXPECT_EQ(p->Value, "19200");
  // A definition of the module's own is never replaced.
  EXPECT_EQ(d->Params.FindPropItem("Использовать")->Def().Caption, "Использовать");
}

} // namespace
} // namespace plu::test
