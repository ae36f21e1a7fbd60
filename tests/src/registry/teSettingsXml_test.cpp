// Settings documents of the whole list and the colour settings.
#include "src/registry/teSettingsXml.h"

#include <gtest/gtest.h>

#include "registry_fixture.h"
#include "src/base/kvTypes.h"

namespace plu::test {
namespace {

// Runs settings documents through the device list in both directions and checks the colour values
// read from XML. Loading matches devices by code: kA is given to a device the list already holds
// and kB to none, so one document covers an update and an append. Reading back takes a selector
// that picks all devices or one. The colour test works on the shared array behind ColorSettings(),
// so it zeroes the array before checking what a load changed.
constexpr const char* kA = "{AAAAAAAA-0000-0000-0000-000000000001}";
constexpr const char* kB = "{BBBBBBBB-0000-0000-0000-000000000002}";

std::string SystemDoc() {
  return std::string("<Система><Оборудование>\r\n<Устройство Код=\"") + kA +
         "\" Наименование=\"Первый\"><Параметры><Параметр Идентификатор=\"Использовать\" "
         "Значение=\"0\"/></Параметры></Устройство><Устройство Код=\"" +
         kB + "\" Наименование=\"Второй\"/></Оборудование></Система>";
}

TEST(SettingsXml, SystemDocumentUpdatesByCodeAndAppends) {
  TestList list;
  TestDevice* existing = list.Add();
  existing->Id = StrToGlobalId(std::string_view(kA));
  // This device carries neither code, so one update and one append turn 2 devices into 3.
  list.Add();
  EXPECT_EQ(list.LoadSettingsXml(Text(SystemDoc())), 0);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Device(0), existing);
  EXPECT_EQ(existing->Name, "Первый");
  EXPECT_EQ(existing->GetParamText("Использовать"), "0");
  EXPECT_EQ(list.Device(2)->Name, "Второй");
  EXPECT_NE(list.SettingsText.find("Зна4ение=\"0\""), std::string::npos);
  EXPECT_EQ(list.SettingsText.find("\r\n"), std::string::npos);
  // Both codes are in the list by now, so a repeated load only updates and the count stays 3.
  EXPECT_EQ(list.LoadSettingsXml(Text(SystemDoc())), 0);
  EXPECT_EQ(list.Count(), 3);
}

TEST(SettingsXml, MalformedTextChangesNothing) {
  TestList list;
  list.Add();
  list.SettingsText = "before";
  EXPECT_EQ(ErrorOf([&] { (void)list.LoadSettingsXml(Text("<Система><Устройство")); }).first,
            20000);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.SettingsText, "before");
  // A value that is not text raises no error, unlike malformed text, and answers 0.
  EXPECT_EQ(list.LoadSettingsXml(Variant::fromI4(1)), 0);
}

TEST(SettingsXml, DocumentOfAllDevicesAndOfOne) {
  TestList list;
  Variant result;
  EXPECT_EQ(list.GetSettingsXml(Variant::fromI4(0), result), 0);
  EXPECT_EQ(XmlOf(result), "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<EquList/>\r\n");
  TestDevice* a = list.Add();
  TestDevice* b = list.Add();
  // Text that is no GlobalId selects the whole list, as the number 0 does.
  EXPECT_EQ(list.GetSettingsXml(Text("не GlobalId"), result), 0);
  auto doc = platform::xml::documentFromVariant(result);
  ASSERT_TRUE(doc);
  auto devices = doc->documentElement().childNodes();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].getAttribute("Наименование"), a->Name);
  EXPECT_EQ(devices[1].getAttribute("Наименование"), b->Name);

  EXPECT_EQ(list.GetSettingsXml(Text(GlobalIdToStr(b->Id)), result), 0);
  EXPECT_EQ(XmlOf(result), XmlOf(b->GetDeviceXmlDocument()));
  EXPECT_EQ(list.GetSettingsXml(Text(""), result), 3);
  EXPECT_EQ(result.vt, VT_NULL);
}

TEST(SettingsXml, Colours) {
  ColorSettings() = {};
  // XML handed over as text is not read: slot 0 keeps its 0 instead of becoming 1.
  LoadColors(Text("<ColorItem ColorForm=\"1\"/>"));
  EXPECT_EQ(ColorSettings()[0], 0);
  auto doc = XmlDocument::create();
  // Only signed decimal integers are taken; "x", "$1B" and "0x1B" become -1.
  ASSERT_TRUE(doc.loadXml(std::string_view(
      "<a><ColorItem ColorForm=\"12\" ColorBody=\"x\" ColorButton=\"\" ColorEdit=\"$1B\" "
      "ColorBorder=\"0x1B\" ColorFont=\"-3\"/></a>")));
  LoadColors(platform::xml::toVariant(doc));
  EXPECT_EQ(ColorSettings(), (std::array<int32_t, 6>{12, -1, -1, -1, -1, -3}));
  ASSERT_TRUE(doc.loadXml(std::string_view("<a/>")));
  // Zeroed again so that the -1 values can only come from this load, which finds no ColorItem.
  ColorSettings() = {};
  LoadColors(platform::xml::toVariant(doc));
  EXPECT_EQ(ColorSettings(), (std::array<int32_t, 6>{-1, -1, -1, -1, -1, -1}));
}

} // namespace
} // namespace plu::test
