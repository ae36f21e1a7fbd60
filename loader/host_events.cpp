// The host's event interface and its table objects.
#include "loader/host_events.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "platform/text/variant_convert.h"

namespace plu::loader {
namespace {

using namespace platform::automation;

// Writes value through a by-reference argument, converted to the argument's own type; a value
// passed by value takes nothing. DISP_E_TYPEMISMATCH when the value does not convert.
HRESULT writeThrough(const VARIANT& target, const VARIANT& value) {
  using namespace platform::text;
  if (!(target.vt & VT_BYREF) || !target.byref) return S_OK;
  switch (target.vt & VT_TYPEMASK) {
  case VT_VARIANT:
    return variantCopyInd(*target.pvarVal, value);
  case VT_BSTR: {
    auto text = varToText16(value);
    if (!text) return DISP_E_TYPEMISMATCH;
    bstrFree(*target.pbstrVal);
    *target.pbstrVal = bstrAlloc(text.value());
    return S_OK;
  }
  case VT_DISPATCH:
  case VT_UNKNOWN:
  case VT_STRING:
    return DISP_E_BADVARTYPE;
  default: {
    auto converted = changeType(value, target.vt & VT_TYPEMASK);
    if (!converted || converted->vt != (target.vt & VT_TYPEMASK)) return DISP_E_TYPEMISMATCH;
    const uint32_t size = safeArrayElementSize(target.vt & VT_TYPEMASK);
    if (size == 0 || size > 8) return DISP_E_BADVARTYPE;
    std::memcpy(target.byref, &converted->llVal, size);
    return S_OK;
  }
  }
}

// Folds just A to Z on both sides. The cast through unsigned char keeps a byte above 0x7F from
// being sign-extended before it is compared with a UTF-16 unit.
bool asciiEqualNoCase(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i];
    char y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != static_cast<char16_t>(static_cast<unsigned char>(y))) return false;
  }
  return true;
}

// DISP_E_EXCEPTION sends the caller to excep for the details. The two BSTRs placed there become
// the caller's to free; with a null excep just the code is reported.
HRESULT fail(EXCEPINFO* excep, const std::string& text) {
  if (excep) {
    *excep = EXCEPINFO{};
    excep->bstrSource = bstrFromUtf8("Host.SafeArray");
    excep->bstrDescription = bstrFromUtf8(text);
    excep->scode = E_FAIL;
  }
  return DISP_E_EXCEPTION;
}

// The late-bound members of a host table; the ids are the positions.
enum TableMember : DISPID {
  // Each value doubles as an index into kTableNames, because idsOfNames answers the position it
  // found. A new member must go at the same place in both lists.
  kGetBounds,
  kSetBounds,
  kGetValue,
  kSetValue,
  kEmpty,
  kSetRowValues,
  kRowCount,
  kColCount
};
constexpr std::array<std::string_view, 8> kTableNames = {"GetBounds", "SetBounds", "GetValue",
                                                         "SetValue",  "Empty",     "SetRowValues",
                                                         "RowCount",  "ColCount"};

HRESULT idsOfNames(std::span<const std::string_view> known, char16_t** names, uint32_t count,
                   DISPID* ids) {
  if (count == 0 || !names || !ids) return E_INVALIDARG;
  // Every id is set to unknown first, so a failed lookup leaves no stale id behind.
  for (uint32_t i = 0; i < count; ++i)
    ids[i] = DISPID_UNKNOWN;
  for (size_t k = 0; k < known.size(); ++k) {
    // Names arrive as zero-terminated wide texts, not necessarily as BSTRs.
    if (names[0] && asciiEqualNoCase(std::u16string_view(names[0]), known[k])) {
      // The position is the id: "getvalue" matches the third name and gives 2, which is kGetValue.
      // Further names would be argument names, so with count above 1 the call fails although
      // ids[0] is filled in.
      ids[0] = static_cast<DISPID>(k);
      return count == 1 ? S_OK : DISP_E_UNKNOWNNAME; // no named arguments
    }
  }
  return DISP_E_UNKNOWNNAME;
}

class HostTable final : public DispatchObject<IDispatch, &IID_HostTable> {
public:
  // A negative size is ignored by resize and leaves the table at 0 x 0.
  HostTable(int32_t rows, int32_t cols) { resize(rows, cols); }

  HRESULT GetIDsOfNames(const IID&, char16_t** names, uint32_t count, LCID, DISPID* ids) override {
    return idsOfNames(kTableNames, names, count, ids);
  }

  // Checks the argument count first, then converts the indexes, then tests them against the
  // bounds, and touches a cell after that. Wrong counts and types come back as plain codes; an
  // index outside the table goes through fail with a text. The invocation flags are ignored, so
  // RowCount answers the same as a method or as a property.
  HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, uint32_t*) override {
    // Automation stores arguments last first: with n = 3, arg(0) reads rgvarg[2]. The helper does
    // not check its index, so each case must test n before using it.
    const uint32_t n = params ? params->cArgs : 0;
    // Argument i in the caller's order.
    auto arg = [&](uint32_t i) -> const VARIANT& { return params->rgvarg[n - 1 - i]; };
    auto integer = [&](uint32_t i, int32_t& out) {
      auto v = platform::text::varToInt32(arg(i));
      if (v) out = v.value();
      return v.ok();
    };
    // The old content of result is released before the new value moves in, so the caller must pass
    // an initialised VARIANT. With a null result the value is simply dropped.
    auto answer = [&](Variant value) {
      if (result) {
        variantClear(*result);
        *result = value.detach();
      }
      return S_OK;
    };
    auto needs = [&](uint32_t count) { return n == count; };
    int32_t row = 0, col = 0;
    switch (id) {
    // The sizes go back through the caller's two arguments, rows first, not through result. If the
    // second cannot be written, the first has already been changed.
    case kGetBounds:
      if (!needs(2)) return DISP_E_BADPARAMCOUNT;
      if (Failed(writeThrough(arg(0), Variant::fromI4(rows_))) ||
          Failed(writeThrough(arg(1), Variant::fromI4(cols_))))
        return DISP_E_TYPEMISMATCH;
      return S_OK;
    case kSetBounds:
      if (!needs(2)) return DISP_E_BADPARAMCOUNT;
      if (!integer(0, row) || !integer(1, col)) return DISP_E_TYPEMISMATCH;
      // A negative size changes nothing, yet the call still answers S_OK.
      resize(row, col);
      return S_OK;
    case kGetValue:
      if (!needs(2)) return DISP_E_BADPARAMCOUNT;
      if (!integer(0, row) || !integer(1, col)) return DISP_E_TYPEMISMATCH;
      if (!inside(row, col)) return fail(excep, outsideText(row, col));
      // answer takes its value by copy, so the cell keeps its own content.
      return answer(cell(row, col));
    case kSetValue:
      if (!needs(3)) return DISP_E_BADPARAMCOUNT;
      if (!integer(0, row) || !integer(1, col)) return DISP_E_TYPEMISMATCH;
      if (!inside(row, col)) return fail(excep, outsideText(row, col));
      // The Ind copy follows a by-reference argument to its value; a plain copy would leave the
      // cell pointing into the caller's memory.
      return variantCopyInd(cell(row, col), arg(2));
    case kEmpty:
      // The answer is the integer 1 or 0, not a boolean, and speaks of the table's size: a 2 x 2
      // table full of Empty cells gives 0.
      return answer(Variant::fromI4(rows_ <= 0 || cols_ <= 0 ? 1 : 0));
    case kSetRowValues:
      // A row index without values is accepted as nothing to do, before the index is even
      // converted.
      if (n < 2) return n == 0 ? DISP_E_BADPARAMCOUNT : S_OK;
      if (!integer(0, row)) return DISP_E_TYPEMISMATCH;
      // Argument 1 goes to column 0, argument 2 to column 1, and so on. Fewer values than columns
      // leave the remaining cells alone; one too many fails after the earlier ones have been
      // stored.
      for (uint32_t i = 1; i < n; ++i) {
        col = static_cast<int32_t>(i - 1);
        if (!inside(row, col)) return fail(excep, outsideText(row, col));
        variantCopyInd(cell(row, col), arg(i));
      }
      return S_OK;
    case kRowCount:
      return answer(Variant::fromI4(rows_));
    case kColCount:
      return answer(Variant::fromI4(cols_));
    default:
      return DISP_E_MEMBERNOTFOUND;
    }
  }

private:
  // Private, so that outside code can neither delete a table directly nor put one on the stack.
  virtual ~HostTable() = default;

  // Keeps the cells that old and new size share: going from 2 x 3 to 3 x 2 keeps the top left 2 x
  // 2, drops the third column and adds an Empty third row.
  void resize(int32_t rows, int32_t cols) {
    if (rows < 0 || cols < 0 || (rows == rows_ && cols == cols_)) return;
    // Both factors are widened first, so the product is not computed in 32 bits.
    std::vector<Variant> cells(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    for (int32_t r = 0; r < std::min(rows, rows_); ++r)
      for (int32_t c = 0; c < std::min(cols, cols_); ++c)
        cells[static_cast<size_t>(r) * cols + c] = std::move(cell(r, c));
    // The members change after the copy loop because cell() still needs the old cols_ to find the
    // old positions.
    cells_ = std::move(cells);
    rows_ = rows;
    cols_ = cols;
  }
  [[nodiscard]] bool inside(int32_t row, int32_t col) const {
    return row >= 0 && row < rows_ && col >= 0 && col < cols_;
  }
  // Does no bounds check; callers taking indexes from outside test inside() first. In a table of 3
  // columns, cell (1, 2) is element 5.
  Variant& cell(int32_t row, int32_t col) {
    return cells_[static_cast<size_t>(row) * static_cast<size_t>(cols_) + col];
  }
  [[nodiscard]] std::string outsideText(int32_t row, int32_t col) const {
    return "Cell (" + std::to_string(row) + ", " + std::to_string(col) +
           ") lies outside the table of " + std::to_string(rows_) + " x " + std::to_string(cols_) +
           ".";
  }

  // The zeros matter to the constructor: resize compares with them and copies the overlap with the
  // old size, which must be nothing.
  int32_t rows_ = 0;
  int32_t cols_ = 0;
  std::vector<Variant> cells_;
};

} // namespace

ComPtr<IDispatch> newHostTable(int32_t rows, int32_t cols) {
  return ComPtr<IDispatch>(new HostTable(rows, cols));
}

bool isHostTable(IUnknown* object) {
  return static_cast<bool>(queryInterface<IUnknown>(object, IID_HostTable));
}

ComPtr<HostEventSupport> HostEventSupport::create() {
  return ComPtr<HostEventSupport>(new HostEventSupport());
}

HRESULT HostEventSupport::QueryInterface(const IID& iid, void** out) {
  return answerQuery<IEventSupport2>(
      this, iid, out, {IID_IUnknown, IID_IDispatch, IID_IEventSupport, IID_IEventSupport2});
}

HRESULT HostEventSupport::GetIDsOfNames(const IID&, char16_t**, uint32_t count, LCID, DISPID* ids) {
  for (uint32_t i = 0; ids && i < count; ++i)
    ids[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
HRESULT HostEventSupport::Invoke(DISPID, const IID&, LCID, uint16_t, DISPPARAMS*, VARIANT*,
                                 EXCEPINFO*, uint32_t*) {
  return DISP_E_MEMBERNOTFOUND;
}

// The table starts at 0 x 0, so the caller has to call SetBounds before any cell can be stored.
// detach hands the reference to the caller, who releases it.
HRESULT HostEventSupport::NewSafeArray(IDispatch** table) {
  if (!table) return E_POINTER;
  *table = newHostTable(0, 0).detach();
  tables_made_.fetch_add(1);
  return S_OK;
}

} // namespace plu::loader
