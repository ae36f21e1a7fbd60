// The DOM as automation objects: one object class for documents, nodes, node lists and parse
// errors, its members found by name (without regard to case) through a small table.
#include "platform/xml/dom_object.h"

#include <array>
#include <cstdio>
#include <variant>

#include "platform/automation/bstr.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/dispatch_object.h"
#include "platform/automation/error_info.h"
#include "platform/text/codepage.h"

namespace plu::platform::xml {
namespace {

using automation::ComPtr;
using automation::Variant;

// Answers QueryInterface with the object itself, so that our objects are recognised.
constexpr IID kIidDomObject{
    0x5B1E08A3, 0x6E4C, 0x4A4F, {0x9C, 0x21, 0x3D, 0x7A, 0x52, 0x88, 0x0F, 0x10}};

// Numbers handed out by GetIDsOfNames and taken back by Invoke. After kAsync they count up by
// position, so an entry put in the middle renumbers those behind it. An id is reachable only
// through a row in kMembers: dispatch refuses one that has no row for the object's kind.
enum Member : DISPID {
  kItem = 0, // the node list's default member
  kAsync = 1,
  kXml,
  kDocumentElement,
  kParseError,
  kCreateElement,
  kCreateProcessingInstruction,
  kCreateTextNode,
  kLoadXML,
  kLoad,
  kSetProperty,
  kGetProperty,
  kSelectNodes,
  kSelectSingleNode,
  kChildNodes,
  kFirstChild,
  kLastChild,
  kNextSibling,
  kPreviousSibling,
  kParentNode,
  kOwnerDocument,
  kNodeName,
  kNodeType,
  kNodeValue,
  kText,
  kAppendChild,
  kInsertBefore,
  kRemoveChild,
  kCloneNode,
  kGetElementsByTagName,
  kHasChildNodes,
  kGetAttribute,
  kSetAttribute,
  kRemoveAttribute,
  kTagName,
  kLength,
  kNextNode,
  kReset,
  kErrorCode,
  kReason,
  kLine,
  kLinepos,
  kUrl,
  kReadyState,
  kPreserveWhiteSpace,
  kValidateOnParse,
  kResolveExternals,
};

// The order must match the alternatives of DomObject::State, because kind() casts the variant's
// index straight to this enum: index 2 is NodeListState and so List. Reorder both together or
// neither.
enum class Kind { Document, Node, List, Error };

// One name a caller may use, the id it stands for, and the kinds of object that answer to it.
struct MemberName {
  std::u16string_view name;
  Member id;
  std::initializer_list<Kind> kinds;
};

constexpr auto kDoc = Kind::Document;
constexpr auto kNode = Kind::Node;

// Serves both name lookup and the check before a call. Two names may share an id, as baseName and
// nodeName do, and the kinds then add up over their rows. A new member needs a row here as well as
// a case in the handler of its kind.
const MemberName kMembers[] = {
    {u"item", kItem, {Kind::List}},
    {u"async", kAsync, {kDoc}},
    {u"xml", kXml, {kDoc, kNode}},
    {u"documentElement", kDocumentElement, {kDoc}},
    {u"parseError", kParseError, {kDoc}},
    {u"createElement", kCreateElement, {kDoc}},
    {u"createProcessingInstruction", kCreateProcessingInstruction, {kDoc}},
    {u"createTextNode", kCreateTextNode, {kDoc}},
    {u"loadXML", kLoadXML, {kDoc}},
    {u"load", kLoad, {kDoc}},
    {u"setProperty", kSetProperty, {kDoc}},
    {u"getProperty", kGetProperty, {kDoc}},
    {u"selectNodes", kSelectNodes, {kDoc, kNode}},
    {u"selectSingleNode", kSelectSingleNode, {kDoc, kNode}},
    {u"childNodes", kChildNodes, {kDoc, kNode}},
    {u"firstChild", kFirstChild, {kDoc, kNode}},
    {u"lastChild", kLastChild, {kDoc, kNode}},
    {u"nextSibling", kNextSibling, {kDoc, kNode}},
    {u"previousSibling", kPreviousSibling, {kDoc, kNode}},
    {u"parentNode", kParentNode, {kDoc, kNode}},
    {u"ownerDocument", kOwnerDocument, {kDoc, kNode}},
    {u"nodeName", kNodeName, {kDoc, kNode}},
    {u"nodeType", kNodeType, {kDoc, kNode}},
    {u"nodeValue", kNodeValue, {kDoc, kNode}},
    {u"text", kText, {kDoc, kNode}},
    {u"appendChild", kAppendChild, {kDoc, kNode}},
    {u"insertBefore", kInsertBefore, {kDoc, kNode}},
    {u"removeChild", kRemoveChild, {kDoc, kNode}},
    {u"cloneNode", kCloneNode, {kDoc, kNode}},
    {u"getElementsByTagName", kGetElementsByTagName, {kDoc, kNode}},
    {u"hasChildNodes", kHasChildNodes, {kDoc, kNode}},
    {u"getAttribute", kGetAttribute, {kNode}},
    {u"setAttribute", kSetAttribute, {kNode}},
    {u"removeAttribute", kRemoveAttribute, {kNode}},
    {u"tagName", kTagName, {kNode}},
    {u"baseName", kNodeName, {kNode}},
    {u"length", kLength, {Kind::List}},
    {u"nextNode", kNextNode, {Kind::List}},
    {u"reset", kReset, {Kind::List}},
    {u"errorCode", kErrorCode, {Kind::Error}},
    {u"reason", kReason, {Kind::Error}},
    {u"line", kLine, {Kind::Error}},
    {u"linepos", kLinepos, {Kind::Error}},
    {u"url", kUrl, {Kind::Error}},
    {u"readyState", kReadyState, {kDoc}},
    {u"preserveWhiteSpace", kPreserveWhiteSpace, {kDoc}},
    {u"validateOnParse", kValidateOnParse, {kDoc}},
    {u"resolveExternals", kResolveExternals, {kDoc}},
};

// Folds only the letters A to Z, so the result does not depend on a locale: "LOADXML" finds
// "loadXML", while letters outside ASCII must match exactly.
bool sameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// A failed member call: its text goes to the caller's exception record.
struct Failure {
  // DISP_E_EXCEPTION makes Invoke report the message to the caller; another code is returned bare,
  // and its message stays empty.
  HRESULT code;
  std::string message;
};

// What a list object holds: handles collected when the list was made, so nodes inserted later do
// not appear in it. The cursor belongs to the object, and two lists from the same query step
// independently.
struct NodeListState {
  NodeList nodes;
  size_t cursor = 0;
};

// The DOM offers no type information.
class DomObject final : public automation::DispatchObject<IDispatch, &kIidDomObject> {
public:
  using State = std::variant<Document, Node, NodeListState, ParseError>;
  explicit DomObject(State state) : state_(std::move(state)) {}

  // Resolves names[0] among the members that this object's kind supports, so "length" is found on
  // a list but unknown on a document.
  HRESULT GetIDsOfNames(const IID&, char16_t** names, uint32_t count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_POINTER;
    // Later entries are names of arguments. They keep DISPID_UNKNOWN, and their presence turns the
    // answer into DISP_E_UNKNOWNNAME even when the member itself was found.
    for (uint32_t i = 0; i < count; ++i)
      ids[i] = DISPID_UNKNOWN;
    const std::u16string_view wanted = names[0] ? std::u16string_view(names[0]) : u"";
    for (const auto& m : kMembers) {
      if (sameName(m.name, wanted) && supports(m)) {
        ids[0] = m.id;
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME; // members take no named arguments
      }
    }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, uint32_t* arg_err) override {
    // Stands in for a null params. Being an lvalue like *params, it lets Call keep a reference
    // without binding to a temporary.
    static DISPPARAMS no_params{nullptr, nullptr, 0, 0};
    // Call::arg indexes rgvarg on the strength of cArgs alone, so a count without an array has to
    // be stopped here.
    if (params && params->cArgs && !params->rgvarg) return E_INVALIDARG;
    Call call{params ? *params : no_params, flags};
    // The answer is built locally and reaches *result only after success; a failed call leaves the
    // caller's result as it was.
    Variant out;
    try {
      // Two ways to fail: a wrong member, argument count or type returns its own code, while an
      // error of the DOM layer goes through report and returns DISP_E_EXCEPTION.
      if (auto failure = dispatch(id, call, out)) {
        if (failure->code != DISP_E_EXCEPTION) return failure->code;
        report(*failure, excep);
        return DISP_E_EXCEPTION;
      }
    } catch (const std::bad_alloc&) {
      // An exception must not cross the COM boundary, so running out of memory becomes a return
      // code.
      return E_OUTOFMEMORY;
    }
    if (arg_err) *arg_err = 0;
    // detach hands the value's ownership to the caller, who has to clear it.
    if (result) *result = out.detach();
    return S_OK;
  }

  [[nodiscard]] const State& state() const { return state_; }

private:
  // One call's arguments and flags as the member handlers see them. It refers to the caller's
  // DISPPARAMS and must not outlive Invoke.
  struct Call {
    const DISPPARAMS& params;
    uint16_t flags;
    [[nodiscard]] uint32_t count() const { return params.cArgs; }
    // Arguments arrive last first.
    [[nodiscard]] const VARIANT& arg(uint32_t i) const {
      // For setAttribute("id", "7") the array is {"7", "id"} with cArgs 2, so arg(0) reads index
      // 1, "id", and arg(1) reads index 0. i must be below count(); otherwise the unsigned
      // subtraction wraps.
      return automation::variantDeref(params.rgvarg[params.cArgs - 1 - i]);
    }
    // PROPERTYPUTREF is the form used when an object is assigned by reference, as with
    // documentElement, so it counts as a put too.
    [[nodiscard]] bool isPut() const {
      return (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    }
    [[nodiscard]] bool isGet() const {
      return (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) != 0;
    }
  };

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(state_.index()); }
  [[nodiscard]] bool supports(const MemberName& m) const {
    for (Kind k : m.kinds)
      if (k == kind()) return true;
    return false;
  }
  // The node the shared members work on: a document answers with its document node, which is how
  // nodeMember serves both kinds. Lists and errors give a null Node.
  [[nodiscard]] Node node() const {
    if (auto* d = std::get_if<Document>(&state_)) return d->node();
    if (auto* n = std::get_if<Node>(&state_)) return *n;
    return {};
  }

  // Leaves the text in two places: the error info object and, when the caller passed one, the
  // exception record. The strings in the record are new BSTRs that the caller frees.
  static void report(const Failure& f, EXCEPINFO* excep) {
    automation::setErrorInfo({"XML DOM", f.message});
    if (!excep) return;
    *excep = EXCEPINFO{};
    excep->bstrSource = automation::bstrFromUtf8("XML DOM");
    excep->bstrDescription = automation::bstrFromUtf8(f.message);
    excep->scode = E_FAIL;
  }

  // Only the message survives; the layer's own error code is dropped, and callers see
  // DISP_E_EXCEPTION.
  static std::optional<Failure> fromError(const Error& e) {
    return Failure{DISP_E_EXCEPTION, e.message};
  }

  // Argument readers: a type that does not fit is a type mismatch of the call.
  static std::optional<Failure> textArg(const Call& c, uint32_t i, std::string& out) {
    // A missing argument is told apart from one of the wrong type: too few gives
    // DISP_E_BADPARAMCOUNT, a value without a text form DISP_E_TYPEMISMATCH.
    if (c.count() <= i) return Failure{DISP_E_BADPARAMCOUNT, {}};
    auto text = variantToText(c.arg(i));
    if (!text) return Failure{DISP_E_TYPEMISMATCH, {}};
    out = std::move(text.value());
    return std::nullopt;
  }
  // Takes integers as well as VT_BOOL, since callers may pass 0 or 1 for a flag; a nonzero number
  // is true. Text is a type mismatch.
  static std::optional<Failure> boolArg(const Call& c, uint32_t i, bool& out) {
    if (c.count() <= i) return Failure{DISP_E_BADPARAMCOUNT, {}};
    const VARIANT& v = c.arg(i);
    switch (v.vt) {
    case VT_BOOL:
      out = v.boolVal != VARIANT_FALSE;
      return std::nullopt;
    case VT_I2:
      out = v.iVal != 0;
      return std::nullopt;
    case VT_I4:
    case VT_INT:
      out = v.lVal != 0;
      return std::nullopt;
    case VT_UI1:
      out = v.bVal != 0;
      return std::nullopt;
    default:
      return Failure{DISP_E_TYPEMISMATCH, {}};
    }
  }
  // Success can still leave out untouched, so callers pass in a default Node and get "no node" for
  // an argument that names none. With optional set, leaving the argument off counts as that too.
  static std::optional<Failure> nodeArg(const Call& c, uint32_t i, Node& out,
                                        bool optional = false) {
    if (c.count() <= i) {
      if (optional) return std::nullopt;
      return Failure{DISP_E_BADPARAMCOUNT, {}};
    }
    const VARIANT& v = c.arg(i);
    // VT_ERROR is how automation passes an argument that was skipped, so it means no node here,
    // like Empty and Null.
    if (v.vt == VT_EMPTY || v.vt == VT_NULL || v.vt == VT_ERROR) return std::nullopt;
    if (v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) return Failure{DISP_E_TYPEMISMATCH, {}};
    out = nodeFromVariant(v);
    return std::nullopt;
  }

  static void putNode(Variant& out, const Node& n) { out = toVariant(n); }

  // Routes a call by the object's kind, after checking that the kind has the member at all. The
  // check is needed because a caller may pass an id it never asked this object for.
  std::optional<Failure> dispatch(DISPID id, const Call& c, Variant& out) {
    bool found = false;
    // Goes through the whole table without stopping at the first row with this id, because rows
    // that share an id can differ in their kinds.
    for (const auto& m : kMembers)
      if (m.id == id && supports(m)) found = true;
    if (!found) return Failure{DISP_E_MEMBERNOTFOUND, {}};
    switch (kind()) {
    case Kind::List:
      return listMember(id, c, out);
    case Kind::Error:
      return errorMember(id, out);
    case Kind::Document: {
      bool handled = false;
      // A failure counts as well as handled; only a member that documentMember left alone goes on
      // to nodeMember.
      if (auto f = documentMember(id, c, out, handled); handled || f) return f;
      [[fallthrough]];
    }
    case Kind::Node:
      return nodeMember(id, c, out);
    }
    return Failure{DISP_E_MEMBERNOTFOUND, {}};
  }

  // Members only a document has; handled is false for the members a document shares with nodes.
  std::optional<Failure> documentMember(DISPID id, const Call& c, Variant& out, bool& handled) {
    Document& doc = std::get<Document>(state_);
    // Set up front and taken back only in the default case, so the early returns for bad arguments
    // also count as handled.
    handled = true;
    std::string a, b;
    switch (id) {
    case kAsync:
    case kPreserveWhiteSpace:
    case kValidateOnParse:
    case kResolveExternals:
      if (c.isPut()) {
        // The value's type is checked for all four properties, but only async is stored; the other
        // three read back as false.
        bool value = false;
        if (auto f = boolArg(c, 0, value)) return f;
        if (id == kAsync) doc.setAsync(value);
        return std::nullopt; // kept for callers; loads never resolve anything from outside
      }
      out = Variant::fromBool(id == kAsync ? doc.async() : false);
      return std::nullopt;
    case kReadyState:
      // Loads are synchronous, so a caller that polls readyState sees the same finished value
      // whenever it asks.
      out = Variant::fromI4(4);
      return std::nullopt;
    case kDocumentElement:
      if (c.isPut()) {
        Node element;
        if (auto f = nodeArg(c, 0, element)) return f;
        if (auto r = doc.setDocumentElement(element); !r) return fromError(r.error());
        return std::nullopt;
      }
      putNode(out, doc.documentElement());
      return std::nullopt;
    case kParseError:
      // A copy of the error as it stands now: a later load does not change an object fetched
      // before it.
      out = objectVariant(doc.parseError());
      return std::nullopt;
    case kCreateElement: {
      if (auto f = textArg(c, 0, a)) return f;
      auto e = doc.createElement(a);
      if (!e) return fromError(e.error());
      putNode(out, *e);
      return std::nullopt;
    }
    case kCreateProcessingInstruction: {
      if (auto f = textArg(c, 0, a)) return f;
      if (auto f = textArg(c, 1, b)) return f;
      auto pi = doc.createProcessingInstruction(a, b);
      if (!pi) return fromError(pi.error());
      putNode(out, *pi);
      return std::nullopt;
    }
    case kCreateTextNode:
      if (auto f = textArg(c, 0, a)) return f;
      putNode(out, doc.createTextNode(a));
      return std::nullopt;
    case kLoadXML:
    case kLoad: {
      if (auto f = textArg(c, 0, a)) return f;
      // XML that does not parse is not a failed call. The caller gets False and finds the reason
      // in parseError.
      out = Variant::fromBool(id == kLoadXML ? doc.loadXml(a) : doc.load(a));
      return std::nullopt;
    }
    case kSetProperty: {
      if (auto f = textArg(c, 0, a)) return f;
      if (auto f = textArg(c, 1, b)) return f;
      if (auto r = doc.setProperty(a, b); !r) return fromError(r.error());
      return std::nullopt;
    }
    case kGetProperty: {
      if (auto f = textArg(c, 0, a)) return f;
      auto value = doc.getProperty(a);
      if (!value) return fromError(value.error());
      out = Variant::fromText(*value);
      return std::nullopt;
    }
    default:
      handled = false;
      return std::nullopt;
    }
  }

  std::optional<Failure> nodeMember(DISPID id, const Call& c, Variant& out) {
    Node n = node();
    std::string a;
    switch (id) {
    case kXml:
      out = Variant::fromText(n.xml());
      return std::nullopt;
    case kSelectNodes:
    case kSelectSingleNode: {
      if (auto f = textArg(c, 0, a)) return f;
      if (id == kSelectSingleNode) {
        auto hit = n.selectSingleNode(a);
        if (!hit) return fromError(hit.error());
        putNode(out, *hit);
      } else {
        auto hits = n.selectNodes(a);
        if (!hits) return fromError(hits.error());
        out = objectVariant(NodeListState{std::move(hits.value())});
      }
      return std::nullopt;
    }
    case kChildNodes:
      // Gathered afresh on each read, so a loop that reads childNodes every time also starts with
      // a new cursor every time.
      out = objectVariant(NodeListState{n.childNodes()});
      return std::nullopt;
    case kGetElementsByTagName:
      if (auto f = textArg(c, 0, a)) return f;
      out = objectVariant(NodeListState{n.getElementsByTagName(a)});
      return std::nullopt;
    case kFirstChild:
      putNode(out, n.firstChild());
      return std::nullopt;
    case kLastChild:
      putNode(out, n.lastChild());
      return std::nullopt;
    case kNextSibling:
      putNode(out, n.nextSibling());
      return std::nullopt;
    case kPreviousSibling:
      putNode(out, n.previousSibling());
      return std::nullopt;
    case kParentNode:
      putNode(out, n.parentNode());
      return std::nullopt;
    case kOwnerDocument:
      // A document has no owner, and the answer is a null object rather than the document itself.
      if (n.isDocument())
        out = Variant::fromDispatch(nullptr);
      else
        out = toVariant(n.ownerDocument());
      return std::nullopt;
    case kNodeName:
    case kTagName:
      out = Variant::fromText(n.nodeName());
      return std::nullopt;
    case kNodeType:
      out = Variant::fromI4(static_cast<int32_t>(n.nodeType()));
      return std::nullopt;
    case kHasChildNodes:
      // A null Node converts to false, so asking for the first child is enough and no list is
      // built.
      out = Variant::fromBool(static_cast<bool>(n.firstChild()));
      return std::nullopt;
    case kNodeValue:
    case kText: {
      const bool has_value =
          n.nodeType() != NodeType::Element && n.nodeType() != NodeType::Document;
      if (c.isPut()) {
        if (auto f = textArg(c, 0, a)) return f;
        if (auto r = n.setText(a); !r) return fromError(r.error());
        return std::nullopt;
      }
      // nodeValue and text differ only here: for <a>x</a>, reading text on the element gives "x"
      // and nodeValue gives Null. On a text node both give its text.
      if (id == kNodeValue && !has_value)
        out = Variant::null();
      else
        out = Variant::fromText(n.text());
      return std::nullopt;
    }
    case kAppendChild:
    case kInsertBefore: {
      Node child, ref;
      if (auto f = nodeArg(c, 0, child)) return f;
      if (id == kInsertBefore)
        if (auto f = nodeArg(c, 1, ref, true)) return f;
      // appendChild comes here with ref still null, which appends. insertBefore does the same when
      // its second argument is missing, Null or Empty.
      auto r = n.insertBefore(child, ref);
      if (!r) return fromError(r.error());
      // Returns the node now in the tree, which is a copy when the child came from another
      // document. The caller should go on with this one.
      putNode(out, *r);
      return std::nullopt;
    }
    case kRemoveChild: {
      Node child;
      if (auto f = nodeArg(c, 0, child)) return f;
      auto r = n.removeChild(child);
      if (!r) return fromError(r.error());
      putNode(out, *r);
      return std::nullopt;
    }
    case kCloneNode: {
      bool deep = false;
      if (auto f = boolArg(c, 0, deep)) return f;
      Node copy = n.cloneNode(deep);
      if (copy.isDocument())
        out = toVariant(copy.ownerDocument());
      else
        putNode(out, copy);
      return std::nullopt;
    }
    case kGetAttribute: {
      if (auto f = textArg(c, 0, a)) return f;
      auto value = n.getAttribute(a);
      // An absent attribute reads as Null, which keeps it distinct from an attribute whose value
      // is empty.
      out = value ? Variant::fromText(*value) : Variant::null();
      return std::nullopt;
    }
    case kSetAttribute: {
      if (auto f = textArg(c, 0, a)) return f;
      if (c.count() < 2) return Failure{DISP_E_BADPARAMCOUNT, {}};
      // The value goes through setAttributeValue instead of textArg, so a value without a text
      // form is reported as an exception with a message, not as a bare DISP_E_TYPEMISMATCH.
      if (auto r = setAttributeValue(n, a, c.arg(1)); !r) return fromError(r.error());
      return std::nullopt;
    }
    case kRemoveAttribute: {
      if (auto f = textArg(c, 0, a)) return f;
      if (auto r = n.removeAttribute(a); !r) return fromError(r.error());
      return std::nullopt;
    }
    default:
      return Failure{DISP_E_MEMBERNOTFOUND, {}};
    }
  }

  std::optional<Failure> listMember(DISPID id, const Call& c, Variant& out) {
    auto& list = std::get<NodeListState>(state_);
    switch (id) {
    case kLength:
      out = Variant::fromI4(static_cast<int32_t>(list.nodes.size()));
      return std::nullopt;
    case kItem: {
      if (c.count() < 1) return Failure{DISP_E_BADPARAMCOUNT, {}};
      const VARIANT& v = c.arg(0);
      // Integer types are widened to 64 bits so that one range check covers them. A double is cut
      // toward zero, so 1.9 selects entry 1.
      int64_t index = -1;
      switch (v.vt) {
      case VT_I2:
        index = v.iVal;
        break;
      case VT_I4:
      case VT_INT:
        index = v.lVal;
        break;
      case VT_UI1:
        index = v.bVal;
        break;
      case VT_R8:
        index = static_cast<int64_t>(v.dblVal);
        break;
      default:
        return Failure{DISP_E_TYPEMISMATCH, {}};
      }
      // Outside the list the DOM answers no node rather than failing.
      putNode(out, index >= 0 && index < static_cast<int64_t>(list.nodes.size())
                       ? list.nodes[static_cast<size_t>(index)]
                       : Node());
      return std::nullopt;
    }
    case kNextNode:
      // The cursor stops at the size of the list: after the last node each further call gives no
      // node until reset sets it back to 0.
      putNode(out, list.cursor < list.nodes.size() ? list.nodes[list.cursor++] : Node());
      return std::nullopt;
    case kReset:
      list.cursor = 0;
      return std::nullopt;
    default:
      return Failure{DISP_E_MEMBERNOTFOUND, {}};
    }
  }

  std::optional<Failure> errorMember(DISPID id, Variant& out) {
    const auto& e = std::get<ParseError>(state_);
    switch (id) {
    case kErrorCode:
      out = Variant::fromI4(e.errorCode);
      return std::nullopt;
    case kReason:
      out = Variant::fromText(e.reason);
      return std::nullopt;
    case kLine:
      out = Variant::fromI4(e.line);
      return std::nullopt;
    case kLinepos:
      out = Variant::fromI4(e.linepos);
      return std::nullopt;
    case kUrl:
      out = Variant::fromText(e.url);
      return std::nullopt;
    default:
      return Failure{DISP_E_MEMBERNOTFOUND, {}};
    }
  }

  static Variant objectVariant(State state) {
    ComPtr<IDispatch> object(new DomObject(std::move(state)));
    return Variant::fromDispatch(object.get());
  }

  State state_;
};

ComPtr<IDispatch> newObject(DomObject::State state) {
  return ComPtr<IDispatch>(new DomObject(std::move(state)));
}

// Finds out whether an object is one of this class by asking for the private interface id, which
// others do not know. The pointer returned carries no reference, so it is valid only while the
// caller holds the object.
DomObject* ourObject(IUnknown* unk) {
  if (!unk) return nullptr;
  void* p = nullptr;
  if (Failed(unk->QueryInterface(kIidDomObject, &p)) || !p) return nullptr;
  auto* object = static_cast<DomObject*>(static_cast<IDispatch*>(p));
  object->Release(); // the caller's variant keeps the object alive
  return object;
}

// Another DOM object: its "xml" text and whether it is a document.
Node readForeign(IDispatch* d) {
  // Reads one property by name through late binding. It passes no exception record, so a foreign
  // object's error is just false here.
  auto get = [d](const char16_t* name, Variant& out) {
    DISPID id = DISPID_UNKNOWN;
    auto* n = const_cast<char16_t*>(name);
    if (Failed(d->GetIDsOfNames(GUID_NULL, &n, 1, 0, &id))) return false;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return Succeeded(
        d->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &out, nullptr, nullptr));
  };
  Variant text, type;
  if (!get(u"xml", text) || text.vt != VT_BSTR) return {};
  Document doc = Document::create();
  // The foreign node is carried over as text, so the result is a separate copy and changes to it
  // do not reach the original. A node whose text is no well-formed document gives a null Node.
  if (!doc.loadXml(automation::bstrView(text.bstrVal))) return {};
  // 9 is the DOM's number for a document. When the type cannot be read or is another, the root
  // element of the parsed text stands for the node.
  if (get(u"nodeType", type) && type.vt == VT_I4 && type.lVal == 9) return doc.node();
  return doc.documentElement();
}

} // namespace

// Both program ids share one factory, and each creation yields an object over its own empty
// document. The AddRef supplies the reference that goes out with the raw pointer.
void registerDomClasses() {
  auto factory = []() -> IUnknown* {
    auto* object = new DomObject(Document::create());
    object->AddRef();
    return object;
  };
  automation::registerClass(kDomProgId, kDomClsid, factory);
  automation::registerClass(kDomFallbackProgId, kDomFallbackClsid, factory);
}

void unregisterDomClasses() {
  automation::unregisterClass(kDomProgId);
  automation::unregisterClass(kDomFallbackProgId);
}

// Makes a new object per call over the same shared document, so two objects for one document see
// each other's changes although their pointers differ.
ComPtr<IDispatch> dispatchOf(const Document& doc) {
  return newObject(doc);
}

// A null Node gives a null pointer, which callers see as no object. A document node is wrapped as
// a Document, since an object of kind Node would refuse members such as loadXML. Objects of kind
// Node therefore hold neither a null nor a document node.
ComPtr<IDispatch> dispatchOf(const Node& node) {
  if (node.isNull()) return {};
  if (node.isDocument()) return newObject(node.ownerDocument());
  return newObject(node);
}

Variant toVariant(const Document& doc) {
  return Variant::fromDispatch(dispatchOf(doc).get());
}
Variant toVariant(const Node& node) {
  return Variant::fromDispatch(dispatchOf(node).get());
}

// An object of this class yields a handle to the very same node, so edits act on the original; a
// foreign one goes through readForeign and yields a copy. Lists and parse errors give a null Node.
Node nodeFromDispatch(IDispatch* d) {
  if (!d) return {};
  if (DomObject* object = ourObject(d)) {
    if (auto* doc = std::get_if<Document>(&object->state())) return doc->node();
    if (auto* n = std::get_if<Node>(&object->state())) return *n;
    return {};
  }
  return readForeign(d);
}

// Reads an object from a variant, directly, by reference or through IUnknown. Values of other
// types give a null Node, not an error, so a caller that must tell the two apart checks the type
// first, as nodeArg does.
Node nodeFromVariant(const VARIANT& value) {
  const VARIANT& v = automation::variantDeref(value);
  if (v.vt == VT_DISPATCH) return nodeFromDispatch(v.pdispVal);
  if (v.vt == (VT_DISPATCH | VT_BYREF) && v.ppdispVal) return nodeFromDispatch(*v.ppdispVal);
  if (v.vt == VT_UNKNOWN && v.punkVal) {
    // d holds its reference until the return, long enough for the Node to be taken out of the
    // object.
    auto d = automation::queryInterface<IDispatch>(v.punkVal, IID_IDispatch);
    return nodeFromDispatch(d.get());
  }
  return {};
}

// A variant holding a node leads to the document that owns it, so an element may be passed where a
// document is wanted. For a foreign object this is the newly parsed copy.
std::optional<Document> documentFromVariant(const VARIANT& v) {
  Node n = nodeFromVariant(v);
  if (n.isNull()) return std::nullopt;
  return n.ownerDocument();
}

// The text form does not depend on regional settings for integers, booleans and currency. Null,
// objects and arrays have none and fail; Empty gives empty text.
Result<std::string> variantToText(const VARIANT& value) {
  const VARIANT& v = automation::variantDeref(value);
  if (v.vt & VT_BYREF) {
    Variant copy;
    // The second test ends the recursion: if the copy were still a reference, the call below would
    // come back here without end.
    if (Failed(automation::variantCopyInd(copy, v)) || (copy.vt & VT_BYREF))
      return Error{DISP_E_TYPEMISMATCH, "Type mismatch."};
    return variantToText(copy);
  }
  char buf[64];
  switch (v.vt) {
  case VT_EMPTY:
    return std::string();
  case VT_BSTR:
    return automation::bstrToUtf8(v.bstrVal);
  case VT_STRING:
    return text::ansiToUtf8(automation::ansiView(v.strVal));
  case VT_BOOL:
    // Booleans become the number behind them, so setting an attribute to True stores "-1".
    return std::string(v.boolVal != VARIANT_FALSE ? "-1" : "0");
  case VT_I1:
    return std::to_string(v.cVal);
  case VT_UI1:
    return std::to_string(v.bVal);
  case VT_I2:
    return std::to_string(v.iVal);
  case VT_UI2:
    return std::to_string(v.uiVal);
  case VT_I4:
  case VT_INT:
    return std::to_string(v.lVal);
  case VT_UI4:
  case VT_UINT:
    return std::to_string(v.ulVal);
  case VT_I8:
    return std::to_string(v.llVal);
  case VT_UI8:
    return std::to_string(v.ullVal);
  case VT_R4:
  case VT_R8:
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives "0.3", and 1e20 gives
    // "1E+20". A VT_R4 is widened first and shows its own rounding, so 0.1 held as a float gives
    // "0.100000001490116".
    std::snprintf(buf, sizeof buf, "%.15G",
                  v.vt == VT_R4 ? static_cast<double>(v.fltVal) : v.dblVal);
    return std::string(buf);
  case VT_CY: {
    // Currency is an integer count of ten-thousandths, so it is formatted without going through
    // floating point. For -12500 mag is 12500, the whole part "-1", the fraction 2500, and the
    // text "-1.25".
    const int64_t units = v.cyVal.int64;
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude does
    // not fit the signed type.
    const uint64_t mag =
        units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    std::string text = (units < 0 ? "-" : "") + std::to_string(mag / 10000);
    if (uint64_t frac = mag % 10000) {
      // The zeros in front carry the place value: 10050 units leave a fraction of 50, written
      // "0050" and trimmed to "005", which gives "1.005". The trimming loop stops because the
      // fraction is not zero.
      std::snprintf(buf, sizeof buf, "%04llu", static_cast<unsigned long long>(frac));
      std::string digits(buf);
      while (digits.back() == '0')
        digits.pop_back();
      text += "." + digits;
    }
    return text;
  }
  default:
    return Error{DISP_E_TYPEMISMATCH, "Type mismatch."};
  }
}

// Converts before it touches the element, so a value without a text form leaves the attribute
// unchanged.
Result<void> setAttributeValue(Node& element, std::string_view name, const VARIANT& value) {
  auto text = variantToText(value);
  if (!text) return text.error();
  return element.setAttribute(name, *text);
}

} // namespace plu::platform::xml
