// The tag tables and the operations that build and read documents through them.
#include "src/base/kvXmlTags.h"

#include <gtest/gtest.h>

#include <vector>

namespace plu {
namespace {

using platform::automation::Variant;

// Checks the type, the code and the exact text together. An exception of another type is not
// caught here and fails the test by itself.
template <class F> void expectFramework(F&& f, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "no exception; expected " << text;
  } catch (const EKvException& e) {
    EXPECT_EQ(e.Code, 20000);
    EXPECT_EQ(e.Message(), text);
  }
}

// Several names are spelled with the digit 4 in place of a letter. Documents are matched by these
// exact characters, so the digit must not be corrected here or in the table.
TEST(TagTables, NamesById) {
  struct Case {
    int32_t id;
    const char* name;
  } const nodes[] = {
      {0, "Параметр"},
      {5, "То4киДоступа"},
      {6, "То4каДоступа"},
      {13, "МодельИЭкземпляр"},
      {15, "./Параметры/Параметр"},
      {27, "//Модель"},
      {28, "//Устройство"},
      {29, "/Система/КлассыОборудования/КлассОборудования%s/Модель"},
      {30, "/Система/Решения/Решение%s/То4киДоступа/То4каДоступа"},
      {31, "Author"},
      {33, "/Система/Решения/Решение/То4киДоступа"},
  };
  for (const auto& c : nodes) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(GetNodeName(c.id), c.name);
  }
  // Attribute ids start at 100, apart from the node ids. Two of them, 122 and 129, carry a dash
  // and are still valid to ask for.
  const Case attrs[] = {
      {100, "Код"},
      {102, "Зна4ение"},
      {105, "ФлагТолько4тение"},
      {106, "Зна4ениеПоУмол4анию"},
      {110, "КодТо4киДоступа"},
      {116, "Компьютер"},
      {118, "Библиотека"},
      {119, "ИспользуетZQ"},
      {120, "ВерсияPLU"},
      {121, "Релиз"},
      {122, "-"},
      {128, "ColorFont"},
      {129, "-"},
      {130, "Preference"},
  };
  for (const auto& c : attrs) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(GetAttrName(c.id), c.name);
  }
  // Each row must sit at the position its id names; a row inserted in the middle without
  // renumbering shows up here.
  for (size_t i = 0; i < NodeTagTable().size(); ++i)
    EXPECT_EQ(NodeTagTable()[i].Id, int32_t(i));
  EXPECT_EQ(NodeTagTable().size(), 34u);
  EXPECT_EQ(XmlDeclarationText(), "version=\"1.0\" encoding=\"UTF-16\"");
  // 13 characters for the version, one blank and 17 for the encoding, so a stray blank or a
  // terminator counted as text would be noticed.
  EXPECT_EQ(XmlDeclarationText().size(), 31u);
}

// Tries the ids just outside each range: nodes run from 0 to 33 and attributes from 100 to 130. Id
// 117 lies inside the range yet has no usable entry, and it gets a message of its own.
TEST(TagTables, BadIds) {
  for (int32_t id : {34, -1})
    expectFramework([&] { (void)GetNodeName(id); }, "Индекс имени узла за пределами границы.");
  for (int32_t id : {99, 131})
    expectFramework([&] { (void)GetAttrName(id); }, "Индекс имени аттрибута за пределами границы.");
  expectFramework([] { (void)GetAttrName(117); }, "Нарушение индекса списка имени аттрибутов");
}

// Version 2 occurs in both classes, so a filter on the version alone cannot pick out a single
// model.
constexpr const char* kCatalogue =
    "<Система><КлассыОборудования>"
    "<КлассОборудования Код=\"A\"><Модель Код=\"1\" Версия=\"2\"/><Модель Код=\"2\" "
    "Версия=\"3\"/></КлассОборудования>"
    "<КлассОборудования Код=\"B\"><Модель Код=\"3\" Версия=\"2\"/></КлассОборудования>"
    "</КлассыОборудования></Система>";

TEST(TagTables, SelectionPaths) {
  // The first filter goes to the end of the path and the second into its %s. A path without that
  // place ignores the second filter, as the next check shows.
  EXPECT_EQ(FormatTagPath(29, "[@Версия='2']", "[@Код='A']"),
            "/Система/КлассыОборудования/КлассОборудования[@Код='A']/Модель[@Версия='2']");
  EXPECT_EQ(FormatTagPath(15, "", "ignored"), "./Параметры/Параметр");

  XmlDocument doc = XmlDocument::create();
  ASSERT_TRUE(doc.loadXml(kCatalogue));
  // The version filter fits models 1 and 3; the class filter then leaves model 1.
  XmlNodeList models = SelectTagNodes(doc.node(), 29, "[@Версия='2']", "[@Код='A']");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(GetTagAttribute(models[0], taCode, ""), "1");
  EXPECT_EQ(SelectTagNodes(doc.node(), 27, "", "").size(), 3u);
  // A path that starts with two slashes searches the whole document even when the call is given an
  // inner node.
  EXPECT_EQ(GetTagAttribute(SelectTagNode(doc.documentElement(), 27, "[@Код='3']"), taVersion, ""),
            "2");
  // Finding nothing is a normal result, a null node, whereas a malformed filter throws.
  EXPECT_TRUE(SelectTagNode(doc.node(), 28, "").isNull());
  EXPECT_THROW((void)SelectTagNodes(doc.node(), 27, "[", ""), EOleException);

  XmlDocument params = XmlDocument::create();
  ASSERT_TRUE(params.loadXml("<Модель><Параметры><Параметр/><Параметр/></Параметры></Модель>"));
  // This path starts with a dot, so it depends on the node passed in: the parameters are looked
  // for below that element.
  EXPECT_EQ(SelectTagNodes(params.documentElement(), 15, "", "").size(), 2u);
  EXPECT_EQ(CreateTagElement(params, tnParameters).nodeName(), "Параметры");
}

TEST(TagTables, AttributesThroughTheTable) {
  XmlDocument doc = XmlDocument::create();
  ASSERT_TRUE(doc.loadXml("<Параметр Зна4ение=\"\"/>"));
  XmlNode p = doc.documentElement();
  // The null node is noticed before the id is looked up, so even an invalid id yields the default.
  EXPECT_EQ(GetTagAttribute(XmlNode(), 999, "def"), "def");
  // An attribute that is present but empty counts as an answer. The default is for a missing one,
  // as the next line shows.
  EXPECT_EQ(GetTagAttribute(p, taValue, "def"), "");
  EXPECT_EQ(GetTagAttribute(p, taName, "def"), "def");
  expectFramework([&] { (void)GetTagAttribute(p, 117, ""); },
                  "Нарушение индекса списка имени аттрибутов");

  expectFramework(
      [&] {
        SetTagAttributes(p, {taCode, taName}, {"a", "b", "c"});
      },
      "Размерности массивов аттрибутов и значений не совпадают");
  // The lengths are compared before the first write, so the element is untouched, in contrast to
  // the bad id further down.
  EXPECT_EQ(p.xml(), "<Параметр Зна4ение=\"\"/>");

  const std::vector<int32_t> ids{taCode, taReadOnly, taName};
  const std::vector<Variant> values{Variant::fromText("{X}"), Variant::fromBool(true),
                                    Variant::fromI4(7)};
  SetTagAttributes(p, ids, values);
  // Values become text on the way in: true is written as -1 and the integer as its digits. New
  // attributes follow the existing one in the order of the ids.
  EXPECT_EQ(p.xml(),
            "<Параметр Зна4ение=\"\" Код=\"{X}\" ФлагТолько4тение=\"-1\" Наименование=\"7\"/>");

  // A bad id stops the loop; what was set before it stays.
  expectFramework(
      [&] {
        SetTagAttributes(p, {taType, 131, taDescription}, {"T", "x", "D"});
      },
      "Индекс имени аттрибута за пределами границы.");
  EXPECT_EQ(GetTagAttribute(p, taType, ""), "T");
  EXPECT_EQ(GetTagAttribute(p, taDescription, "none"), "none");
}

} // namespace
} // namespace plu
