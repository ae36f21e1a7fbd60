// The template layout: building the model from a section table, binding data, widths, row counts
// and the rows themselves.
#include "src/templates/uTemplateObj.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "platform/text/case.h"
#include "platform/text/codepage.h"
#include "platform/text/variant_convert.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvErrors.h"
#include "src/templates/uTemplateCell.h"

namespace plu {
namespace {

using platform::automation::Variant;

// Builds a tree of sections, row groups, columns and fields from nested tables, then binds
// document data to it and lays it out as text. SetData runs down the tree: fields take their
// values, a column joins its fields into Text, and a row group then computes widths, row count and
// lines in that order, because each step reads the result of the one before. The section list
// gathers the finished lines. Loading has to come before binding, since row groups take their row
// width from the section they were loaded under.
constexpr const char* kNotOverridden = "Не перекрыт";
constexpr const char* kInvalidArgument = "Invalid argument";
constexpr const char* kBadIndex = "Variant or safe array index out of bounds";
// Far beyond any row, small enough that positions summed over columns stay exact.
constexpr double kWidthLimit = 1099511627776.0; // 2^40

// A failed conversion becomes an exception, so one bad cell ends the whole load or render instead
// of leaving a default behind.
template <class T> T valueOrRaise(platform::Result<T> r) {
  if (!r) throw Exception(r.error().message);
  return std::move(r).value();
}

std::string asText(const VARIANT& v) {
  return valueOrRaise(platform::text::varToText(v));
}
bool asBool(const VARIANT& v) {
  return valueOrRaise(platform::text::varToBool(v));
}
int32_t asInt(const VARIANT& v) {
  return valueOrRaise(platform::text::varToInt32(v));
}

// A two-dimensional table of a template value or of document data, read [column, item].
class Table {
public:
  // The table borrows the array inside the value and copies nothing, so the value must outlive it.
  // The number of columns is not checked here; a table with too few fails later in Cell.
  explicit Table(const VARIANT& value) {
    const VARIANT& v = platform::automation::variantDeref(value);
    if ((v.vt & VT_ARRAY) == 0) throw Exception(kInvalidArgument);
    array_ = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
    if (!array_) throw Exception(kInvalidArgument);
    if (platform::automation::safeArrayGetDim(array_) != 2) throw Exception(kBadIndex);
    // Dimensions are numbered from 1, so 2 is the item dimension, the second index in Cell.
    if (Failed(platform::automation::safeArrayGetUBound(array_, 2, &upper_)))
      throw Exception(kBadIndex);
  }

  // Items 0 to the upper bound of the second dimension.
  [[nodiscard]] int32_t Count() const { return upper_ < 0 ? 0 : upper_ + 1; }

  [[nodiscard]] Variant Cell(int32_t column, int32_t item) const {
    using namespace platform::automation;
    const int32_t indices[2] = {column, item};
    void* p = nullptr;
    if (Failed(safeArrayPtrOfIndex(array_, indices, &p))) throw Exception(kBadIndex);
    // Each supported element type is wrapped in a Variant, so the loaders convert cells in one way
    // whether the array holds variants or plain values. Other element types are refused.
    switch (safeArrayGetVartype(array_)) {
    case VT_VARIANT:
      return Variant(*static_cast<const VARIANT*>(p));
    case VT_BSTR:
      return Variant::fromText16(bstrView(*static_cast<BSTR*>(p)));
    case VT_I4:
      return Variant::fromI4(*static_cast<int32_t*>(p));
    case VT_I2:
      return Variant::fromI2(*static_cast<int16_t*>(p));
    case VT_UI1:
      return Variant::fromUI1(*static_cast<uint8_t*>(p));
    case VT_R8:
      return Variant::fromR8(*static_cast<double*>(p));
    case VT_DATE:
      return Variant::fromDate(*static_cast<double*>(p));
    case VT_BOOL:
      return Variant::fromBool(*static_cast<VARIANT_BOOL*>(p) != 0);
    default:
      throw Exception(kInvalidArgument);
    }
  }

private:
  const SAFEARRAY* array_ = nullptr;
  int32_t upper_ = -1;
};

bool isEmptyCell(const VARIANT& v) {
  return platform::automation::variantDeref(v).vt == VT_EMPTY;
}

std::u16string toWide(std::string_view utf8) {
  return platform::automation::utf8ToUtf16(utf8);
}

// The text as the printer gets it: the code page turns each character it lacks into one "?".
std::string asPrinted(std::string_view utf8) {
  return platform::text::ansiToUtf8(platform::text::utf8ToAnsi(utf8));
}

// Returns the source itself under its real type, not a copy. A class derived from T is accepted as
// well.
template <class T> const T& sameClass(const TBaseItem& source) {
  const auto* typed = dynamic_cast<const T*>(&source);
  if (!typed) throw Exception(kNotOverridden);
  return *typed;
}

int64_t rowWidthOf(const TSectionItem* section) {
  return section ? section->RowWidth : kMinRowWidth;
}

} // namespace

void TBaseItem::CopyFrom(const TBaseItem&, TSectionItem*) {
  throw Exception(kNotOverridden);
}
void TBaseItem::SetData(const VARIANT&) {}

void TBaseList::SetData(const VARIANT& data) {
  for (size_t i = 0; i < Count(); ++i)
    ItemAt(i).SetData(data);
}

void TBaseList::CopyFrom(const TBaseList& source, TSectionItem* section) {
  // Copying a list onto itself has to stop before Clear, which would destroy the items about to be
  // read.
  if (&source == this) return;
  Clear();
  for (size_t i = 0; i < source.Count(); ++i)
    AddItem().CopyFrom(source.ItemAt(i), section);
}

// --- fields

void TFieldItem::CopyFrom(const TBaseItem& source, TSectionItem* section) {
  const auto& s = sameClass<TFieldItem>(source);
  Section = section;
  Name = s.Name;
  Fixed = s.Fixed;
  Predefined = s.Predefined;
  Type = s.Type;
  Format = s.Format;
  IsParameter = s.IsParameter;
  Prefix = s.Prefix;
  Postfix = s.Postfix;
  // HasValue describes bound data and is not copied, so a new copy reports no value until SetData
  // runs on it.
  Value = s.Value;
}

void TFieldItem::SetData(const VARIANT& section_data) {
  HasValue = false;
  // A field that is no parameter leaves here with its template Value untouched and prints the same
  // on each render. A parameter is cleared first, so a name absent from the data prints just its
  // Prefix and Postfix.
  if (!IsParameter) return;
  Value.clear();
  const Table pairs(section_data);
  for (int32_t j = 0; j < pairs.Count(); ++j) {
    if (!platform::text::equalsNoCase(asText(pairs.Cell(0, j)), Name)) continue;
    Value = FormatValue(pairs.Cell(1, j), Type, Format);
    // Set for any matching pair, even when the formatted text is empty; the row group then still
    // counts as having data. The loop runs on, so with the pairs A=1 and A=2 field A ends as 2.
    HasValue = true;
  }
}

std::u16string TFieldList::GetText() const {
  std::string text;
  for (const auto& field : *this)
    text += field->PrintedText();
  // Widths and cuts count printed characters; a character beyond the 16-bit range would
  // otherwise count as two units yet print as one.
  return toWide(asPrinted(text));
}

// --- columns

void TCompositeFieldItem::CopyFrom(const TBaseItem& source, TSectionItem* section) {
  const auto& s = sameClass<TCompositeFieldItem>(source);
  Section = section;
  Fixed = s.Fixed;
  Resizable = s.Resizable;
  Length = s.Length;
  HorizontalAlign = s.HorizontalAlign;
  VerticalAlign = s.VerticalAlign;
  TextPlacement = s.TextPlacement;
  Size = s.Size;
  Bold = s.Bold;
  Italic = s.Italic;
  Underline = s.Underline;
  Inversion = s.Inversion;
  // Text and Width are results of binding and layout, so they are not copied; a new copy has
  // neither until SetData runs on its row group.
  Fields.CopyFrom(s.Fields, section);
}

void TCompositeFieldItem::SetData(const VARIANT& section_data) {
  Fields.SetData(section_data);
  Text = Fields.GetText();
}

bool TCompositeFieldList::HasData() const {
  bool has_parameter = false;
  for (const auto& column : *this)
    for (const auto& field : column->Fields) {
      if (!field->IsParameter) continue;
      if (field->HasValue) return true;
      has_parameter = true;
    }
  return !has_parameter;
}

// --- row groups

void TCompositeStringItem::CopyFrom(const TBaseItem& source, TSectionItem* section) {
  const auto& s = sameClass<TCompositeStringItem>(source);
  Section = section;
  Fixed = s.Fixed;
  MinRows = s.MinRows;
  MaxRows = s.MaxRows;
  PrintEmptyData = s.PrintEmptyData;
  CompositeFields.CopyFrom(s.CompositeFields, section);
}

void TCompositeStringItem::SetData(const VARIANT& section_data) {
  CompositeFields.SetData(section_data);
  if (CompositeFields.HasData() || PrintEmptyData) {
    ComputeWidths();
    ComputeRowCount();
    RenderLines();
  } else {
    // Lines left from an earlier binding must go, or GetText would print them again with the new
    // data.
    Lines.clear();
  }
}

void TCompositeStringItem::ComputeWidths() {
  int64_t fixed_sum = 0;
  int64_t weight_sum = 0;
  for (const auto& column : CompositeFields)
    (column->Resizable ? weight_sum : fixed_sum) += column->Length;
  const int64_t free = rowWidthOf(Section) - fixed_sum;
  int64_t used = 0;
  for (const auto& column : CompositeFields) {
    if (!column->Resizable) {
      column->Width = column->Length;
    } else if (weight_sum == 0) {
      // Resizable columns that all have weight 0 get no width; this also keeps the division below
      // from dividing by zero.
      column->Width = 0;
    } else {
      // Round to nearest, halves to even, as the default rounding mode does.
      const double share =
          std::nearbyint(static_cast<double>(column->Length) *
                         (static_cast<double>(free) / static_cast<double>(weight_sum)));
      // The cap by what is left keeps rounding from overrunning the row. With a row of 20, a fixed
      // column of 5 and two weights of 1, 15 are free: the share 7.5 rounds to 8, so the first
      // column gets 8 and the second 7. Three equal weights over 10 get 3 each, and one character
      // stays blank.
      const double width =
          std::clamp(std::min(share, static_cast<double>(free - used)), -kWidthLimit, kWidthLimit);
      column->Width = static_cast<int64_t>(width);
      used += column->Width;
    }
  }
}

void TCompositeStringItem::ComputeRowCount() {
  RowCount = MinRows;
  // A group without columns keeps MinRows blank rows, and MaxRows is not applied to it.
  if (CompositeFields.Count() == 0) return;
  for (const auto& column : CompositeFields) {
    int64_t need = 0;
    if (column->Width > 0) {
      const auto length = static_cast<int64_t>(column->Text.size());
      // Wrapped text rounds up: 45 characters in a width of 20 need (45 + 19) / 20 = 3 rows, and
      // an empty text needs none. The other modes need one row even when the text is empty.
      need = column->TextPlacement == static_cast<int32_t>(TextPlacementMode::Wrap)
                 ? (length + column->Width - 1) / column->Width
                 : 1;
    }
    RowCount = std::max(RowCount, need);
  }
  // Applied last, so MaxRows wins over both MinRows and the text; a MaxRows of 0 leaves no rows,
  // and the text that does not fit is cut in RenderCell.
  RowCount = std::min<int64_t>(RowCount, MaxRows);
}

void TCompositeStringItem::RenderLines() {
  const int64_t row_width = rowWidthOf(Section);
  const int64_t rows = std::max<int64_t>(RowCount, 0);
  // The limit is checked before anything is allocated, and by division so that the product cannot
  // overflow.
  if (rows > 0 && row_width > kMaxLayoutChars / rows) RaiseError(kErrorBadParameterValue, {});
  // Lines start as full rows of spaces, so gaps between the columns and the row's end need no
  // padding later.
  Lines.assign(static_cast<size_t>(rows), std::u16string(static_cast<size_t>(row_width), u' '));
  int64_t position = 0;
  for (const auto& column : CompositeFields) {
    const int64_t width = column->Width;
    const std::u16string cell = RenderCell(column->Text, width, RowCount, column->HorizontalAlign,
                                           column->VerticalAlign, column->TextPlacement);
    // Only the part of the column that falls inside the row is written.
    const int64_t first = std::max<int64_t>(0, -position);
    // A column of 15 at position 12 in a row of 20 writes just its first 8 characters. Widths can
    // be negative, which moves position back; a column that then starts left of the row skips its
    // first -position characters.
    const int64_t last = std::min(width, row_width - position);
    for (int64_t r = 0; r < rows && first < last; ++r)
      for (int64_t k = first; k < last; ++k) {
        // The cell is one flat block, so the source index steps by the column's width: row 2,
        // character 3 of a column 5 wide is at 13. The target index counts from the start of the
        // row instead.
        const auto at = static_cast<size_t>(r * width + k);
        if (at >= cell.size()) break;
        Lines[static_cast<size_t>(r)][static_cast<size_t>(position + k)] = cell[at];
      }
    position += width;
  }
}

std::u16string TCompositeStringList::GetText() const {
  std::u16string text;
  for (const auto& group : *this)
    for (const auto& line : group->Lines) {
      text += line;
      text += u"\r\n";
    }
  return text;
}

// --- sections

void TSectionItem::CopyFrom(const TBaseItem& source, TSectionItem* section) {
  const auto& s = sameClass<TSectionItem>(source);
  Section = section;
  Name = s.Name;
  Fixed = s.Fixed;
  Predefined = s.Predefined;
  RowWidth = s.RowWidth;
  // The copies below belong to this section, whatever section the copy itself was given.
  CompositeStrings.CopyFrom(s.CompositeStrings, this);
}

void TSectionItem::SetData(const VARIANT& section_data) {
  CompositeStrings.SetData(section_data);
}

void TSectionList::SetData(const VARIANT& data) {
  Text.clear();
  const Table pairs(data);
  for (int32_t i = 0; i < pairs.Count(); ++i) {
    TSectionItem* section = FindByName(asText(pairs.Cell(0, i)));
    // A name without a section in the template is skipped without an error, and a section that the
    // data does not name prints nothing.
    if (!section) continue;
    section->SetData(pairs.Cell(1, i));
    // The text must be taken before the next pair is bound, because a name that occurs twice
    // reuses the same section and overwrites its lines.
    Text += section->CompositeStrings.GetText();
    // RenderLines limits one row group only, so the sum over sections is checked here as it grows.
    if (static_cast<int64_t>(Text.size()) > kMaxLayoutChars)
      RaiseError(kErrorBadParameterValue, {});
  }
}

TSectionItem* TSectionList::FindByName(std::string_view name) const {
  for (const auto& section : *this)
    if (platform::text::equalsNoCase(section->Name, name)) return section.get();
  return nullptr;
}

void TSectionList::LoadSections(const VARIANT& table, int32_t row_width) {
  // Small, zero and negative widths are raised to the minimum, while one that is too large fails
  // before any section is added.
  const int64_t width = std::max<int64_t>(row_width, kMinRowWidth);
  if (width > kMaxRowWidth) RaiseError(kErrorBadParameterValue, {});
  const Table items(table);
  for (int32_t i = 0; i < items.Count(); ++i) {
    TSectionItem& section = Add();
    section.RowWidth = width;
    section.Name = asText(items.Cell(0, i));
    section.Fixed = asBool(items.Cell(1, i));
    section.Predefined = asBool(items.Cell(2, i));
    // The section's address stays valid while the list grows, because the list holds its items by
    // pointer. The levels below keep it, and row groups read RowWidth through it at layout time.
    LoadCompositeStrings(section.CompositeStrings, &section, items.Cell(3, i));
  }
}

void LoadCompositeStrings(TCompositeStringList& list, TSectionItem* section, const VARIANT& table) {
  // An empty cell means that there is nothing at this level; any other value that is not an array
  // fails in Table.
  if (isEmptyCell(table)) return;
  const Table items(table);
  for (int32_t i = 0; i < items.Count(); ++i) {
    TCompositeStringItem& group = list.Add();
    group.Section = section;
    group.Fixed = asBool(items.Cell(0, i));
    group.MinRows = asInt(items.Cell(1, i));
    group.MaxRows = asInt(items.Cell(2, i));
    // The Variant returned by Cell lives until this call ends, which the Table inside the call
    // relies on.
    LoadCompositeFields(group.CompositeFields, section, items.Cell(3, i));
    group.PrintEmptyData = asBool(items.Cell(4, i));
  }
}

void LoadCompositeFields(TCompositeFieldList& list, TSectionItem* section, const VARIANT& table) {
  if (isEmptyCell(table)) return;
  const Table items(table);
  for (int32_t i = 0; i < items.Count(); ++i) {
    TCompositeFieldItem& column = list.Add();
    column.Section = section;
    column.Fixed = asBool(items.Cell(0, i));
    column.Resizable = asBool(items.Cell(1, i));
    column.Length = asInt(items.Cell(2, i));
    column.HorizontalAlign = asInt(items.Cell(3, i));
    column.VerticalAlign = asInt(items.Cell(4, i));
    column.TextPlacement = asInt(items.Cell(5, i));
    column.Size = asBool(items.Cell(6, i));
    column.Bold = asBool(items.Cell(7, i));
    column.Italic = asBool(items.Cell(8, i));
    column.Underline = asBool(items.Cell(9, i));
    column.Inversion = asBool(items.Cell(10, i));
    LoadFields(column.Fields, section, items.Cell(11, i));
  }
}

void LoadFields(TFieldList& list, TSectionItem* section, const VARIANT& table) {
  if (isEmptyCell(table)) return;
  const Table items(table);
  for (int32_t i = 0; i < items.Count(); ++i) {
    TFieldItem& field = list.Add();
    field.Section = section;
    field.Name = asText(items.Cell(0, i));
    field.Fixed = asBool(items.Cell(1, i));
    field.Predefined = asBool(items.Cell(2, i));
    field.Type = asInt(items.Cell(3, i));
    field.Format = asText(items.Cell(4, i));
    field.IsParameter = asBool(items.Cell(5, i));
    field.Prefix = asText(items.Cell(6, i));
    field.Postfix = asText(items.Cell(7, i));
    // Read for parameters too, but SetData clears it, so the template's own text prints only for
    // the other fields.
    field.Value = asText(items.Cell(8, i));
  }
}

// --- the object

void TTemplateObj::Build(const VARIANT& sections, int32_t row_width) {
  Sections.LoadSections(sections, row_width);
}

std::u16string TTemplateObj::Render(const VARIANT& data) {
  // Rendering can be repeated on one built tree: binding resets the section text, the parameter
  // values and the lines of the sections it reaches.
  Sections.SetData(data);
  return Sections.GetText();
}

std::string TTemplateObj::BuildAndRender(const VARIANT& sections, const VARIANT& data,
                                         int32_t row_width) {
  Build(sections, row_width);
  const std::string text = platform::automation::utf16ToUtf8(Render(data));
  return asPrinted(text);
}

std::string RenderTemplate(const VARIANT& sections, const VARIANT& data, int32_t row_width) {
  // A new object for each call matters because LoadSections appends: a reused one would keep the
  // earlier sections, and FindByName would return the earlier of two with the same name.
  TTemplateObj layout;
  return layout.BuildAndRender(sections, data, row_width);
}

} // namespace plu
