// Documents and nodes: text in and out, failed loads, nothing from outside, XPath, tree edits.
#include "platform/xml/document.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include "platform/automation/bstr.h"

namespace plu::platform::xml {
namespace {

// Unwraps a result inside an expression. A failure is recorded and a null Node returned, so the
// test runs on. A successful result may hold a null Node too, as when an XPath matches nothing.
Node must(Result<Node> r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? r.value() : Node();
}

// Writes a file into the folder and gives its path.
std::string put(const test::TempDir& dir, const std::string& name, const std::string& bytes) {
  dir.write(name, bytes);
  return dir.file(name);
}

// Declares UTF-16 although the literal is narrow text. loadXml has to go by the characters it is
// given, not by the declaration, or every test using this would fail to load it.
constexpr const char* kCatalogue =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
    "<Система><КлассыОборудования>"
    "<КлассОборудования Код=\"A\" Идентификатор=\"Принтер\">"
    "<Модель Код=\"M1\" Версия=\"2\" Наименование=\"Чек &amp; &quot;лента&quot;\"/>"
    "<Модель Код=\"M2\" Версия=\"3\"/>"
    "</КлассОборудования></КлассыОборудования></Система>\r\n";

TEST(Document, BuiltDocumentWritesDeclarationOnceAndParsesBack) {
  Document doc = Document::create();
  // The declaration is added as an ordinary processing instruction named "xml". Writing the
  // document must use it and not put a second one in front.
  Node pi = must(doc.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-16\""));
  ASSERT_TRUE(doc.node().appendChild(pi).ok());
  Node root = must(doc.createElement("EquList"));
  ASSERT_TRUE(doc.setDocumentElement(root).ok());
  // A line break follows the declaration and the end of the document, but none is put between
  // elements.
  EXPECT_EQ(doc.xml(), "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<EquList/>\r\n");

  Node device = must(doc.createElement("Устройство"));
  ASSERT_TRUE(device.setAttribute("Наименование", "Принтер <1> & \"Ч\"").ok());
  // An empty value is still written, as name="", and does not drop the attribute.
  ASSERT_TRUE(device.setAttribute("КодТо4киДоступа", "").ok());
  ASSERT_TRUE(root.appendChild(device).ok());
  const std::string text = doc.xml();
  EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<EquList><Устройство "
                  "Наименование=\"Принтер &lt;1&gt; &amp; &quot;Ч&quot;\" КодТо4киДоступа=\"\"/>"
                  "</EquList>\r\n");

  // The same text in UTF-16 characters, declaring UTF-16, reads back to the same tree.
  Document back = Document::create();
  ASSERT_TRUE(back.loadXml(automation::utf8ToUtf16(text))) << back.parseError().reason;
  EXPECT_EQ(back.xml(), text);
  // The declaration comes back as a node, so the root element is not the document's first child.
  EXPECT_EQ(back.node().firstChild().nodeType(), NodeType::ProcessingInstruction);
  EXPECT_EQ(back.documentElement().firstChild().getAttribute("Наименование"),
            "Принтер <1> & \"Ч\"");
}

TEST(Document, MalformedTextLeavesDocumentEmptyAndSaysWhy) {
  Document doc = Document::create();
  // Good content first, so that the failed load has something to drop.
  ASSERT_TRUE(doc.loadXml(kCatalogue));
  Node old_root = doc.documentElement();
  EXPECT_FALSE(doc.loadXml("<a><b></a>"));
  EXPECT_TRUE(doc.documentElement().isNull());
  EXPECT_EQ(doc.xml(), "");
  EXPECT_NE(doc.parseError().errorCode, 0);
  // The end tag of a arrives while b is still open.
  EXPECT_NE(doc.parseError().reason.find("mismatch"), std::string::npos) << doc.parseError().reason;
  EXPECT_EQ(doc.parseError().line, 1);
  // A node of the earlier content stays usable.
  EXPECT_EQ(old_root.nodeName(), "Система");

  // Empty text is a failed load with a reason, not an empty document. The good load after it must
  // clear the error.
  EXPECT_FALSE(doc.loadXml(""));
  EXPECT_FALSE(doc.parseError().reason.empty());
  EXPECT_TRUE(doc.loadXml("<a/>"));
  EXPECT_EQ(doc.parseError().errorCode, 0);
}

TEST(Document, LoadsNothingFromOutside) {
  test::TempDir dir;
  const std::string secret = put(dir, "secret.txt", "SECRET");
  const std::string dtd =
      put(dir, "x.dtd", "<!ATTLIST r a CDATA \"FROM-DTD\"><!ENTITY y \"FROM-DTD\">");
  // Three ways in: entity x names a file directly, while entity y and a default for attribute a
  // come from the external DTD.
  const std::string text = "<!DOCTYPE r SYSTEM \"file://" + dtd +
                           "\" [<!ENTITY x SYSTEM \"file://" + secret +
                           "\">]><r>&x;&y;<c>&x;</c></r>";
  Document doc = Document::create();
  // The result is not checked, since what matters is what ended up in the tree; the ASSERT on the
  // root below still requires one.
  doc.loadXml(text);
  EXPECT_EQ(doc.xml().find("SECRET"), std::string::npos);
  EXPECT_EQ(doc.xml().find("FROM-DTD"), std::string::npos);
  Node root = doc.documentElement();
  ASSERT_TRUE(root) << doc.parseError().reason;
  // The references stand for nothing, so the root's text is empty and not an error message or the
  // entity's name.
  EXPECT_EQ(root.text(), "");
  EXPECT_FALSE(root.getAttribute("a").has_value());
  // XPath works out string values by itself, so an entity expanded only during evaluation would
  // show up here and not in xml() or text().
  auto strings = root.selectNodes("//c[contains(., 'SECRET')]");
  ASSERT_TRUE(strings.ok());
  EXPECT_TRUE(strings->empty());
  // The same from a file.
  Document from_file = Document::create();
  // A document loaded from disk has a location of its own to resolve references against, so it is
  // tried separately.
  from_file.load(put(dir, "doc.xml", text));
  EXPECT_EQ(from_file.xml().find("SECRET"), std::string::npos);
}

TEST(Document, FilesInTheirOwnEncoding) {
  test::TempDir dir;
  Document doc = Document::create();
  // The three bytes are "Чек" in windows-1251. Values and xml() come out in UTF-8, while the
  // declaration keeps naming the encoding the file had.
  ASSERT_TRUE(doc.load(put(dir, "cp.xml",
                           "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                           "<Template Description=\"\xD7\xE5\xEA\"/>")))
      << doc.parseError().reason;
  EXPECT_EQ(doc.documentElement().getAttribute("Description"), "Чек");
  EXPECT_EQ(doc.xml(), "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                       "<Template Description=\"Чек\"/>\r\n");

  std::u16string units = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><Т а=\"б\"/>";
  std::string le;
  // The low byte goes first whatever the host's byte order, so U+FEFF becomes FF FE, the
  // little-endian mark. The mark must not appear in the text written back.
  for (char16_t u : units) {
    le += static_cast<char>(u & 0xFF);
    le += static_cast<char>(u >> 8);
  }
  ASSERT_TRUE(doc.load(put(dir, "u16.xml", le))) << doc.parseError().reason;
  EXPECT_EQ(doc.xml(), "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Т а=\"б\"/>\r\n");

  // Creates "x" only to get a path in the folder; with the suffix it names a file that does not
  // exist.
  const std::string missing = put(dir, "x", "") + "-missing";
  EXPECT_FALSE(doc.load(missing));
  EXPECT_EQ(doc.parseError().url, missing);
  // The document held the UTF-16 file until now; a file that cannot be opened empties it just as
  // malformed text does.
  EXPECT_TRUE(doc.documentElement().isNull());
}

// Characters XML 1.0 cannot hold: as character references in attribute values and character
// data, read back by this loader to the same value, from text, characters and files alike.
TEST(Document, ValuesXmlCannotHoldLoadBackAsTheyWere) {
  using namespace std::string_literals;
  // Some literals are split because a hex escape takes in every hex digit after it: "\x01c" would
  // be one character. The s suffix keeps embedded NULs, where a plain literal would end at the
  // first.
  struct Case {
    std::string value;
    std::string written; // in the attribute; the element's text is the same but for CR and LF
  } const cases[] = {
      {"b\x01"s
       "c",
       "b&#x1;c"},
      {"x\0y"s, "x&#x0;y"},
      {"\x1B"
       "p\0"
       "22\x1F\x0B\x0C\x08"s,
       "&#x1B;p&#x0;22&#x1F;&#xB;&#xC;&#x8;"},
      {"\xEF\xBF\xBE-\xEF\xBF\xBF", "&#xFFFE;-&#xFFFF;"},
      {"\xEF\xBF\xBD \xEF\xB7\x90 Чек", "\xEF\xBF\xBD \xEF\xB7\x90 Чек"},
      {"\t", "&#9;"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    Document doc = Document::create();
    Node root = must(doc.createElement("r"));
    ASSERT_TRUE(doc.setDocumentElement(root).ok());
    ASSERT_TRUE(root.setAttribute("a", c.value).ok());
    ASSERT_TRUE(root.appendChild(doc.createTextNode(c.value)).ok());
    EXPECT_EQ(root.getAttribute("a"), c.value);
    EXPECT_EQ(root.text(), c.value);
    const std::string text = doc.xml();
    // Only the tab differs between the two places. XML turns a raw tab in an attribute into a
    // space, so there it needs a reference; in element text it survives as it is.
    const std::string in_text = c.value == "\t" ? "\t" : c.written;
    EXPECT_EQ(text, "<r a=\"" + c.written + "\">" + in_text + "</r>\r\n");

    // Three separate ways in: UTF-8 text, UTF-16 characters and a file.
    Document utf8 = Document::create(), units = Document::create(), file = Document::create();
    ASSERT_TRUE(utf8.loadXml(text)) << utf8.parseError().reason;
    ASSERT_TRUE(units.loadXml(automation::utf8ToUtf16(text))) << units.parseError().reason;
    ASSERT_TRUE(file.load(put(dir, "doc.xml", text))) << file.parseError().reason;
    for (const Document* back : {&utf8, &units, &file}) {
      EXPECT_EQ(back->documentElement().getAttribute("a"), c.value);
      EXPECT_EQ(back->documentElement().text(), c.value);
      // Writing again gives the same text, so repeated loading and saving does not pile up
      // escapes.
      EXPECT_EQ(back->xml(), text);
    }
  }
  // Decimal references and a file in a code page of one byte a character.
  Document doc = Document::create();
  // References are read in forms the writer does not use: decimal, with extra leading zeros for
  // NUL, and with lowercase hex digits.
  ASSERT_TRUE(doc.load(put(dir, "cp.xml",
                           "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                           "<r a=\"\xD7&#27;&#0000;\">&#x1b;</r>")))
      << doc.parseError().reason;
  EXPECT_EQ(doc.documentElement().getAttribute("a"), "Ч\x1B\0"s);
  EXPECT_EQ(doc.documentElement().text(), "\x1B");
}

// Only what the loader itself wrote reads differently: references where XML reads none stay
// text, a text's own noncharacters stay, and raw control characters are refused as before.
TEST(Document, OtherDocumentsReadAsBefore) {
  using namespace std::string_literals;
  Document doc = Document::create();
  // The reference to U+FDD0 is followed by the plain digits 0041, which must stay four digits and
  // not be taken as part of a code. In the comment, the processing instruction and the CDATA
  // section, &#x1B; is six ordinary characters.
  const std::string text = "<r b=\"&#xFDD0;0041\xEF\xB7\x91\"><!-- &#x1B; --><?pi &#x1B;?>"
                           "<![CDATA[&#x1B;]]><a v=\"&#x1B;&#65;\"/>&#xFDD2;001B</r>";
  ASSERT_TRUE(doc.loadXml(text)) << doc.parseError().reason;
  Node root = doc.documentElement();
  EXPECT_EQ(root.getAttribute("b"), "\xEF\xB7\x90"
                                    "0041\xEF\xB7\x91");
  EXPECT_EQ(must(root.selectSingleNode("a")).getAttribute("v"), "\x1B"
                                                                "A");
  // Comments and processing instructions add nothing to the text; the CDATA section does, with its
  // reference unread.
  EXPECT_EQ(root.text(), "&#x1B;\xEF\xB7\x92"
                         "001B");
  // On writing, &#65; has become a plain A, as XML can hold it, while U+001B becomes a reference
  // again.
  EXPECT_EQ(doc.xml(), "<r b=\"\xEF\xB7\x90"
                       "0041\xEF\xB7\x91\"><!-- &#x1B; --><?pi &#x1B;?>"
                       "<![CDATA[&#x1B;]]><a v=\"&#x1B;A\"/>\xEF\xB7\x92"
                       "001B</r>\r\n");

  // Raw control characters and a raw NUL are refused. So is a reference to one inside an entity
  // declaration, even though nothing uses that entity.
  for (const std::string& bad : {"<r a=\"\x1B\"/>"s, "<r>\x01</r>"s, "<r a=\"x\0y\"/>"s,
                                 "<!DOCTYPE r [<!ENTITY e \"&#x1B;\">]><r/>"s}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(doc.loadXml(bad));
    EXPECT_NE(doc.parseError().errorCode, 0);
  }
}

// Where a reference would not be read as one, or a name would be cut at a NUL, nothing is set.
TEST(Document, NamesAndMarkupRefuseWhatTheyCannotHold) {
  using namespace std::string_literals;
  Document doc = Document::create();
  ASSERT_TRUE(doc.loadXml("<r a=\"1\"><?pi x?><!--c--></r>"));
  Node root = doc.documentElement();
  // Cut at the NUL, this name would be "a" and would overwrite the existing attribute; the final
  // xml() shows it is still 1.
  EXPECT_EQ(root.setAttribute("a\0b"s, "v").error().code, kInvalidName);
  EXPECT_EQ(doc.createElement("e\0"s).error().code, kInvalidName);
  // Comments and processing instructions have no references, so there is no way to write this
  // character in them. The next two calls are refused for the same reason.
  EXPECT_EQ(doc.createProcessingInstruction("pi", "\x1B").error().code, kInvalidChar);
  EXPECT_EQ(root.firstChild().setText("y\0"s).error().code, kInvalidChar);
  EXPECT_EQ(root.lastChild().setText("\x1B").error().code, kInvalidChar);
  // Looking up "a" plus a NUL must not find "a"; the XPath below is refused instead of being cut
  // short.
  EXPECT_FALSE(root.getAttribute("a\0"s).has_value());
  EXPECT_EQ(root.selectNodes("@a\0"s).error().code, kXPath);
  EXPECT_EQ(doc.xml(), "<r a=\"1\"><?pi x?><!--c--></r>\r\n");
}

TEST(Document, XPathOverCyrillicNames) {
  Document doc = Document::create();
  ASSERT_TRUE(doc.loadXml(kCatalogue));
  // Both models share one parent, so last() picks M2. The slash inside the quoted "/Система" is
  // text, not a path. A path that matches nothing gives an empty list, not an error.
  struct Case {
    const char* xpath;
    std::vector<std::string> codes;
  } const cases[] = {
      {"/Система/КлассыОборудования/КлассОборудования[@Код='A']/Модель[@Версия='2']", {"M1"}},
      {"/Система/КлассыОборудования/КлассОборудования/Модель", {"M1", "M2"}},
      {"//Модель", {"M1", "M2"}},
      {"/Система[1]//Модель[last()]", {"M2"}},
      {"//Модель[(translate(@Код,\"M\",\"m\")=\"m2\")]", {"M2"}},
      {"//Модель[@Наименование='Чек & \"лента\"']", {"M1"}},
      {"//Модель[@Код=\"/Система\"]", {}},
      {"/Нет", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xpath);
    auto nodes = doc.selectNodes(c.xpath);
    ASSERT_TRUE(nodes.ok()) << nodes.error().message;
    std::vector<std::string> codes;
    // A node without the attribute shows up as "?" in the comparison and is not silently skipped.
    for (const Node& n : *nodes)
      codes.push_back(n.getAttribute("Код").value_or("?"));
    EXPECT_EQ(codes, c.codes);
  }
  Node klass = must(doc.selectSingleNode("//КлассОборудования"));
  // "./" starts at the node, "/" at the root of its document even when asked of an inner node. No
  // match is a success holding a null Node.
  EXPECT_EQ(must(klass.selectSingleNode("./Модель")).getAttribute("Код"), "M1");
  EXPECT_EQ(must(klass.selectSingleNode("/Система")).nodeName(), "Система");
  EXPECT_TRUE(must(klass.selectSingleNode("./Параметры")).isNull());

  // A literal made of any text selects the attribute of exactly that text.
  for (const char* value : {"a.plu", "a\"b.plu", "a'b.plu", "a\"b'c\".plu", "\"'"}) {
    SCOPED_TRACE(value);
    // Each round replaces the value on the first model only, so exactly one node can match.
    ASSERT_TRUE(must(klass.selectSingleNode("./Модель")).setAttribute("Библиотека", value).ok());
    // XPath 1.0 has no escape inside a literal, so a value holding both kinds of quote cannot be
    // written as a single one. Pasting the value between quotes by hand would break the
    // expression.
    auto hit = doc.selectNodes("//Модель[@Библиотека=" + xpathLiteral(value) + "]");
    ASSERT_TRUE(hit.ok()) << hit.error().message;
    ASSERT_EQ(hit->size(), 1u);
    EXPECT_EQ(hit->front().getAttribute("Код"), "M1");
  }

  auto bad = doc.selectNodes("/Система[");
  ASSERT_FALSE(bad.ok());
  // The message quotes the expression, so a caller can tell which one was wrong.
  EXPECT_NE(bad.error().message.find("/Система["), std::string::npos);
  // A valid expression, but its value is a number and not a set of nodes, hence a code of its own.
  EXPECT_EQ(doc.selectNodes("count(//Модель)").error().code, kNotNodeSet);
}

TEST(Document, AttributesAndText) {
  Document doc = Document::create();
  ASSERT_TRUE(doc.loadXml("<a x=\"\" y=\"1\">t<b>u</b><![CDATA[<v>]]></a>"));
  Node a = doc.documentElement();
  // An empty attribute is a value and a missing one is none; callers can tell the two apart.
  EXPECT_EQ(a.getAttribute("x"), "");
  EXPECT_EQ(a.getAttribute("y"), "1");
  EXPECT_FALSE(a.getAttribute("z").has_value());
  EXPECT_FALSE(a.firstChild().getAttribute("y").has_value()); // a text node has none
  // The element's own text, that of its child b and the CDATA content, in document order.
  EXPECT_EQ(a.text(), "tu<v>");
  ASSERT_TRUE(a.removeAttribute("y").ok());
  EXPECT_FALSE(a.getAttribute("y").has_value());
  EXPECT_EQ(a.setAttribute("1bad", "v").error().code, kInvalidName);
  EXPECT_EQ(a.firstChild().setAttribute("k", "v").error().code, kWrongNodeType);
  // Replaces all the children, b and the CDATA section included, but leaves the attributes.
  ASSERT_TRUE(a.setText("new & text").ok());
  EXPECT_EQ(a.xml(), "<a x=\"\">new &amp; text</a>");
  // An attribute can be selected as a node; its xml() is the bare name="value" pair.
  Node attr = must(a.selectSingleNode("@x"));
  EXPECT_EQ(attr.nodeType(), NodeType::Attribute);
  EXPECT_EQ(attr.xml(), "x=\"\"");
}

TEST(Document, TreeEditsKeepHandlesValid) {
  Document source = Document::create();
  ASSERT_TRUE(
      source.loadXml("<Устройство Код=\"1\"><Параметры><Параметр/></Параметры></Устройство>"));
  Document target = Document::create();
  Node root = must(target.createElement("EquList"));
  ASSERT_TRUE(target.setDocumentElement(root).ok());

  // A deep clone from another document is copied in.
  Node clone = source.documentElement().cloneNode(true);
  // Go on with the node that appendChild returns: it is the one known to belong to the target.
  Node inserted = must(root.appendChild(clone));
  EXPECT_EQ(target.xml(),
            "<EquList><Устройство "
            "Код=\"1\"><Параметры><Параметр/></Параметры></Устройство></EquList>\r\n");
  EXPECT_EQ(inserted.ownerDocument(), target);
  // A shallow clone keeps the attributes and drops the children. The source still has its element,
  // as only a clone was moved.
  EXPECT_EQ(source.documentElement().cloneNode(false).xml(), "<Устройство Код=\"1\"/>");

  // Removing keeps the node usable; inserting before a sibling; no node inside itself.
  Node params = inserted.firstChild();
  ASSERT_TRUE(inserted.removeChild(params).ok());
  EXPECT_EQ(params.xml(), "<Параметры><Параметр/></Параметры>");
  EXPECT_TRUE(params.parentNode().isNull());
  Node first = must(target.createElement("Первый"));
  ASSERT_TRUE(root.insertBefore(first, inserted).ok());
  EXPECT_EQ(root.firstChild(), first);
  EXPECT_EQ(first.nextSibling(), inserted);
  // Either call would make root its own ancestor, directly or through its child.
  EXPECT_EQ(root.appendChild(root).error().code, kHierarchy);
  EXPECT_EQ(first.appendChild(root).error().code, kHierarchy);
  // A document takes one root element and no text beside it; replacing the root goes through
  // setDocumentElement.
  EXPECT_EQ(target.node().appendChild(must(target.createElement("Второй"))).error().code,
            kHierarchy);
  EXPECT_EQ(target.node().appendChild(target.createTextNode("x")).error().code, kHierarchy);
  // Text nodes next to each other stay two nodes, so both handles stay valid.
  Node t1 = target.createTextNode("a");
  Node t2 = target.createTextNode("b");
  ASSERT_TRUE(first.appendChild(t1).ok());
  ASSERT_TRUE(first.appendChild(t2).ok());
  EXPECT_EQ(first.childNodes().size(), 2u);
  EXPECT_EQ(first.text(), "ab");

  // Replacing the document element; the old one lives on outside the tree.
  Node other = must(target.createElement("Другой"));
  ASSERT_TRUE(target.setDocumentElement(other).ok());
  // No declaration is written, as none was added to this document.
  EXPECT_EQ(target.xml(), "<Другой/>\r\n");
  EXPECT_EQ(root.firstChild().nodeName(), "Первый");
  // The two elements first and inserted. The parameters removed earlier are no longer counted, and
  // the text nodes are not elements.
  EXPECT_EQ(root.getElementsByTagName("*").size(), 2u);
  EXPECT_EQ(other.parentNode(), target.node());

  // A later load retires the tree; earlier handles still read it.
  ASSERT_TRUE(target.loadXml("<x/>"));
  EXPECT_EQ(other.nodeName(), "Другой");
  // The node has lost its place in the document but not its content, so code holding it across a
  // load must expect a null parent.
  EXPECT_TRUE(other.parentNode().isNull());
}

TEST(Document, PropertiesOfTheDom) {
  Document doc = Document::create();
  // The starting value is only a name here: the XPath tests above run full XPath without setting
  // this property.
  EXPECT_EQ(doc.getProperty("SelectionLanguage").value(), "XSLPattern");
  ASSERT_TRUE(doc.setProperty("SelectionLanguage", "XPath").ok());
  EXPECT_EQ(doc.getProperty("SelectionLanguage").value(), "XPath");
  // A known property with an unknown value fails as well as an unknown property.
  EXPECT_FALSE(doc.setProperty("SelectionLanguage", "SQL").ok());
  EXPECT_EQ(doc.setProperty("NoSuchProperty", "1").error().code, kProperty);
  EXPECT_TRUE(doc.async());
  doc.setAsync(false);
  EXPECT_FALSE(doc.async());
}

} // namespace
} // namespace plu::platform::xml
