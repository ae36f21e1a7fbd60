// Document helpers over the platform DOM.
#include "src/base/kvXmlUtils.h"

#include <array>

#include "platform/automation/bstr.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/unknown.h"
#include "platform/text/variant_convert.h"
#include "platform/xml/dom_object.h"
#include "src/base/kvUtils.h"

namespace plu {

namespace xml = platform::xml;
using platform::automation::ComPtr;
using platform::automation::Variant;

void RaiseXmlError(const platform::Error& error) {
  throw EOleException(error.code, error.message);
}

namespace {

HRESULT createDom(std::string_view prog_id, ComPtr<IDispatch>& out) {
  return platform::automation::createInstance(prog_id, IID_IDispatch,
                                              reinterpret_cast<void**>(out.put()));
}

// Calls Method(Args...) by name on a document object, as every DOM caller does.
Variant invokeByName(IDispatch* d, const char16_t* method, std::initializer_list<Variant> args) {
  DISPID id = 0;
  auto* name = const_cast<char16_t*>(method);
  HRESULT hr = d->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id);
  if (Failed(hr))
    throw EOleException(hr, FormatText("Method '%s' not supported by automation object",
                                       {platform::automation::utf16ToUtf8(method)}));
  std::vector<VARIANT> raw(args.size());
  std::copy(args.begin(), args.end(), raw.rbegin()); // last first; the copies borrow
  DISPPARAMS params{raw.data(), nullptr, static_cast<uint32_t>(raw.size()), 0};
  EXCEPINFO excep{};
  Variant result;
  hr = d->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, &excep, nullptr);
  const std::string description = platform::automation::bstrToUtf8(excep.bstrDescription);
  platform::automation::bstrFree(excep.bstrSource);
  platform::automation::bstrFree(excep.bstrDescription);
  platform::automation::bstrFree(excep.bstrHelpFile);
  if (Failed(hr)) throw EOleException(hr, description.empty() ? "Automation error" : description);
  return result;
}

// The object a variant holds, as something to call by name; null when it holds none.
ComPtr<IDispatch> dispatchOf(const VARIANT& value) {
  const VARIANT& v = platform::automation::variantDeref(value);
  IUnknown* object = nullptr;
  if (v.vt == VT_DISPATCH) object = v.pdispVal;
  if (v.vt == (VT_DISPATCH | VT_BYREF) && v.ppdispVal) object = *v.ppdispVal;
  if (v.vt == VT_UNKNOWN) object = v.punkVal;
  if (v.vt == (VT_UNKNOWN | VT_BYREF) && v.ppunkVal) object = *v.ppunkVal;
  if (!object) return {};
  auto d = platform::automation::queryInterface<IDispatch>(object, IID_IDispatch);
  if (!d) throw EOleException(E_NOINTERFACE, "Interface not supported");
  return d;
}

} // namespace

void CreateXmlDocument(Variant& Doc) {
  ComPtr<IDispatch> dom;
  if (Failed(createDom(xml::kDomProgId, dom))) {
    HRESULT hr = createDom(xml::kDomFallbackProgId, dom);
    if (hr == REGDB_E_CLASSNOTREG) {
      // This build carries its own DOM; nobody has registered it yet.
      xml::registerDomClasses();
      hr = createDom(xml::kDomProgId, dom);
    }
    if (Failed(hr)) throw EOleException(hr, "Invalid class string");
  }
  invokeByName(dom.get(), u"setProperty",
               {Variant::fromText("SelectionLanguage"), Variant::fromText("XPath")});
  Doc = Variant::fromDispatch(dom.get());
}

XmlDocument CreateXmlDocument() {
  Variant doc;
  CreateXmlDocument(doc);
  auto typed = xml::documentFromVariant(doc);
  if (!typed) throw EOleException(E_NOINTERFACE, "Interface not supported");
  return *typed;
}

XmlDocument NewXmlDocument(std::string_view RootName, std::string_view Declaration) {
  XmlDocument doc = CreateXmlDocument();
  if (!Declaration.empty()) {
    XmlNode pi = XmlCheck(doc.createProcessingInstruction("xml", Declaration));
    XmlCheck(doc.node().insertBefore(pi, doc.documentElement()));
  }
  if (!RootName.empty()) XmlCheck(doc.setDocumentElement(XmlCheck(doc.createElement(RootName))));
  doc.setAsync(false);
  return doc;
}

void NewXmlDocument(std::string_view RootName, std::string_view Declaration, Variant& Doc) {
  Doc = xml::toVariant(NewXmlDocument(RootName, Declaration));
}

std::string GetAttributeDef(const XmlNode& Node, std::string_view Name, std::string_view Default) {
  if (Node.isNull()) return std::string(Default);
  if (Node.nodeType() != xml::NodeType::Element)
    throw EOleException(DISP_E_UNKNOWNNAME,
                        "Method 'getAttribute' not supported by automation object");
  auto value = Node.getAttribute(Name);
  return value ? *value : std::string(Default);
}

std::string GetAttributeDef(const VARIANT& Node, std::string_view Name, std::string_view Default) {
  if (const XmlNode node = xml::nodeFromVariant(Node); !node.isNull())
    return GetAttributeDef(node, Name, Default);
  // An object of another kind is asked all the same; whatever it answers, or fails with, stands.
  const ComPtr<IDispatch> object = dispatchOf(Node);
  if (!object) return std::string(Default);
  const Variant value = invokeByName(object.get(), u"getAttribute", {Variant::fromText(Name)});
  if (value.vt == VT_NULL) return std::string(Default);
  auto text = platform::text::varToText(value);
  if (!text) throw EOleException(DISP_E_TYPEMISMATCH, text.error().message);
  return std::move(text).value();
}

namespace {

struct Spelling {
  std::string_view with_che;
  std::string_view with_four;
};

constexpr std::array<Spelling, 6> kAccessPointPairs{{
    {"ТочкиДоступа>", "То4киДоступа>"},
    {"<ТочкаДоступа", "<То4каДоступа"},
    {" ФлагТолькоЧтение=", " ФлагТолько4тение="},
    {" ЗначениеПоУмолчанию=", " Зна4ениеПоУмол4анию="},
    {" КодТочкиДоступа=", " КодТо4киДоступа="},
    {" Значение=", " Зна4ение="},
}};

// The element names in start and end tags, whatever follows the name.
constexpr std::array<Spelling, 2> kAccessPointElements{{
    {"ТочкиДоступа", "То4киДоступа"},
    {"ТочкаДоступа", "То4каДоступа"},
}};

// Renames the element in every start or end tag: "<" or "</", the name, then the end of the name.
std::string renameTags(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) break;
    size_t name = lt + 1 + (lt + 1 < s.size() && s[lt + 1] == '/' ? 1 : 0);
    const size_t end = name + from.size();
    const bool ends_name =
        end < s.size() && std::string_view(" \t\r\n/>").find(s[end]) != std::string_view::npos;
    out.append(s.substr(i, name - i));
    if (ends_name && s.substr(name, from.size()) == from) {
      out.append(to);
      i = end;
    } else {
      i = name;
    }
  }
  out.append(s.substr(std::min(i, s.size())));
  return out;
}

} // namespace

void ConvertAccessPointTags(std::string& S, uint8_t Mode) {
  if (Mode > 1) return;
  for (const auto& pair : kAccessPointPairs) {
    S = Mode == 0 ? ReplaceAll(S, pair.with_che, pair.with_four, false)
                  : ReplaceAll(S, pair.with_four, pair.with_che, false);
  }
  // The pairs miss the end tag "</ТочкаДоступа>" and a start tag "<ТочкиДоступа ...>" with
  // attributes, whose partners they do convert; both names change in every tag so the text
  // stays well-formed.
  for (const auto& element : kAccessPointElements) {
    S = Mode == 0 ? renameTags(S, element.with_che, element.with_four)
                  : renameTags(S, element.with_four, element.with_che);
  }
}

} // namespace plu
