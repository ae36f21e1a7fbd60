// Documents as automation objects: created by class name, driven by member names, taken back.
#include "platform/xml/dom_object.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/safearray.h"

namespace plu::platform::xml {
namespace {

using automation::ComPtr;
using automation::Variant;

// Late-bound calls as a caller of the DOM makes them.
struct Late {
  // Takes the pointer by value and moves it in, so the wrapper keeps the object alive for as long
  // as the test uses it.
  explicit Late(ComPtr<IDispatch> object) : d(std::move(object)) {}
  ComPtr<IDispatch> d;
  // The outcome of the latest call. A failed name lookup returns before description is written, so
  // after one the text of an earlier call can still be there.
  HRESULT hr = S_OK;
  std::string description;

  // Takes the arguments in the caller's order and makes two steps: the name gives an id, then
  // Invoke runs that id. If the lookup fails the result stays empty and hr holds the lookup's
  // code, so tests read hr before they rely on the result.
  Variant call(const char* name, uint16_t flags, std::vector<Variant> args = {}) {
    Variant out;
    std::u16string wide = automation::utf8ToUtf16(name);
    char16_t* names[] = {wide.data()};
    DISPID id = 0;
    hr = d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    if (Failed(hr)) return out;
    // DISPPARAMS wants its arguments reversed: {name, value} is passed as {value, name}. The raw
    // entries are plain copies that release nothing; args still owns the strings and objects and
    // lives until the call returns.
    std::vector<VARIANT> raw(args.rbegin(), args.rend()); // last first
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{raw.data(), nullptr, static_cast<uint32_t>(raw.size()), 0};
    // A property put has to mark the new value with the reserved id DISPID_PROPERTYPUT. The
    // variable put must outlive Invoke, because params keeps only its address.
    if (flags & DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    EXCEPINFO excep{};
    hr = d->Invoke(id, GUID_NULL, 0, flags, &params, &out, &excep, nullptr);
    // The strings in EXCEPINFO belong to the caller, so the text is copied out before they are
    // freed. The structure starts zeroed, which leaves null strings after a call that raised
    // nothing.
    description = automation::bstrToUtf8(excep.bstrDescription);
    automation::bstrFree(excep.bstrSource);
    automation::bstrFree(excep.bstrDescription);
    return out;
  }
  Variant get(const char* name) { return call(name, DISPATCH_PROPERTYGET); }
  Variant method(const char* name, std::vector<Variant> args = {}) {
    return call(name, DISPATCH_METHOD, std::move(args));
  }
  void put(const char* name, Variant value) {
    call(name, DISPATCH_PROPERTYPUT, {std::move(value)});
  }
};

// Opens an object result for further calls by name. The expectation does not stop the test: a
// value of another type is reported here and gives a wrapper around null, on which no member may
// be called.
Late late(const VARIANT& v) {
  EXPECT_EQ(v.vt, VT_DISPATCH);
  return Late(ComPtr<IDispatch>(v.vt == VT_DISPATCH ? v.pdispVal : nullptr));
}

Variant text(const char* s) {
  return Variant::fromText(s);
}
// Checks the type before reading the union. A number or null gives a marker that matches no
// expected text, so the comparison fails readably.
std::string str(const Variant& v) {
  return v.vt == VT_BSTR ? automation::bstrToUtf8(v.bstrVal) : "<not text>";
}

// The class names exist only while a test runs: createInstance depends on the registration in
// SetUp, and TearDown takes it back so that later tests start without it.
class DomObjects : public ::testing::Test {
protected:
  void SetUp() override { registerDomClasses(); }
  void TearDown() override { unregisterDomClasses(); }
};

TEST_F(DomObjects, BothClassNamesMakeDocumentsDrivenByName) {
  for (std::string_view prog_id :
       {kDomProgId, kDomFallbackProgId, std::string_view("msxml2.domdocument")}) {
    SCOPED_TRACE(std::string(prog_id));
    IDispatch* raw = nullptr;
    ASSERT_EQ(automation::createInstance(prog_id, IID_IDispatch, reinterpret_cast<void**>(&raw)),
              S_OK);
    Late doc(ComPtr<IDispatch>::adopt(raw));
    doc.method("setProperty", {text("SelectionLanguage"), text("XPath")});
    ASSERT_EQ(doc.hr, S_OK);
    Variant pi = doc.method("createProcessingInstruction",
                            {text("xml"), text("version=\"1.0\" encoding=\"UTF-16\"")});
    doc.method("appendChild", {pi});
    Variant root = doc.method("createElement", {text("EquList")});
    doc.call("documentElement", DISPATCH_PROPERTYPUTREF, {root});
    ASSERT_EQ(doc.hr, S_OK);
    doc.put("async", Variant::fromBool(false));
    EXPECT_EQ(doc.get("async").boolVal, VARIANT_FALSE);

    Late el = late(doc.method("createElement", {text("Устройство")}));
    el.method("setAttribute", {text("Код"), text("{1}")});
    el.method("setAttribute", {text("Флаг"), Variant::fromBool(true)});
    el.method("setAttribute", {text("Номер"), Variant::fromI4(-5)});
    late(doc.get("documentElement")).method("appendChild", {Variant::fromDispatch(el.d.get())});
    EXPECT_EQ(str(doc.get("xml")),
              "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<EquList><Устройство "
              "Код=\"{1}\" Флаг=\"-1\" Номер=\"-5\"/></EquList>\r\n");

    EXPECT_EQ(str(el.method("getAttribute", {text("Код")})), "{1}");
    EXPECT_EQ(el.method("getAttribute", {text("Нет")}).vt, VT_NULL);
    EXPECT_EQ(str(el.get("nodeName")), "Устройство");
    EXPECT_EQ(el.get("nodeType").lVal, 1);

    Late list = late(doc.method("selectNodes", {text("//Устройство")}));
    EXPECT_EQ(list.get("length").lVal, 1);
    Variant first = list.method("item", {Variant::fromI4(0)});
    EXPECT_EQ(nodeFromVariant(first), nodeFromVariant(Variant::fromDispatch(el.d.get())));
    Variant none = list.method("item", {Variant::fromI4(1)});
    EXPECT_EQ(none.vt, VT_DISPATCH);
    EXPECT_EQ(none.pdispVal, nullptr);
    Variant missing = doc.method("selectSingleNode", {text("//Нет")});
    EXPECT_EQ(missing.vt, VT_DISPATCH);
    EXPECT_EQ(missing.pdispVal, nullptr);

    // The DOM describes none of its objects.
    uint32_t count = 9;
    EXPECT_EQ(doc.d->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(el.d->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
  }
}

// A caller of the DOM gets a value with a NUL and control characters whole, in both directions.
TEST_F(DomObjects, TextInAndOutKeepsNulAndControlCharacters) {
  using namespace std::string_literals;
  const std::string value = "a\0b\x1B"
                            "c"s;
  Late doc(dispatchOf(Document::create()));
  EXPECT_EQ(doc.method("loadXML", {Variant::fromText("<r v=\"a&#x0;b&#x1B;c\"/>")}).boolVal,
            VARIANT_TRUE);
  Late root = late(doc.get("documentElement"));
  EXPECT_EQ(str(root.method("getAttribute", {text("v")})), value);
  root.method("setAttribute", {text("w"), Variant::fromText(value)});
  ASSERT_EQ(root.hr, S_OK);
  root.put("text", Variant::fromText(value));
  ASSERT_EQ(root.hr, S_OK);
  const std::string xml = "<r v=\"a&#x0;b&#x1B;c\" w=\"a&#x0;b&#x1B;c\">a&#x0;b&#x1B;c</r>\r\n";
  EXPECT_EQ(str(doc.get("xml")), xml);
  EXPECT_EQ(str(root.get("text")), value);
  // The text loads into another document as it was.
  Late copy(dispatchOf(Document::create()));
  EXPECT_EQ(copy.method("loadXML", {doc.get("xml")}).boolVal, VARIANT_TRUE);
  EXPECT_EQ(str(copy.get("xml")), xml);
}

TEST_F(DomObjects, FailuresReachTheCaller) {
  Late doc(dispatchOf(Document::create()));
  // Malformed text does not fail the call itself: loadXML answers false, the details wait in
  // parseError, and the document is left without a root element.
  EXPECT_EQ(doc.method("loadXML", {text("<a><b></a>")}).boolVal, VARIANT_FALSE);
  Late error = late(doc.get("parseError"));
  EXPECT_NE(error.get("errorCode").lVal, 0);
  EXPECT_NE(str(error.get("reason")).find("mismatch"), std::string::npos);
  EXPECT_EQ(doc.get("documentElement").pdispVal, nullptr);

  EXPECT_EQ(doc.method("loadXML", {text("<a/>")}).boolVal, VARIANT_TRUE);
  // The unclosed bracket makes the XPath invalid. This is raised as an exception, and its
  // description quotes the expression so that the caller can find it.
  doc.method("selectNodes", {text("/a[")});
  EXPECT_EQ(doc.hr, DISP_E_EXCEPTION);
  EXPECT_NE(doc.description.find("/a["), std::string::npos);
  // This fails in GetIDsOfNames, so Invoke is not reached. The names on offer depend on the node
  // type, as the next call shows.
  doc.method("noSuchMember");
  EXPECT_EQ(doc.hr, DISP_E_UNKNOWNNAME);
  doc.method("getAttribute", {text("x")}); // elements have it, documents not
  EXPECT_EQ(doc.hr, DISP_E_UNKNOWNNAME);
  // Null cannot be converted to text, so the argument itself is refused. The name "1bad" is proper
  // text but starts with a digit, which XML forbids, so it fails later and with another code.
  doc.method("createElement", {Variant::null()});
  EXPECT_EQ(doc.hr, DISP_E_TYPEMISMATCH);
  doc.method("createElement", {text("1bad")});
  EXPECT_EQ(doc.hr, DISP_E_EXCEPTION);
}

// A DOM object that is not ours: it offers only its text and node type.
class ForeignDom final : public IDispatch {
public:
  // Offers only the two basic interfaces, so a caller has no private interface to recognise it by
  // and must work through member names.
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  // Counts without deleting, because the object lives on the test's stack. The count starts at 1
  // for that owner.
  uint32_t Release() override { return --refs; }
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Looks at the first name only. Anything but the two known names fails, so code that asks this
  // object for more cannot succeed.
  HRESULT GetIDsOfNames(const IID&, char16_t** names, uint32_t, LCID, DISPID* ids) override {
    std::u16string_view n(names[0]);
    *ids = n == u"xml" ? 1 : n == u"nodeType" ? 2 : DISPID_UNKNOWN;
    return *ids == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
  }
  // Id 1 answers the XML text, any other id answers 9, the DOM type of a document node. detach
  // hands the string to the caller, who has to free it.
  HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                 uint32_t*) override {
    *result = (id == 1 ? Variant::fromText("<?xml version=\"1.0\"?><Система><Модель/></Система>")
                       : Variant::fromI4(9))
                  .detach();
    return S_OK;
  }
  uint32_t refs = 1;
};

TEST_F(DomObjects, VariantsGiveBackTheirNodes) {
  Document doc = Document::create();
  ASSERT_TRUE(doc.loadXml("<a><b/></a>"));
  Node b = doc.documentElement().firstChild();
  Variant vb = toVariant(b);
  EXPECT_EQ(nodeFromVariant(vb), b);
  Variant vdoc = toVariant(doc);
  EXPECT_EQ(documentFromVariant(vdoc), doc);
  // A variant of a child node leads to the document that owns the node.
  EXPECT_EQ(documentFromVariant(vb), doc);
  // A plain VARIANT has no destructor, so it borrows vb without releasing it. The reference must
  // be followed one level to find the object.
  VARIANT by_ref{};
  by_ref.vt = VT_BYREF | VT_VARIANT;
  by_ref.pvarVal = &vb;
  EXPECT_EQ(nodeFromVariant(by_ref), b);
  // Text is not parsed here, even when it is well-formed XML. Like the variant of an empty node,
  // it gives a null node.
  EXPECT_TRUE(nodeFromVariant(Variant::fromText("<a/>")).isNull());
  EXPECT_TRUE(nodeFromVariant(toVariant(Node())).isNull());

  ForeignDom foreign;
  // The foreign object has no node of ours, so its XML text is parsed into a new document: the
  // result is a copy, not a view.
  Node copy = nodeFromVariant(Variant::fromDispatch(&foreign));
  ASSERT_TRUE(copy.isDocument());
  EXPECT_EQ(copy.ownerDocument().documentElement().nodeName(), "Система");
  // The temporary variant is gone by now, and the count is back at 1: the conversion kept no
  // reference to the foreign object.
  EXPECT_EQ(foreign.refs, 1u);
}

TEST(VariantText, TheDomsConversions) {
  Variant ansi;
  // VT_STRING carries 8-bit characters, which must be converted from the ANSI code page to give
  // the same UTF-8 text as the BSTR case.
  ansi.vt = VT_STRING;
  ansi.strVal = automation::ansiAlloc("\xD7\xE5\xEA");
  struct Case {
    Variant value;
    const char* text; // null: fails
  };
  // Currency is an integer scaled by 10,000: -12345 reads -1.2345, and 20000 reads 2 with no
  // trailing zeros. Reals use a point whatever the language. Null and dates are refused and do not
  // become empty text.
  Case cases[] = {
      {Variant(), ""},
      {Variant::fromText("Чек"), "Чек"},
      {Variant::fromBool(true), "-1"},
      {Variant::fromBool(false), "0"},
      {Variant::fromI4(-42), "-42"},
      {Variant::fromUI1(200), "200"},
      {Variant::fromR8(1.5), "1.5"},
      {Variant::fromR8(0.1), "0.1"},
      {Variant::fromCy(-12345), "-1.2345"},
      {Variant::fromCy(20000), "2"},
      {ansi, "Чек"},
      {Variant::null(), nullptr},
      {Variant::fromDate(1.0), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.vt);
    auto r = variantToText(c.value);
    if (c.text) {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(*r, c.text);
    } else {
      EXPECT_FALSE(r.ok());
    }
  }
}

} // namespace
} // namespace plu::platform::xml
