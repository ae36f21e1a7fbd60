// Document helpers: making documents, attributes with a default, the access-point spellings.
#include "src/base/kvXmlUtils.h"

#include <gtest/gtest.h>

#include "platform/automation/bstr.h"
#include "platform/automation/class_registry.h"
#include "platform/xml/dom_object.h"
#include "src/base/kvAutoObject.h"
#include "src/base/kvSafeArray.h"
#include "src/base/kvXmlTags.h"

namespace plu {
namespace {

namespace xml = platform::xml;
using platform::automation::Variant;

class XmlHelpers : public ::testing::Test {
protected:
  // The class registry outlives a single test. One test registers factories that refer to its own
  // local counters, so they must be gone before another test creates a document.
  void TearDown() override { xml::unregisterDomClasses(); }
};

// A new document has its declaration and root in place, loads synchronously and selects by XPath.
TEST_F(XmlHelpers, NewDocumentWithDeclarationAndRoot) {
  XmlDocument doc = NewXmlDocument("EquList", XmlDeclarationText());
  EXPECT_EQ(doc.xml(), "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<EquList/>\r\n");
  // The declaration is a node of its own in front of the root, so the first child is not the root
  // element; callers need documentElement() for that.
  EXPECT_EQ(doc.node().firstChild().nodeType(), xml::NodeType::ProcessingInstruction);
  EXPECT_EQ(doc.documentElement().nodeName(), "EquList");
  EXPECT_FALSE(doc.async());
  EXPECT_EQ(doc.getProperty("SelectionLanguage").value(), "XPath");

  // Both parts are optional. With empty texts neither is added, and the document has no root.
  XmlDocument empty = NewXmlDocument("", "");
  EXPECT_EQ(empty.xml(), "");
  EXPECT_TRUE(empty.documentElement().isNull());
  EXPECT_FALSE(empty.async());

  Variant v;
  // This form hands the document out through a variant, as an automation caller would receive it.
  NewXmlDocument("Устройство", XmlDeclarationText(), v);
  ASSERT_EQ(v.vt, VT_DISPATCH);
  EXPECT_EQ(xml::documentFromVariant(v)->documentElement().nodeName(), "Устройство");
}

TEST_F(XmlHelpers, CreateTakesTheFirstClassThenTheFallback) {
  int first = 0, fallback = 0;
  // Builds a factory that counts its calls in the given variable. The counter is captured by
  // reference, so it must live as long as the registration. detach() passes the new object's
  // reference on to the caller.
  auto factory = [](int& count) {
    return [&count]() -> IUnknown* {
      ++count;
      return xml::dispatchOf(xml::Document::create()).detach();
    };
  };
  platform::automation::registerClass(xml::kDomProgId, xml::kDomClsid, factory(first));
  platform::automation::registerClass(xml::kDomFallbackProgId, xml::kDomFallbackClsid,
                                      factory(fallback));
  Variant doc;
  CreateXmlDocument(doc);
  EXPECT_EQ(first, 1);
  // The second class is not even tried while the first one works.
  EXPECT_EQ(fallback, 0);
  EXPECT_EQ(xml::documentFromVariant(doc)->getProperty("SelectionLanguage").value(), "XPath");

  // With the first name gone the same call has to reach the fallback. The variant still holds the
  // earlier document and is simply filled again.
  platform::automation::unregisterClass(xml::kDomProgId);
  CreateXmlDocument(doc);
  EXPECT_EQ(fallback, 1);

  // With neither name known, the module's own classes step in.
  xml::unregisterDomClasses();
  CreateXmlDocument(doc);
  EXPECT_EQ(doc.vt, VT_DISPATCH);
}

// The default is for a missing node or a missing attribute; an empty value is returned as it is.
TEST_F(XmlHelpers, AttributeWithDefault) {
  XmlDocument doc = CreateXmlDocument();
  ASSERT_TRUE(doc.loadXml("<a x=\"\" y=\"v\">text</a>"));
  XmlNode a = doc.documentElement();
  EXPECT_EQ(GetAttributeDef(XmlNode(), "x", "def"), "def");
  EXPECT_EQ(GetAttributeDef(Variant(), "x", "def"), "def");
  EXPECT_EQ(GetAttributeDef(a, "z", "def"), "def");
  EXPECT_EQ(GetAttributeDef(a, "x", "def"), "");
  EXPECT_EQ(GetAttributeDef(xml::toVariant(a), "y", "def"), "v");
  // A text node exists but cannot have attributes. That is an error, not a case for the default.
  EXPECT_THROW((void)GetAttributeDef(a.firstChild(), "x", "def"), EOleException);
}

// An automation object of another kind that has a getAttribute of its own.
class AttributeObject : public AutoObject<IDispatch, &IID_IDispatch> {
protected:
  [[nodiscard]] bool UsesNameTable() const override { return true; }
  void RegisterNames() override {
    // Answers one name with a text and any other with Null, which is how the caller learns that
    // the attribute is missing. detach() moves the value into the result, so the temporary does
    // not free it.
    AddMethod("getAttribute", 1, [](const AutoArgs& a, VARIANT& r) {
      const Variant name = GetParam(a.Args, 0);
      r = (platform::automation::bstrToUtf8(name.bstrVal) == "есть" ? Variant::fromText("значение")
                                                                    : Variant::null())
              .detach();
    });
  }
};

// The helper must not assume that an object is an XML element. It calls the object's own
// getAttribute, and an object without such a method causes the automation error.
TEST_F(XmlHelpers, AttributeOfAnObjectThatIsNoElementIsAskedOfTheObject) {
  XmlDocument doc = CreateXmlDocument();
  ASSERT_TRUE(doc.loadXml("<a x='1'>text</a>"));
  auto table = CreateSafeArray();
  auto own = MakeAutoObject<AttributeObject>();
  const std::string not_supported = "Method 'getAttribute' not supported by automation object";
  // A null answer marks the cases that must throw, with their text in the last field. A variant
  // holding a null object pointer gives the default, just like an empty one.
  struct Case {
    const char* what;
    Variant node;
    const char* name;
    const char* answer; // null: the automation error
    std::string error = {};
  } const cases[] = {
      {"no object", Variant::fromDispatch(nullptr), "x", "def"},
      {"a table object", Variant::fromDispatch(table.get()), "x", nullptr, not_supported},
      {"a text node", xml::toVariant(doc.documentElement().firstChild()), "x", nullptr,
       not_supported},
      {"a document", xml::toVariant(doc), "x", nullptr, not_supported},
      {"an object with the attribute", Variant::fromDispatch(own.get()), "есть", "значение"},
      {"an object without it", Variant::fromDispatch(own.get()), "нет", "def"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.answer) {
      EXPECT_EQ(GetAttributeDef(c.node, c.name, "def"), c.answer);
      continue;
    }
    try {
      (void)GetAttributeDef(c.node, c.name, "def");
      // Reached only if the call returned, which would mean that the default hid the error.
      ADD_FAILURE() << "no error";
    } catch (const EOleException& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

TEST(AccessPointTags, BothDirections) {
  // A name is converted only where it stands as markup. An attribute name needs a blank before it
  // and an equals sign after it, so the same word right after a quote stays as it is. An element
  // name must match to its end, so one with an extra X is left alone.
  struct Case {
    const char* che;
    const char* four;
  } const cases[] = {
      {"<ТочкиДоступа><ТочкаДоступа Значение=\"1\"/></ТочкиДоступа>",
       "<То4киДоступа><То4каДоступа Зна4ение=\"1\"/></То4киДоступа>"},
      {"<П ФлагТолькоЧтение=\"0\" ЗначениеПоУмолчанию=\"Значение=\" КодТочкиДоступа=\"\"/>",
       "<П ФлагТолько4тение=\"0\" Зна4ениеПоУмол4анию=\"Значение=\" КодТо4киДоступа=\"\"/>"},
      // Not preceded by a blank and followed by "=": no attribute name.
      {"<a b=\"Значение\">Значение ТочкаДоступа</a>",
       "<a b=\"Значение\">Значение ТочкаДоступа</a>"},
      // The end tag of the singular element and a start tag with attributes change with their
      // partners.
      {"<ТочкиДоступа Код=\"1\"><ТочкаДоступа Значение=\"2\"></ТочкаДоступа></ТочкиДоступа >",
       "<То4киДоступа Код=\"1\"><То4каДоступа Зна4ение=\"2\"></То4каДоступа></То4киДоступа >"},
      {"<ТочкиДоступа/><ТочкиДоступаX/>", "<То4киДоступа/><ТочкиДоступаX/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.che);
    std::string s = c.che;
    // Mode 0 puts the digit in and mode 1 takes it out again, so the pair must restore the
    // starting text exactly. Mode 2 leaves that text as it is.
    ConvertAccessPointTags(s, 0);
    EXPECT_EQ(s, c.four);
    ConvertAccessPointTags(s, 1);
    EXPECT_EQ(s, c.che);
    ConvertAccessPointTags(s, 2);
    EXPECT_EQ(s, c.che);
  }
}

// Start and end tags must change together. If one kept its old spelling, the names would no longer
// match and the document would not parse.
TEST(AccessPointTags, SeparateEndTagParsesAfterConversion) {
  std::string s = "<Система><Решения><Решение><ТочкиДоступа>"
                  "<ТочкаДоступа КодТочкиДоступа=\"A\" Значение=\"B\"></ТочкаДоступа>"
                  "</ТочкиДоступа></Решение></Решения></Система>";
  // The conversion has to come before the lookups, because the tag table knows these names only
  // with the digit.
  ConvertAccessPointTags(s, 0);
  XmlDocument doc = XmlDocument::create();
  ASSERT_TRUE(doc.loadXml(s)) << doc.parseError().reason;
  XmlNode point = SelectTagNode(doc.node(), 14, "");
  // The attribute is found under its converted name, while its value went through unchanged.
  EXPECT_EQ(GetTagAttribute(point, taAccessPointCode, ""), "A");
  EXPECT_EQ(GetTagAttribute(point, taValue, ""), "B");
}

} // namespace
} // namespace plu
