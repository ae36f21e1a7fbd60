// XML documents and nodes over libxml2. Nodes that leave a tree are kept until the document
// ends, so that no handle ever points at freed memory.
#include "platform/xml/document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_set>

#include "platform/automation/bstr.h"
#include "platform/xml/char_refs.h"

namespace plu::platform::xml {

// Gives handles to libxml2 trees, where the handles made from one document share a DocState that
// owns the memory. A Node pairs that state with a raw node, and a null raw node stands for
// whichever document the state holds now. Loading runs through Document::parse, which hides
// references libxml2 would refuse, parses, restores them and then swaps the new tree in. Values
// enter the tree through toTree and leave through V, or through serialize when written as markup.
// Code that creates or unlinks a node must hand it to adopt, because the destructor frees
// parentless nodes from that list alone.
struct DocState {
  xmlDocPtr doc = nullptr;
  std::vector<xmlDocPtr> retired;  // documents replaced by a later load, still referenced by nodes
  std::vector<xmlNodePtr> orphans; // nodes that may stand outside any tree
  ParseError error;
  // Stored, handed back and copied by cloneNode; load and loadXml finish their work before they
  // return whatever it says.
  bool async = true;
  std::vector<std::pair<std::string, std::string>> properties{{"SelectionLanguage", "XSLPattern"}};

  DocState() { doc = newDoc(); }
  DocState(const DocState&) = delete;
  DocState& operator=(const DocState&) = delete;
  ~DocState() {
    // Roots first, all collected before any is freed: freeing a root frees its subtree.
    std::unordered_set<xmlNodePtr> roots;
    for (xmlNodePtr n : orphans)
      if (n->parent == nullptr) roots.insert(n);
    for (xmlNodePtr n : roots)
      xmlFreeNode(n);
    // Documents go last: freeing a node looks at its document's string dictionary through n->doc.
    xmlFreeDoc(doc);
    for (xmlDocPtr d : retired)
      xmlFreeDoc(d);
  }
  static xmlDocPtr newDoc() {
    xmlDocPtr d = xmlNewDoc(BAD_CAST "1.0");
    markUtf8(d);
    return d;
  }
  // The tree is UTF-8 whatever the source said; with the encoding set, the writer keeps
  // non-ASCII characters as they are instead of writing character references.
  static void markUtf8(xmlDocPtr d) {
    if (d->encoding) xmlFree(const_cast<xmlChar*>(d->encoding));
    d->encoding = xmlStrdup(BAD_CAST "UTF-8");
  }
  // Takes ownership of d. The old tree stays alive in retired, so handles into it keep working
  // after a load.
  void replaceDoc(xmlDocPtr d) {
    retired.push_back(doc);
    doc = d;
  }
  // Duplicates are accepted here and sorted out by the destructor, so callers need not know
  // whether the node was adopted before.
  void adopt(xmlNodePtr n) { orphans.push_back(n); }
};

namespace {

// The pointer lives as long as s does, so a temporary may be passed only where the callee is done
// with it by the end of the full expression. Readers stop at the first NUL, hence toTree for
// values and holdsNul for names.
const xmlChar* X(const std::string& s) {
  return reinterpret_cast<const xmlChar*>(s.c_str());
}
std::string S(const xmlChar* s) {
  return s ? std::string(reinterpret_cast<const char*>(s)) : "";
}
// A value as the tree holds it, and back.
std::string toTree(std::string_view value) {
  return char_refs::toTree(value);
}
// For values, where S is for names and for text that must keep its tree form. Null gives an empty
// string.
std::string V(const xmlChar* s) {
  return s ? char_refs::fromTree(reinterpret_cast<const char*>(s)) : "";
}
// As a C string a name with a NUL would be cut short, and "a\0b" would find or create "a".
bool holdsNul(std::string_view name) {
  return name.find('\0') != std::string_view::npos;
}

// Collects the first error libxml2 reports on this thread, and keeps it off stderr.
class ErrorCapture {
public:
  // The handler receives `this`, so the object must stay where it is while it is installed. The
  // earlier handler is put back at the end, which lets captures nest.
  ErrorCapture() : prev_(xmlStructuredError), prev_context_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(this, &ErrorCapture::onError);
  }
  ~ErrorCapture() { xmlSetStructuredErrorFunc(prev_context_, prev_); }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  bool any = false;
  int code = 0;
  std::string message;
  int line = 0;
  int column = 0;

private:
  static void onError(void* self, xmlErrorPtr e) {
    auto* c = static_cast<ErrorCapture*>(self);
    // One fault often sets off a chain of further reports, so the first error is kept and the rest
    // are dropped, as are warnings.
    if (c->any || !e || e->level < XML_ERR_ERROR) return;
    c->any = true;
    c->code = e->code;
    c->message = e->message ? e->message : "";
    while (!c->message.empty() && (c->message.back() == '\n' || c->message.back() == ' '))
      c->message.pop_back();
    c->line = e->line;
    // For parser errors libxml2 puts the column in int2.
    c->column = e->int2;
  }
  xmlStructuredErrorFunc prev_;
  void* prev_context_;
};

Error fail(int code, std::string message) {
  return Error{code, std::move(message)};
}

bool isContainer(xmlNodePtr n) {
  return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE ||
         n->type == XML_DOCUMENT_FRAG_NODE;
}

// Links child (unlinked, same document) before ref, or last when ref is null. xmlAddChild and
// its kin merge adjacent text nodes and free one of them; handles must stay valid, so no merging.
void linkBefore(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref) {
  // The child must already be out of its old place, since its former neighbours are not touched
  // here. With children A and B and ref B, child gets prev A and next B, then A.next and B.prev
  // are turned to child.
  child->parent = parent;
  child->next = ref;
  child->prev = ref ? ref->prev : parent->last;
  if (child->prev)
    child->prev->next = child;
  else
    parent->children = child;
  if (ref)
    ref->prev = child;
  else
    parent->last = child;
}

// CDATA counts as text and nested elements add theirs in document order, so one string holds the
// text of the whole subtree.
void collectText(xmlNodePtr n, std::string& out) {
  for (xmlNodePtr c = n->children; c; c = c->next) {
    switch (c->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      out += V(c->content);
      break;
    case XML_ELEMENT_NODE:
      collectText(c, out);
      break;
    default:
      break; // entity references stay unexpanded; comments and instructions carry no text
    }
  }
}

std::string serialize(xmlNodePtr n) {
  xmlBufferPtr buf = xmlBufferCreate();
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL);
  std::string out;
  if (save) {
    xmlSaveTree(save, n);
    // Closing flushes what the save context still holds, so the buffer may be read only after it.
    xmlSaveClose(save);
    out.assign(reinterpret_cast<const char*>(xmlBufferContent(buf)),
               static_cast<size_t>(xmlBufferLength(buf)));
  }
  xmlBufferFree(buf);
  // The tree holds forbidden characters as plain bytes, and this last step makes them references
  // that standInReferences can read back.
  char_refs::writeAsReferences(out);
  return out;
}

// libxml2 rejects an absolute step whose name begins with a non-ASCII letter when a predicate
// or a further step follows ("/Система[1]"); naming the child axis, which is the default anyway,
// avoids it. String literals are left alone.
std::string spellAbsoluteSteps(std::string_view xpath) {
  // "/Система[1]" becomes "/child::Система[1]". Later steps, and the one after "//", get the axis
  // as well, which leaves their meaning as it was.
  std::string out;
  out.reserve(xpath.size() + 16);
  char quote = 0;
  for (size_t i = 0; i < xpath.size(); ++i) {
    char c = xpath[i];
    out += c;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '/' && i + 1 < xpath.size() &&
               static_cast<unsigned char>(xpath[i + 1]) >= 0x80) {
      out += "child::";
    }
  }
  return out;
}

// Tells whether moving a under n would close a loop in the tree. The walk ends at a node without a
// parent.
bool isAncestorOrSelf(xmlNodePtr a, xmlNodePtr n) {
  for (; n; n = n->parent)
    if (n == a) return true;
  return false;
}

std::optional<std::string> declarationData(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.size() < 6 || !text.starts_with("<?xml")) return std::nullopt;
  char after = text[5];
  // White space must follow, or an instruction such as xml-stylesheet would pass for the
  // declaration.
  if (after != ' ' && after != '\t' && after != '\r' && after != '\n') return std::nullopt;
  size_t end = text.find("?>");
  if (end == std::string_view::npos) return std::nullopt;
  // Character 5 is white space, so "?>" is found at 6 or later and end - 6 cannot wrap; a
  // declaration with nothing in it gives an empty string, not nullopt.
  std::string_view data = text.substr(6, end - 6);
  while (!data.empty() && std::string_view(" \t\r\n").find(data.front()) != std::string_view::npos)
    data.remove_prefix(1);
  while (!data.empty() && std::string_view(" \t\r\n").find(data.back()) != std::string_view::npos)
    data.remove_suffix(1);
  return std::string(data);
}

// Every node below root in document order, without recursion: an element's children first, then
// the next sibling of the nearest ancestor that has one.
template <class Visit> void forEachDescendant(xmlNodePtr root, Visit visit) {
  xmlNodePtr c = root->children;
  while (c) {
    // The links of c are read after the visit, so visit may change its content but must not unlink
    // or free it.
    visit(c);
    // Only elements are entered. The children of an entity reference belong to the entity's
    // declaration, not to this tree.
    if (c->type == XML_ELEMENT_NODE && c->children) {
      c = c->children;
      continue;
    }
    // Climbs until a node has a next sibling. Arriving at root means the subtree is done, so
    // siblings of root are not visited.
    while (c && c != root && !c->next)
      c = c->parent;
    if (!c || c == root) break;
    c = c->next;
  }
}

void restoreText(xmlNodePtr text, std::string_view marker) {
  // S and not V: the text must keep its tree form, in which a restored NUL is C0 80, because it
  // goes straight back as a C string.
  const std::string before = S(text->content);
  if (before.find(marker) == std::string::npos) return;
  xmlNodeSetContent(text, X(char_refs::restoreStandIns(before, marker)));
}

// Character data and attribute values get the characters their stand-ins name.
void restoreStandIns(xmlNodePtr root, std::string_view marker) {
  // CDATA sections and comments are passed over, as standInReferences rewrites nothing inside
  // them. Attributes hang on properties, outside the child list, and need their own loop.
  forEachDescendant(root, [marker](xmlNodePtr c) {
    if (c->type == XML_TEXT_NODE) restoreText(c, marker);
    if (c->type == XML_ELEMENT_NODE)
      for (xmlAttrPtr a = c->properties; a; a = a->next)
        for (xmlNodePtr t = a->children; t; t = t->next)
          if (t->type == XML_TEXT_NODE) restoreText(t, marker);
  });
}

} // namespace

// ---- Node

_xmlNode* Node::raw() const {
  // Null comes back only for an empty handle. A document handle has no node_ and so follows the
  // state to the next loaded tree, while a node handle stays with the tree it came from. The cast
  // relies on xmlDoc beginning with the same fields as xmlNode.
  if (!st_) return nullptr;
  return node_ ? node_ : reinterpret_cast<xmlNodePtr>(st_->doc);
}

NodeType Node::nodeType() const {
  xmlNodePtr n = raw();
  if (!n) return NodeType::Other;
  switch (n->type) {
  case XML_ELEMENT_NODE:
    return NodeType::Element;
  case XML_ATTRIBUTE_NODE:
    return NodeType::Attribute;
  case XML_TEXT_NODE:
    return NodeType::Text;
  case XML_CDATA_SECTION_NODE:
    return NodeType::CData;
  case XML_ENTITY_REF_NODE:
    return NodeType::EntityReference;
  case XML_PI_NODE:
    return NodeType::ProcessingInstruction;
  case XML_COMMENT_NODE:
    return NodeType::Comment;
  case XML_DOCUMENT_NODE:
    return NodeType::Document;
  default:
    return NodeType::Other;
  }
}

std::string Node::nodeName() const {
  xmlNodePtr n = raw();
  if (!n) return {};
  switch (n->type) {
  case XML_ELEMENT_NODE:
  case XML_ATTRIBUTE_NODE:
    if (n->ns && n->ns->prefix) return S(n->ns->prefix) + ":" + S(n->name);
    return S(n->name);
  case XML_PI_NODE:
  case XML_ENTITY_REF_NODE:
    return S(n->name);
  case XML_TEXT_NODE:
    return "#text";
  case XML_CDATA_SECTION_NODE:
    return "#cdata-section";
  case XML_COMMENT_NODE:
    return "#comment";
  case XML_DOCUMENT_NODE:
    return "#document";
  default:
    return S(n->name);
  }
}

std::string Node::text() const {
  xmlNodePtr n = raw();
  if (!n) return {};
  switch (n->type) {
  case XML_ELEMENT_NODE:
  case XML_DOCUMENT_NODE: {
    std::string out;
    collectText(n, out);
    return out;
  }
  case XML_ATTRIBUTE_NODE: {
    // The 1 asks for entity references to be replaced by their values. The result is a fresh copy
    // to be freed, and is null for an attribute without content, which V turns into an empty
    // string.
    xmlChar* v = xmlNodeListGetString(n->doc, n->children, 1);
    std::string out = V(v);
    xmlFree(v);
    return out;
  }
  default:
    return V(n->content);
  }
}

Result<void> Node::setText(std::string_view value) {
  xmlNodePtr n = raw();
  if (!n) return fail(kNoNode, "No node.");
  const std::string v = toTree(value);
  if (n->type == XML_ELEMENT_NODE) {
    // The old children are unlinked one by one and kept, because xmlNodeSetContent on an element
    // would free them under any handle.
    while (xmlNodePtr c = n->children) {
      xmlUnlinkNode(c);
      st_->adopt(c);
    }
    // An empty value leaves the element with no children at all, not with an empty text node.
    if (!v.empty()) linkBefore(n, xmlNewDocText(n->doc, X(v)), nullptr);
    return {};
  }
  if (n->type == XML_DOCUMENT_NODE)
    return fail(kWrongNodeType, "This operation cannot be performed on a document.");
  // Only character data and attribute values read a character reference as one.
  if (n->type != XML_TEXT_NODE && n->type != XML_ATTRIBUTE_NODE && char_refs::holdsForbidden(value))
    return fail(kInvalidChar, "This node cannot hold a control character.");
  // Attribute values are owned text nodes no handle reaches; instructions and texts hold content.
  xmlChar* escaped = n->type == XML_ATTRIBUTE_NODE ? xmlEncodeSpecialChars(n->doc, X(v)) : nullptr;
  // On an attribute this call parses its argument for entities, so "a&b" goes in as "a&amp;b" and
  // is stored as "a&b". Other kinds reaching this line take the string as it is, and escaping
  // would show up in their text.
  xmlNodeSetContent(n, escaped ? escaped : X(v));
  xmlFree(escaped);
  return {};
}

std::string Node::xml() const {
  xmlNodePtr n = raw();
  if (!n) return {};
  if (isDocument()) return ownerDocument().xml();
  std::string out = serialize(n);
  // libxml2 writes an attribute with the space that parts it from the element name.
  if (n->type == XML_ATTRIBUTE_NODE && !out.empty() && out.front() == ' ') out.erase(0, 1);
  return out;
}

std::optional<std::string> Node::getAttribute(std::string_view name) const {
  xmlNodePtr n = raw();
  if (!n || n->type != XML_ELEMENT_NODE) return std::nullopt;
  const std::string key(name);
  if (holdsNul(key)) return std::nullopt;
  xmlAttrPtr attr = xmlHasProp(n, X(key));
  // With a DTD, xmlHasProp may answer with the declaration of a default value, which is no
  // attribute node and must not be read as one. Absent gives nullopt, present but empty gives "".
  if (!attr || attr->type != XML_ATTRIBUTE_NODE) return std::nullopt;
  xmlChar* v = xmlNodeListGetString(n->doc, attr->children, 1);
  std::string out = V(v);
  xmlFree(v);
  return out;
}

Result<void> Node::setAttribute(std::string_view name, std::string_view value) {
  xmlNodePtr n = raw();
  if (!n) return fail(kNoNode, "No node.");
  if (n->type != XML_ELEMENT_NODE) return fail(kWrongNodeType, "Only elements carry attributes.");
  const std::string key(name), v = toTree(value);
  // xmlValidateName returns 0 for a valid name; its second argument of 0 forbids blanks around it.
  if (key.empty() || holdsNul(key) || xmlValidateName(X(key), 0) != 0)
    return fail(kInvalidName, "Invalid attribute name: \"" + key + "\".");
  // Takes the value unescaped, unlike xmlNodeSetContent in setText. An attribute that exists keeps
  // its node and gets a new value, so a handle to it stays good.
  if (!xmlSetProp(n, X(key), X(v))) return fail(kInvalidName, "The attribute cannot be set.");
  return {};
}

Result<void> Node::removeAttribute(std::string_view name) {
  xmlNodePtr n = raw();
  if (!n) return fail(kNoNode, "No node.");
  if (n->type != XML_ELEMENT_NODE) return fail(kWrongNodeType, "Only elements carry attributes.");
  const std::string key(name);
  // No attribute can have such a name, and removing an absent attribute counts as success.
  if (holdsNul(key)) return {};
  if (xmlAttrPtr attr = xmlHasProp(n, X(key)); attr && attr->type == XML_ATTRIBUTE_NODE) {
    // Unlinked and kept where xmlRemoveProp would free it. Its parent is null from here on, so the
    // destructor treats it as a root.
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(attr));
    st_->adopt(reinterpret_cast<xmlNodePtr>(attr));
  }
  return {};
}

Result<Node> Node::appendChild(const Node& child) {
  return insertBefore(child, Node());
}

Result<Node> Node::insertBefore(const Node& child, const Node& ref) {
  xmlNodePtr parent = raw();
  xmlNodePtr c = child.raw();
  if (!parent || !c) return fail(kNoNode, "No node.");
  if (!isContainer(parent)) return fail(kHierarchy, "This node cannot hold children.");
  // An empty ref means the end of the child list, which is how appendChild uses this method.
  xmlNodePtr r = ref.raw();
  if (r && (ref.st_ != st_ || r->parent != parent))
    return fail(kHierarchy, "The reference node is not a child of this node.");
  if (c->type == XML_DOCUMENT_NODE || c->type == XML_ATTRIBUTE_NODE)
    return fail(kHierarchy, "This kind of node cannot be inserted.");
  xmlDocPtr doc =
      parent->type == XML_DOCUMENT_NODE ? reinterpret_cast<xmlDocPtr>(parent) : parent->doc;
  if (parent->type == XML_DOCUMENT_NODE) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE ||
        c->type == XML_ENTITY_REF_NODE)
      return fail(kHierarchy, "Text cannot stand at the top level of a document.");
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // The present root itself may pass, so it can be moved among the comments and instructions
    // around it.
    if (c->type == XML_ELEMENT_NODE && root && root != c)
      return fail(kHierarchy, "Only one top level element is allowed in an XML document.");
  }
  // A node of another state, or of a tree that a load has retired, is copied deep and the source
  // stays where it is. The returned handle is then the copy, so callers should go on with that and
  // not with child.
  if (c->doc != doc || child.st_ != st_) {
    c = xmlDocCopyNode(c, doc, 1);
    if (!c) return fail(kHierarchy, "The node cannot be copied.");
    st_->adopt(c);
  } else {
    if (isAncestorOrSelf(c, parent))
      return fail(kHierarchy, "A node cannot be inserted into itself or its descendants.");
    // A node placed before itself stays put. Unlinking it first would also clear the links of r
    // that linkBefore depends on.
    if (c == r) return Node(st_, c);
    xmlUnlinkNode(c);
    st_->adopt(c); // it may be removed again later
  }
  linkBefore(parent, c, r);
  return Node(st_, c);
}

Result<Node> Node::removeChild(const Node& child) {
  xmlNodePtr parent = raw();
  xmlNodePtr c = child.raw();
  if (!parent || !c) return fail(kNoNode, "No node.");
  // Checked before unlinking, so a node from elsewhere is never torn out of its own tree.
  if (child.st_ != st_ || c->parent != parent || c->type == XML_ATTRIBUTE_NODE)
    return fail(kHierarchy, "The node is not a child of this node.");
  xmlUnlinkNode(c);
  st_->adopt(c);
  return child;
}

Node Node::cloneNode(bool deep) const {
  xmlNodePtr n = raw();
  if (!n) return {};
  if (isDocument()) {
    // A copied document gets a state of its own, with properties and async carried over but not
    // the parse error.
    auto st = std::make_shared<DocState>();
    xmlDocPtr copy = xmlCopyDoc(st_->doc, deep ? 1 : 0);
    if (!copy) return {};
    DocState::markUtf8(copy);
    // The empty document that the new state was born with has had no handle yet, so it can be
    // freed at once and need not be retired.
    xmlFreeDoc(std::exchange(st->doc, copy));
    st->properties = st_->properties;
    st->async = st_->async;
    return Node(st, nullptr);
  }
  // For xmlDocCopyNode 1 copies the whole subtree, and 2 copies the node with its attributes and
  // namespaces but no children. The copy has no parent, so it must be adopted.
  xmlNodePtr copy =
      n->type == XML_ATTRIBUTE_NODE
          ? reinterpret_cast<xmlNodePtr>(xmlCopyProp(nullptr, reinterpret_cast<xmlAttrPtr>(n)))
          : xmlDocCopyNode(n, n->doc, deep ? 1 : 2);
  if (!copy) return {};
  st_->adopt(copy);
  return Node(st_, copy);
}

NodeList Node::childNodes() const {
  NodeList out;
  xmlNodePtr n = raw();
  // The text nodes below an attribute are freed whenever its value changes, so no handle to them
  // is given out. The list is a snapshot and does not follow later changes.
  if (!n || n->type == XML_ATTRIBUTE_NODE) return out;
  for (xmlNodePtr c = n->children; c; c = c->next)
    out.push_back(Node(st_, c));
  return out;
}

Node Node::firstChild() const {
  xmlNodePtr n = raw();
  return n && n->type != XML_ATTRIBUTE_NODE && n->children ? Node(st_, n->children) : Node();
}

Node Node::lastChild() const {
  xmlNodePtr n = raw();
  return n && n->type != XML_ATTRIBUTE_NODE && n->last ? Node(st_, n->last) : Node();
}

Node Node::nextSibling() const {
  xmlNodePtr n = raw();
  // For an attribute, next is the following attribute of the element, which is no sibling in the
  // DOM sense.
  return n && !isDocument() && n->type != XML_ATTRIBUTE_NODE && n->next ? Node(st_, n->next)
                                                                        : Node();
}

Node Node::previousSibling() const {
  xmlNodePtr n = raw();
  return n && !isDocument() && n->type != XML_ATTRIBUTE_NODE && n->prev ? Node(st_, n->prev)
                                                                        : Node();
}

Node Node::parentNode() const {
  xmlNodePtr n = raw();
  if (!n || isDocument() || n->type == XML_ATTRIBUTE_NODE || !n->parent) return {};
  if (n->parent->type == XML_DOCUMENT_NODE) {
    // Only the document the state holds now is "the document"; a retired one is unreachable.
    if (reinterpret_cast<xmlDocPtr>(n->parent) == st_->doc) return Node(st_, nullptr);
    return {};
  }
  return Node(st_, n->parent);
}

Document Node::ownerDocument() const {
  return Document(st_);
}

Result<NodeList> Node::selectNodes(std::string_view xpath) const {
  xmlNodePtr n = raw();
  if (!n) return fail(kNoNode, "No node.");
  if (holdsNul(xpath)) return fail(kXPath, "Invalid expression: the expression holds a NUL.");
  const std::string expr = spellAbsoluteSteps(xpath);
  // Set up before the context is made, so that a syntax error ends up in the message below and not
  // on stderr.
  ErrorCapture capture;
  xmlDocPtr doc = isDocument() ? st_->doc : n->doc;
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(xmlXPathNewContext(doc),
                                                                       &xmlXPathFreeContext);
  if (!ctx) return fail(kXPath, "Out of memory.");
  // Relative expressions start at this node; absolute ones start at the document given to the
  // context.
  ctx->node = n;
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
      xmlXPathEvalExpression(X(expr), ctx.get()), &xmlXPathFreeObject);
  if (!result)
    return fail(kXPath, (capture.any ? capture.message : std::string("Invalid expression")) + ": " +
                            std::string(xpath));
  // An expression such as count(a) evaluates well but yields a number, which gets an error code of
  // its own.
  if (result->type != XPATH_NODESET)
    return fail(kNotNodeSet, "Expression does not return a DOM node: " + std::string(xpath));
  NodeList out;
  if (xmlNodeSetPtr set = result->nodesetval) {
    for (int i = 0; i < set->nodeNr; ++i) {
      xmlNodePtr hit = set->nodeTab[i];
      // Namespace hits are xmlNs records in the node set, not tree nodes, and go away with the
      // result, so no handle may keep one.
      if (!hit || hit->type == XML_NAMESPACE_DECL) continue;
      if (hit->type == XML_DOCUMENT_NODE)
        out.push_back(Node(st_, nullptr));
      else
        out.push_back(Node(st_, hit));
    }
  }
  return out;
}

Result<Node> Node::selectSingleNode(std::string_view xpath) const {
  // Evaluates the whole expression and takes the first hit. Finding nothing is a success with an
  // empty Node; an error means the expression itself failed.
  auto nodes = selectNodes(xpath);
  if (!nodes) return nodes.error();
  return nodes->empty() ? Node() : nodes->front();
}

NodeList Node::getElementsByTagName(std::string_view name) const {
  NodeList out;
  xmlNodePtr n = raw();
  if (!n || n->type == XML_ATTRIBUTE_NODE) return out;
  const bool any = name == "*";
  forEachDescendant(n, [&](xmlNodePtr c) {
    if (c->type != XML_ELEMENT_NODE) return;
    Node node(st_, c);
    // The full name is compared, prefix included: "a" does not find "x:a". The starting node is
    // not among the results.
    if (any || node.nodeName() == name) out.push_back(node);
  });
  return out;
}

// ---- Document

Document Document::create() {
  return Document(std::make_shared<DocState>());
}

bool Document::parse(std::string_view source, bool in_characters, const std::string& url) {
  // Taken from the source as given, since libxml2 keeps the declaration as fields of the document
  // and not as a node.
  const std::optional<std::string> declaration = declarationData(source);
  const std::optional<char_refs::StandIns> stand_ins = char_refs::standInReferences(source);
  // A view into stand_ins or into the caller's source, so stand_ins must live until the parse is
  // over.
  const std::string_view bytes = stand_ins ? std::string_view(stand_ins->text) : source;
  ErrorCapture capture;
  int options = XML_PARSE_NONET | XML_PARSE_NOBLANKS;
  // Text that is already UTF-8 may still carry a declaration naming another encoding, such as
  // windows-1251; obeying it would decode the characters a second time.
  if (in_characters) options |= XML_PARSE_IGNORE_ENC;
  xmlDocPtr parsed = nullptr;
  if (!bytes.empty())
    parsed = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()),
                           url.empty() ? nullptr : url.c_str(), in_characters ? "UTF-8" : nullptr,
                           options);
  st_->error = ParseError{};
  st_->error.url = url;
  if (!parsed) {
    // After a failed load the document is empty, not the former one, though handles into the
    // former tree still work.
    st_->replaceDoc(DocState::newDoc());
    st_->error.errorCode = capture.any ? capture.code : kParse;
    st_->error.reason = capture.any ? capture.message : "Document is empty";
    st_->error.line = capture.line;
    st_->error.linepos = capture.column;
    return false;
  }
  DocState::markUtf8(parsed);
  if (stand_ins) restoreStandIns(reinterpret_cast<xmlNodePtr>(parsed), stand_ins->marker);
  if (declaration) {
    xmlNodePtr pi = xmlNewDocPI(parsed, BAD_CAST "xml", X(*declaration));
    // Put first as an instruction named xml, so that child lists and Document::xml include it; a
    // source without a declaration is written without one.
    linkBefore(reinterpret_cast<xmlNodePtr>(parsed), pi, parsed->children);
  }
  st_->replaceDoc(parsed);
  return true;
}

bool Document::loadXml(std::string_view utf8) {
  return parse(utf8, true, "");
}

bool Document::loadXml(std::u16string_view text) {
  return parse(automation::utf16ToUtf8(text), true, "");
}

bool Document::load(const std::string& path, size_t max_bytes) {
  // Hides the namespace's fail inside load: this one empties the document, records the error and
  // returns false.
  auto fail = [&](int32_t code, const char* reason) {
    st_->replaceDoc(DocState::newDoc());
    st_->error = ParseError{code, reason, 0, 0, path};
    return false;
  };
  constexpr const char* kTooLargeText = "The file is too large.";
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(kFileNotFound, "The system cannot locate the object specified.");
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // A size that cannot be read is no reason to stop, because the loop below enforces the bound by
  // itself.
  if (!ec && size > max_bytes) return fail(kTooLarge, kTooLargeText);
  // Read in pieces, so that a file that grows meanwhile still costs no more than the bound.
  std::string bytes;
  if (!ec) bytes.reserve(static_cast<size_t>(size));
  char chunk[1 << 16];
  // The last, partial read fails but still delivers bytes. With 70000 bytes the first read brings
  // 65536, and the second fails with gcount at 4464.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    const auto n = static_cast<size_t>(in.gcount());
    // bytes.size() does not pass max_bytes, so the subtraction cannot wrap, whereas a sum of the
    // two sizes could.
    if (n > max_bytes - bytes.size()) return fail(kTooLarge, kTooLargeText);
    bytes.append(chunk, n);
  }
  // A UTF-16 file is read as characters so that its declaration is seen like any other.
  auto unit = [&](size_t i, bool le) {
    auto lo = static_cast<unsigned char>(bytes[i + (le ? 0 : 1)]);
    auto hi = static_cast<unsigned char>(bytes[i + (le ? 1 : 0)]);
    return static_cast<char16_t>(lo | (hi << 8));
  };
  if (bytes.size() >= 2 && (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))) {
    const bool le = bytes[0] == '\xFF';
    std::u16string text;
    // Starts behind the byte order mark. After FF FE, the bytes 3C 00 give lo 3C and hi 00, which
    // is "<"; an odd byte at the end is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += unit(i, le);
    return parse(automation::utf16ToUtf8(text), true, path);
  }
  // Left as bytes, so libxml2 finds the encoding from the declaration or a byte order mark.
  return parse(bytes, false, path);
}

// Refers into the shared state, so the next load changes what the caller sees; copy it to keep it.
const ParseError& Document::parseError() const {
  return st_->error;
}

std::string Document::xml() const {
  std::string out;
  // Top-level nodes are written one by one, each followed by CR LF, the last one too.
  for (xmlNodePtr c = st_->doc->children; c; c = c->next) {
    out += serialize(c);
    out += "\r\n";
  }
  return out;
}

Node Document::documentElement() const {
  xmlNodePtr root = xmlDocGetRootElement(st_->doc);
  return root ? Node(st_, root) : Node();
}

Result<void> Document::setDocumentElement(const Node& element) {
  xmlNodePtr e = element.raw();
  if (!e) return fail(kNoNode, "No node.");
  if (e->type != XML_ELEMENT_NODE)
    return fail(kWrongNodeType, "The document element must be an element.");
  xmlNodePtr old = xmlDocGetRootElement(st_->doc);
  if (old == e) return {};
  // A foreign element is copied, so the caller's handle goes on pointing at the source and not at
  // the new root.
  if (e->doc != st_->doc || element.st_ != st_) {
    e = xmlDocCopyNode(e, st_->doc, 1);
    if (!e) return fail(kHierarchy, "The node cannot be copied.");
  } else {
    xmlUnlinkNode(e);
  }
  st_->adopt(e);
  auto* doc_node = reinterpret_cast<xmlNodePtr>(st_->doc);
  // Linked before the old root leaves, so the new one takes its place: instruction, old, comment
  // becomes instruction, new, comment. Without an old root the element goes last.
  linkBefore(doc_node, e, old);
  if (old) {
    xmlUnlinkNode(old);
    st_->adopt(old);
  }
  return {};
}

Result<Node> Document::createElement(std::string_view name) {
  const std::string n(name);
  if (n.empty() || holdsNul(n) || xmlValidateName(X(n), 0) != 0)
    return fail(kInvalidName, "Invalid element name: \"" + n + "\".");
  // The new element belongs to the document but has no parent until it is inserted. No namespace
  // is looked up; a prefix stays part of the name.
  xmlNodePtr e = xmlNewDocNode(st_->doc, nullptr, X(n), nullptr);
  st_->adopt(e);
  return Node(st_, e);
}

Result<Node> Document::createProcessingInstruction(std::string_view target, std::string_view data) {
  const std::string t(target), d(data);
  if (t.empty() || holdsNul(t) || xmlValidateName(X(t), 0) != 0)
    return fail(kInvalidName, "Invalid processing instruction target: \"" + t + "\".");
  if (char_refs::holdsForbidden(d))
    return fail(kInvalidChar, "A processing instruction cannot hold a control character.");
  // "?>" would end the instruction early in the written text, and what follows it would be read as
  // content.
  if (d.find("?>") != std::string::npos)
    return fail(kInvalidName, "A processing instruction cannot hold \"?>\".");
  xmlNodePtr pi = xmlNewDocPI(st_->doc, X(t), d.empty() ? nullptr : X(d));
  st_->adopt(pi);
  return Node(st_, pi);
}

Node Document::createTextNode(std::string_view text) {
  // The temporary from toTree lives until the call returns, and libxml2 makes its own copy. No
  // character is refused here, as text can be written with references.
  xmlNodePtr t = xmlNewDocText(st_->doc, X(toTree(text)));
  st_->adopt(t);
  return Node(st_, t);
}

bool Document::async() const {
  return st_->async;
}
void Document::setAsync(bool value) {
  st_->async = value;
}

namespace {
// Names outside this list are errors. Apart from SelectionLanguage, the values are stored without
// a check.
constexpr std::string_view kKnownProperties[] = {
    "SelectionLanguage", "SelectionNamespaces",   "ProhibitDTD",     "NewParser",
    "ServerHTTPRequest", "AllowDocumentFunction", "AllowXsltScript", "ResolveExternals",
    "ValidateOnParse",   "MaxElementDepth",       "UseInlineSchema", "MultipleErrorMessages",
};
} // namespace

Result<void> Document::setProperty(std::string_view name, std::string_view value) {
  auto known = std::find(std::begin(kKnownProperties), std::end(kKnownProperties), name);
  if (known == std::end(kKnownProperties))
    return fail(kProperty, "Unknown property: \"" + std::string(name) + "\".");
  if (name == "SelectionLanguage" && value != "XPath" && value != "XSLPattern")
    return fail(kProperty, "Unsupported selection language: \"" + std::string(value) + "\".");
  // Overwriting in place keeps one entry for each name, which getProperty counts on when it
  // returns the first match.
  for (auto& [key, v] : st_->properties) {
    if (key == name) {
      v = std::string(value);
      return {};
    }
  }
  st_->properties.emplace_back(std::string(name), std::string(value));
  return {};
}

Result<std::string> Document::getProperty(std::string_view name) const {
  for (const auto& [key, v] : st_->properties)
    if (key == name) return v;
  // A known property that was not set reads as an empty string, not as an error.
  if (std::find(std::begin(kKnownProperties), std::end(kKnownProperties), name) !=
      std::end(kKnownProperties))
    return std::string();
  return fail(kProperty, "Unknown property: \"" + std::string(name) + "\".");
}

// XPath 1.0 has no escape inside a literal, so the quote sign is chosen to suit the text.
std::string xpathLiteral(std::string_view text) {
  if (text.find('"') == std::string_view::npos) return "\"" + std::string(text) + "\"";
  if (text.find('\'') == std::string_view::npos) return "'" + std::string(text) + "'";
  // Both quotes: the pieces between double quotes, joined by literal double quotes.
  std::string out = "concat(";
  size_t from = 0;
  // For a"b'c the loop adds "a" and '"', and the end adds "b'c", which gives concat("a", '"',
  // "b'c"). A quote at either end yields an empty piece, which changes nothing.
  for (size_t quote; (quote = text.find('"', from)) != std::string_view::npos; from = quote + 1)
    out += "\"" + std::string(text.substr(from, quote - from)) + "\", '\"', ";
  return out + "\"" + std::string(text.substr(from)) + "\")";
}

} // namespace plu::platform::xml
