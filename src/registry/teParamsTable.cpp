// The parameter table of a device and its parameter array.
#include "src/registry/teParamsTable.h"

#include <array>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/text/case.h"
#include "platform/text/variant_convert.h"
#include "plu/event_support.h"
#include "src/base/kvErrors.h"
#include "src/base/kvSafeArray.h"
#include "src/base/kvUtils.h"
#include "src/registry/teDeviceItem.h"

namespace plu {
namespace {

namespace automation = platform::automation;
namespace text = platform::text;

// Moves a device's parameters between three forms: the typed items in device.Params, a late-bound
// table object exchanged with the host, and a two-dimensional VARIANT array. Export fills a new
// table with the device name in row 0 and parameter i in row i + 1. Import walks the rows back,
// lets the device check each value and then stores it as text. Line breaks are unescaped on the
// way out and escaped on the way in, so both directions must change together. The array is built
// separately, has its own column order and grows row by row.
constexpr std::string_view kDeviceNameRow = "ИмяУстройства";

// A table object reached late-bound by name, as the host's own tables are.
class LateTable {
public:
  explicit LateTable(IDispatch* object) : object_(object) {}

  void SetBounds(int32_t rows, int32_t cols) {
    VARIANT args[] = {Variant::fromI4(rows).detach(), Variant::fromI4(cols).detach()};
    (void)call("SetBounds", args);
  }
  // Works on a copy, so the caller keeps its value. The args array holds plain VARIANTs without
  // destructors, which is why the detached copy is cleared by hand after the call; the two I4
  // arguments own nothing.
  void SetValue(int32_t row, int32_t col, const VARIANT& value) {
    Variant cell(value);
    VARIANT args[] = {Variant::fromI4(row).detach(), Variant::fromI4(col).detach(), cell.detach()};
    (void)call("SetValue", args);
    automation::variantClear(args[2]);
  }
  // GetBounds answers through the two by-reference arguments. Both locals start at 0, so a table
  // that writes nothing counts as having no rows.
  [[nodiscard]] int32_t RowCount() {
    int32_t rows = 0;
    int32_t cols = 0;
    VARIANT args[] = {Variant::byRef(VT_I4, &rows).detach(), Variant::byRef(VT_I4, &cols).detach()};
    (void)call("GetBounds", args);
    return rows;
  }
  [[nodiscard]] Variant GetValue(int32_t row, int32_t col) {
    VARIANT args[] = {Variant::fromI4(row).detach(), Variant::fromI4(col).detach()};
    return call("GetValue", args);
  }

private:
  Variant call(std::string_view name, std::span<VARIANT> args) {
    return LateCall(object_, name, args);
  }

  IDispatch* object_;
};

// Either way the result is held as IDispatch, so LateTable can fill the host's table and the
// module's own one with the same calls. A failure code and a null table from the host are both
// errors; there is no fallback to the own table.
automation::ComPtr<IDispatch> newTable(const TDeviceItem& device) {
  if (device.EventSupport) {
    IDispatch* table = nullptr;
    HRESULT hr = device.EventSupport->NewSafeArray(&table);
    if (Failed(hr) || !table) throw Exception("OLE error");
    return automation::ComPtr<IDispatch>::adopt(table);
  }
  automation::ComPtr<ISafeArray> own = CreateSafeArray();
  return automation::ComPtr<IDispatch>(own.get());
}

// A conversion failure becomes an exception with the converter's message, which ends the import at
// that cell.
std::string cellText(const VARIANT& v) {
  auto t = text::varToText(v);
  if (!t) throw Exception(t.error().message);
  return std::move(*t);
}

bool cellBool(const VARIANT& v) {
  auto b = text::varToBool(v);
  if (!b) throw Exception(b.error().message);
  return *b;
}

// The reference returned is borrowed: the variant must outlive its use. Script callers may pass
// the object by value or by reference, and a null object is refused in both forms.
IDispatch* tableObject(const VARIANT& v) {
  const VARIANT& value = automation::variantDeref(v);
  if (value.vt == VT_DISPATCH && value.pdispVal) return value.pdispVal;
  if (value.vt == (VT_DISPATCH | VT_BYREF) && value.ppdispVal && *value.ppdispVal)
    return *value.ppdispVal;
  throw Exception("Variant does not reference an automation object");
}

// Dimension 1 is the columns and dimension 2 the rows. The result is the last row's index, not a
// count: a one-row array gives 0.
int32_t highRow(const SAFEARRAY* array) {
  int32_t high = 0;
  (void)automation::safeArrayGetUBound(array, 2, &high);
  return high;
}

// A copy of the array with one more row of Empty cells.
SAFEARRAY* withOneMoreRow(const SAFEARRAY* array) {
  // With a highest row of 2, rows is 3 and the new array gets 4 rows: 0 to 2 are copied and row 3
  // stays Empty for the caller to fill.
  const int32_t rows = highRow(array) + 1;
  const SAFEARRAYBOUND bounds[] = {{kParamsTableColumns, 0}, {static_cast<uint32_t>(rows + 1), 0}};
  SAFEARRAY* grown = automation::safeArrayCreate(VT_VARIANT, bounds);
  if (!grown) throw Exception("Out of memory");
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < kParamsTableColumns; ++c) {
      const int32_t at[] = {c, r};
      // Declared inside the loop so that each read starts with an Empty variant and its copy is
      // released before the next.
      Variant cell;
      (void)automation::safeArrayGetElement(array, at, &cell);
      (void)automation::safeArrayPutElement(grown, at, &cell);
    }
  }
  return grown;
}

} // namespace

// Looks only at a direct BSTR; a string held by reference is copied with its text unchanged.
Variant UnescapeCell(const VARIANT& value) {
  if (value.vt == VT_BSTR)
    return Variant::fromText(EscapeNewlines(automation::bstrToUtf8(value.bstrVal), false));
  return Variant(value);
}

Variant EscapeCell(const VARIANT& cell) {
  if (cell.vt == VT_BSTR)
    return Variant::fromText(EscapeNewlines(automation::bstrToUtf8(cell.bstrVal), true));
  return Variant(cell);
}

// The columns are name, caption, description, type, value, read-only flag and default.
// SetParametersTable reads the same positions, so a change of order has to be made in both.
int32_t GetParametersTable(const TDeviceItem& device, Variant& table) {
  automation::ComPtr<IDispatch> object = newTable(device);
  LateTable t(object.get());
  const int32_t n = device.Params.Count();
  t.SetBounds(n + 1, kParamsTableColumns);
  // The name row carries 1 in the read-only column, and the import skips it, so editing this row
  // does not rename the device.
  const Variant name_row[] = {Variant::fromText(kDeviceNameRow),
                              Variant::fromText("Имя устройства"),
                              Variant::fromText("Имя устройства"),
                              Variant::fromText("Строка"),
                              UnescapeCell(Variant::fromText(device.Name)),
                              Variant::fromI4(1),
                              Variant::fromText("")};
  for (int32_t c = 0; c < kParamsTableColumns; ++c)
    t.SetValue(0, c, name_row[c]);
  for (int32_t i = 0; i < n; ++i) {
    const TPropItem& p = *device.Params.GetItem(i);
    const PropDef& def = p.Def();
    // The sixth entry is an Empty placeholder that keeps the indexes aligned; the loop below
    // writes the flag itself in column 5.
    const Variant row[] = {Variant::fromText(def.Name),
                           Variant::fromText(def.Caption),
                           Variant::fromText(def.Description),
                           Variant::fromText(p.GetTypeText()),
                           p.GetTypedValue(),
                           Variant(),
                           p.GetTypedDefault()};
    for (int32_t c = 0; c < kParamsTableColumns; ++c)
      t.SetValue(i + 1, c, c == 5 ? Variant::fromI4(def.ReadOnly) : UnescapeCell(row[c]));
  }
  table = Variant::fromDispatch(object.get());
  return 0;
}

// Rows take effect one by one: when a cell or a check raises an exception, the rows before it are
// already stored in the device.
int32_t SetParametersTable(TDeviceItem& device, const VARIANT& table) {
  LateTable t(tableObject(table));
  const int32_t rows = t.RowCount();
  for (int32_t r = 0; r < rows; ++r) {
    std::string name = CutText(cellText(EscapeCell(t.GetValue(r, 0))), kPropNameWidth);
    // Recognised by its name rather than by its position, so the row is skipped wherever the host
    // has put it.
    if (text::equalsNoCase(name, kDeviceNameRow)) continue;
    // The record describes the row for CheckPropertyValue. SetParamText then receives just the
    // name and the value.
    TPropInfoStruct record;
    record.RuName = name;
    record.Caption = CutText(cellText(EscapeCell(t.GetValue(r, 1))), kPropNameWidth);
    record.Description = CutText(cellText(EscapeCell(t.GetValue(r, 2))), kPropTextWidth);
    record.TypeName = CutText(cellText(t.GetValue(r, 3)), kPropTypeWidth);
    record.ReadOnly = cellBool(t.GetValue(r, 5)) ? 1 : 0;
    record.Default = CutText(cellText(EscapeCell(t.GetValue(r, 6))), kPropTextWidth);
    // Escaped before the check, so the value checked is already in the form in which line breaks
    // are stored.
    Variant value = EscapeCell(t.GetValue(r, 4));
    if (device.CheckPropertyValue(record, value)) device.SetParamText(name, cellText(value));
  }
  return 0;
}

// Expects a 7 x n array of VARIANTs with at least one row. Without grow the last row is
// overwritten even when it is filled.
void AppendParamRow(Variant& array, const VARIANT& name, const VARIANT& value,
                    const VARIANT& type_text, const VARIANT& default_value, bool read_only,
                    const VARIANT& caption, const VARIANT& description, bool grow) {
  int32_t row = highRow(array.parray);
  Variant first;
  const int32_t first_at[] = {0, row};
  (void)automation::safeArrayGetElement(array.parray, first_at, &first);
  // An Empty first cell marks a free row. The first parameter therefore fills row 0 of a fresh
  // array; the second finds that cell filled, gets a two-row array and goes into row 1.
  if (grow && !first.isEmpty()) {
    array = Variant::fromArray(withOneMoreRow(array.parray), VT_VARIANT);
    row = highRow(array.parray);
  }
  const Variant flag = Variant::fromBool(read_only);
  // This order differs from the host table's: value, type and default come right after the name,
  // caption and description last.
  const VARIANT* cells[kParamsTableColumns] = {&name, &value,   &type_text,  &default_value,
                                               &flag, &caption, &description};
  for (int32_t c = 0; c < kParamsTableColumns; ++c) {
    const int32_t at[] = {c, row};
    (void)automation::safeArrayPutElement(array.parray, at, cells[c]);
  }
}

std::string ArrayTypeText(std::string_view type_name) {
  if (text::equalsNoCase(type_name, "Integer") || text::equalsNoCase(type_name, "Double"))
    return "Number";
  return std::string(type_name);
}

bool TDeviceItem::GetParamsArray(Variant& array) const {
  // An array for AppendParamRow needs a row to start from, so a device without parameters yields
  // one row of Empty cells rather than an empty array.
  const SAFEARRAYBOUND bounds[] = {{kParamsTableColumns, 0}, {1, 0}};
  SAFEARRAY* empty = automation::safeArrayCreate(VT_VARIANT, bounds);
  if (!empty) throw Exception("Out of memory");
  array = Variant::fromArray(empty, VT_VARIANT);
  for (int32_t i = 0; i < Params.Count(); ++i) {
    const TPropItem& p = *Params.GetItem(i);
    const PropDef& def = p.Def();
    AppendParamRow(array, Variant::fromText(def.Name), p.GetTypedValue(),
                   Variant::fromText(ArrayTypeText(def.TypeName)), p.GetTypedDefault(),
                   def.ReadOnly != 0, Variant::fromText(def.Caption),
                   Variant::fromText(def.Description), true);
  }
  return true;
}

} // namespace plu
