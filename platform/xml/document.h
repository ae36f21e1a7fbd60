// platform/xml/document.h -- XML documents and their nodes with XPath selection, over libxml2: the
// DOM the framework reads its settings, catalogues and templates with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

struct _xmlNode;

namespace plu::platform::xml {

struct DocState;
class Document;
class Node;
using NodeList = std::vector<Node>;

// Codes of the layer's own failures; parse and XPath failures carry libxml2's error numbers.
enum ErrorCode : int {
  kNoNode = -1,
  kWrongNodeType = -2,
  kInvalidName = -3,
  kHierarchy = -4,
  kXPath = -5,
  kNotNodeSet = -6,
  kParse = -7,
  kFileNotFound = -8,
  kProperty = -9,
  kTooLarge = -10,
  kInvalidChar = -11,
};

// The DOM's node type numbers.
enum class NodeType : int32_t {
  Element = 1,
  Attribute = 2,
  Text = 3,
  CData = 4,
  EntityReference = 5,
  ProcessingInstruction = 7,
  Comment = 8,
  Document = 9,
  Other = 0,
};

// Why the last load failed; errorCode 0 after a load that succeeded.
struct ParseError {
  int32_t errorCode = 0; // the parser's own error number
  std::string reason;
  int32_t line = 0;
  int32_t linepos = 0;
  std::string url; // the file of load, empty for loadXml
};

// A handle to one node of a document; it keeps the document alive. A default Node is "no node".
// Failures are values: a node of the wrong kind, an invalid name or XPath expression.
class Node {
public:
  Node() = default;
  [[nodiscard]] bool isNull() const { return st_ == nullptr; }
  explicit operator bool() const { return !isNull(); }
  [[nodiscard]] bool isDocument() const { return st_ && !node_; }

  [[nodiscard]] NodeType nodeType() const;
  // The element's or attribute's name, the target of an instruction, "#text", "#document" ...
  [[nodiscard]] std::string nodeName() const;
  // The text of the node and its descendants; entity references are not expanded.
  [[nodiscard]] std::string text() const;
  // Replaces the node's content by one text node (its value, for attributes and instructions).
  [[nodiscard]] Result<void> setText(std::string_view value);
  // The node written out as XML text (UTF-8).
  [[nodiscard]] std::string xml() const;

  // Elements only: an absent attribute (or a node that is no element) gives nullopt.
  [[nodiscard]] std::optional<std::string> getAttribute(std::string_view name) const;
  [[nodiscard]] Result<void> setAttribute(std::string_view name, std::string_view value);
  [[nodiscard]] Result<void> removeAttribute(std::string_view name);

  // A node of another document is copied in (deeply); the result is the node inserted. A null
  // ref appends.
  [[nodiscard]] Result<Node> appendChild(const Node& child);
  [[nodiscard]] Result<Node> insertBefore(const Node& child, const Node& ref);
  [[nodiscard]] Result<Node> removeChild(const Node& child);
  // A copy that belongs to the same document and has no parent yet; a document gives a new
  // document's node.
  [[nodiscard]] Node cloneNode(bool deep) const;

  [[nodiscard]] NodeList childNodes() const;
  [[nodiscard]] Node firstChild() const;
  [[nodiscard]] Node lastChild() const;
  [[nodiscard]] Node nextSibling() const;
  [[nodiscard]] Node previousSibling() const;
  [[nodiscard]] Node parentNode() const;
  [[nodiscard]] Document ownerDocument() const;

  // XPath 1.0 with this node as the context node. An expression that is not a node set fails.
  [[nodiscard]] Result<NodeList> selectNodes(std::string_view xpath) const;
  // The first node in document order, or a null Node.
  [[nodiscard]] Result<Node> selectSingleNode(std::string_view xpath) const;
  // Descendant elements of that name ("*" any) in document order.
  [[nodiscard]] NodeList getElementsByTagName(std::string_view name) const;

  friend bool operator==(const Node& a, const Node& b) {
    return a.st_ == b.st_ && a.node_ == b.node_;
  }

private:
  friend class Document;
  Node(std::shared_ptr<DocState> st, _xmlNode* node) : st_(std::move(st)), node_(node) {}
  [[nodiscard]] _xmlNode* raw() const;
  std::shared_ptr<DocState> st_;
  _xmlNode* node_ = nullptr; // null with a state: the document node itself
};

// A document. Copies share one document. Loads are synchronous; a failed load leaves the
// document empty and its reason in parseError(). Outside XML is parsed without network access,
// without loading a DTD and without substituting entities.
class Document {
public:
  // An empty document.
  [[nodiscard]] static Document create();

  // Text in characters: a declared encoding is ignored. A leading XML declaration is kept as the
  // processing instruction "xml", as the DOM shows it.
  bool loadXml(std::string_view utf8);
  bool loadXml(std::u16string_view text);
  // A file's bytes, in the encoding it declares or marks. A file of more than max_bytes is
  // refused unread.
  bool load(const std::string& path, size_t max_bytes = SIZE_MAX);
  [[nodiscard]] const ParseError& parseError() const;

  // The document as text (UTF-8): every top-level node followed by CR LF. The declaration is the
  // instruction "xml" when the document holds one; none is added.
  [[nodiscard]] std::string xml() const;

  [[nodiscard]] Node node() const { return Node(st_, nullptr); }
  [[nodiscard]] Node documentElement() const;
  // Replaces the document element, or adds it after the nodes already there.
  [[nodiscard]] Result<void> setDocumentElement(const Node& element);
  [[nodiscard]] Result<Node> createElement(std::string_view name);
  [[nodiscard]] Result<Node> createProcessingInstruction(std::string_view target,
                                                         std::string_view data);
  [[nodiscard]] Node createTextNode(std::string_view text);

  [[nodiscard]] Result<NodeList> selectNodes(std::string_view xpath) const {
    return node().selectNodes(xpath);
  }
  [[nodiscard]] Result<Node> selectSingleNode(std::string_view xpath) const {
    return node().selectSingleNode(xpath);
  }

  // Kept for the DOM's callers; loading is synchronous whatever they say.
  [[nodiscard]] bool async() const;
  void setAsync(bool value);
  // Second-level properties ("SelectionLanguage" is "XPath" or "XSLPattern"; selection is XPath
  // in either case). Unknown names fail.
  [[nodiscard]] Result<void> setProperty(std::string_view name, std::string_view value);
  [[nodiscard]] Result<std::string> getProperty(std::string_view name) const;

  friend bool operator==(const Document& a, const Document& b) { return a.st_ == b.st_; }

private:
  friend class Node;
  explicit Document(std::shared_ptr<DocState> st) : st_(std::move(st)) {}
  bool parse(std::string_view source, bool in_characters, const std::string& url);
  std::shared_ptr<DocState> st_;
};

// Text as an XPath string literal, whatever quotes it holds.
[[nodiscard]] std::string xpathLiteral(std::string_view text);

} // namespace plu::platform::xml
