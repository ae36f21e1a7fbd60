// The receipt template reader.
#include "src/templates/uTemplateXml.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <span>

#include "platform/automation/safearray.h"
#include "platform/text/case.h"
#include "platform/text/codepage.h"
#include "src/base/kvErrors.h"

namespace plu {
namespace {

using platform::automation::SafeArrayPtr;
using platform::automation::Variant;
using platform::xml::Node;
using platform::xml::NodeList;

// A two-dimensional variant table [0..columns-1, 0..items-1] being filled.
class TableBuilder {
public:
  // Both dimensions start at 0, with the column first and the item second; Put must give its
  // indices in that same order.
  TableBuilder(int32_t columns, size_t items) {
    const SAFEARRAYBOUND bounds[2] = {{static_cast<uint32_t>(columns), 0},
                                      {static_cast<uint32_t>(items), 0}};
    array_.reset(platform::automation::safeArrayCreate(VT_VARIANT, bounds));
    // A failed creation throws here, so Put can rely on having an array.
    if (!array_) throw Exception("Out of memory");
  }
  void Put(int32_t column, size_t item, const Variant& value) {
    const int32_t indices[2] = {column, static_cast<int32_t>(item)};
    // An index outside the bounds given to the constructor ends as an exception, so a column count
    // that is too small for its filler stops the load instead of dropping a cell.
    if (Failed(platform::automation::safeArrayPutElement(array_.get(), indices, &value)))
      throw Exception("Variant or safe array index out of bounds");
  }
  // Ownership of the array passes to the variant and the builder is left without one, so this is
  // the last call on a builder. If a filler throws earlier, the array is still held by array_ and
  // is freed with it.
  [[nodiscard]] Variant Release() { return Variant::fromArray(array_.release(), VT_VARIANT); }

private:
  SafeArrayPtr array_;
};

NodeList descendants(const Node& node, std::string_view xpath) {
  // A query that fails counts as one that found nothing, so callers test only for an empty list.
  auto nodes = node.selectNodes(xpath);
  return nodes ? std::move(nodes).value() : NodeList{};
}

Variant text(const Node& node, std::string_view name) {
  return Variant::fromText(ReadAttrText(node, name));
}
Variant integer(const Node& node, std::string_view name) {
  // A missing or malformed number becomes 0, and the table does not show the difference from a
  // written 0.
  return Variant::fromI4(ReadAttrInt(node, name, 0));
}
Variant boolean(const Node& node, std::string_view name) {
  return Variant::fromBool(ReadAttrBool(node, name));
}

// The child column of an item: its table, or Empty without children.
template <class Fill> Variant childTable(const Node& parent, std::string_view xpath, Fill fill) {
  const NodeList nodes = descendants(parent, xpath);
  // The filler runs only with at least one node, so no table is created with zero items.
  return nodes.empty() ? Variant() : fill(nodes);
}

// The innermost table. The column numbers here, the count in kFieldColumns and whoever reads the
// value by index must change together; the same holds for the three tables below.
Variant fieldTable(const NodeList& fields) {
  TableBuilder table(kFieldColumns, fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    const Node& f = fields[i];
    table.Put(0, i, text(f, "Name"));
    table.Put(1, i, boolean(f, "Fixed"));
    table.Put(2, i, boolean(f, "Predefined"));
    table.Put(3, i, integer(f, "Type"));
    table.Put(4, i, text(f, "Format"));
    // Stored as text, unlike the two flags above, so a reader of this cell gets a string and not a
    // boolean.
    table.Put(5, i, text(f, "IsParameter"));
    table.Put(6, i, text(f, "Prefix"));
    table.Put(7, i, text(f, "Postfix"));
    table.Put(8, i, text(f, "Value"));
  }
  return table.Release();
}

Variant columnTable(const NodeList& columns) {
  TableBuilder table(kColumnColumns, columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    const Node& c = columns[i];
    table.Put(0, i, boolean(c, "Fixed"));
    table.Put(1, i, boolean(c, "Resizable"));
    table.Put(2, i, integer(c, "Length"));
    table.Put(3, i, integer(c, "HorizontalAlign"));
    table.Put(4, i, integer(c, "VerticalAlign"));
    table.Put(5, i, integer(c, "TextPlacement"));
    table.Put(6, i, integer(c, "Size"));
    table.Put(7, i, boolean(c, "Bold"));
    table.Put(8, i, boolean(c, "Italic"));
    table.Put(9, i, boolean(c, "Underline"));
    table.Put(10, i, boolean(c, "Inversion"));
    // The fields of a column sit in its last cell as a table of their own. The path .// takes
    // Field elements at any depth below the column, not just direct children.
    table.Put(11, i, childTable(c, ".//Field", fieldTable));
  }
  return table.Release();
}

Variant rowGroupTable(const NodeList& groups) {
  TableBuilder table(kRowGroupColumns, groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    const Node& g = groups[i];
    table.Put(0, i, boolean(g, "Fixed"));
    table.Put(1, i, integer(g, "MinRows"));
    table.Put(2, i, integer(g, "MaxRows"));
    // Each group nests its columns here, and each of those nests its fields, so one call builds
    // the rest of the branch.
    table.Put(3, i, childTable(g, ".//CompositeField", columnTable));
    table.Put(4, i, boolean(g, "PrintEmptyData"));
  }
  return table.Release();
}

Variant sectionTable(const NodeList& sections) {
  TableBuilder table(kSectionColumns, sections.size());
  for (size_t i = 0; i < sections.size(); ++i) {
    const Node& s = sections[i];
    table.Put(0, i, text(s, "Name"));
    table.Put(1, i, boolean(s, "Fixed"));
    table.Put(2, i, boolean(s, "Predefined"));
    // Nesting starts here: section, then CompositeString, then CompositeField, then Field. A
    // section without a CompositeString has Empty in this cell.
    table.Put(3, i, childTable(s, ".//CompositeString", rowGroupTable));
  }
  return table.Release();
}

platform::xml::Document loadDocument(std::string_view source) {
  auto doc = platform::xml::Document::create();
  // The same string is tried as a file name first. If no regular file has that name, it is parsed
  // as XML text, so a mistyped path ends up as text that holds no template. The error code keeps
  // the file test from throwing when XML text makes an impossible name.
  const std::string path(source);
  std::error_code ec;
  // Whether it loads or parses is not checked: a failed document simply holds no template, and
  // neither does a file or text beyond the bound, which is refused before it is read.
  if (!path.empty() && std::filesystem::is_regular_file(path, ec))
    (void)doc.load(path, kMaxTemplateBytes);
  else if (source.size() <= kMaxTemplateBytes)
    doc.loadXml(source);
  return doc;
}

} // namespace

std::string ReadAttrText(const Node& node, std::string_view name) {
  const auto value = node.getAttribute(name);
  if (!value) return {};
  // Every attribute passes through the system code page here, including those read by ReadAttrInt
  // and ReadAttrBool, which build on this function.
  return platform::text::ansiToUtf8(platform::text::utf8ToAnsi(*value));
}

int32_t ReadAttrInt(const Node& node, std::string_view name, int32_t fallback) {
  const std::string value = ReadAttrText(node, name);
  std::string_view s = value;
  // Leading spaces are skipped. With nothing but spaces the search gives npos, which min cuts to
  // the length, leaving an empty text and so the fallback.
  s.remove_prefix(std::min(s.find_first_not_of(' '), s.size()));
  // from_chars takes a minus but no plus, so one plus is dropped first: "+5" gives 5. In "+-5" the
  // plus stays and the parse fails, where dropping it would have let -5 through.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
  int32_t out = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be used up and fit in 32 bits: " 12" gives 12, while "12 ", "1.5" and
  // "2147483648" give the fallback.
  return !s.empty() && ec == std::errc{} && end == s.data() + s.size() ? out : fallback;
}

bool ReadAttrBool(const Node& node, std::string_view name) {
  // No spaces are trimmed and no other spelling counts, so "1", "yes" and an absent attribute are
  // all false.
  return platform::text::equalsNoCase(ReadAttrText(node, name), "True");
}

void ReportTemplateError(std::string_view) {}

void LoadTemplateXml(std::string_view source, int32_t& number, std::string& description,
                     Variant& tmpl) {
  // Clearing first means that every early return below leaves the template Empty, which is how
  // callers tell that nothing was loaded.
  tmpl.clear();
  const auto doc = loadDocument(source);
  auto found = doc.selectSingleNode("//Template");
  if (!found || found->isNull()) return;
  const Node& root = *found;
  // With -1 passed in and Number="7" the result is 7; with 3 passed in it stays 3. A missing or
  // unreadable attribute turns a negative number into 0.
  if (number < 0) number = ReadAttrInt(root, "Number", 0);
  // Number and description are set before the sections are looked at, so both can change even when
  // the template stays Empty.
  description = ReadAttrText(root, "Description");
  const NodeList sections = descendants(root, ".//Section");
  if (sections.empty()) {
    ReportTemplateError("Ошибка шаблона. Список секций пуст.");
    return;
  }
  Variant table = sectionTable(sections);
  // A one-dimensional array with indices 0 to 2, for the number, the description and the section
  // table.
  SafeArrayPtr value(platform::automation::safeArrayCreateVector(VT_VARIANT, 0, 3));
  if (!value) throw Exception("Out of memory");
  const Variant cells[3] = {Variant::fromI4(number), Variant::fromText(description),
                            std::move(table)};
  for (int32_t i = 0; i < 3; ++i)
    if (Failed(platform::automation::safeArrayPutElement(value.get(), &i, &cells[i])))
      throw Exception("Variant or safe array index out of bounds");
  // Assigned only once all three cells are in place, so an exception above leaves the caller's
  // template Empty and not half filled.
  tmpl = Variant::fromArray(value.release(), VT_VARIANT);
}

} // namespace plu
