// The framework's utility routines over variants, arrays, table objects and 8-bit texts.
#include "src/base/kvUtils.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "platform/text/utf.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvErrors.h"
#include "src/base/kvGlobal.h"

namespace plu {
namespace automation = platform::automation;

namespace {

VARTYPE withoutByRef(VARTYPE vt) {
  return static_cast<VARTYPE>(vt & ~VT_BYREF);
}

// Halves to even, as the run-time's rounding does; the caller keeps value inside int64 range.
double roundHalfEven(double value) {
  double floor = std::floor(value);
  double diff = value - floor;
  if (diff < 0.5) return floor;
  if (diff > 0.5) return floor + 1;
  // A tie goes to the even neighbour: 2.5 has floor 2 and stays 2, 3.5 has floor 3 and becomes 4,
  // -2.5 has floor -3 and becomes -2.
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// The double a (possibly by-reference) double or currency variant holds; false for a null
// reference.
bool doubleOf(const VARIANT& v, double& out) {
  // Any type but currency is read as a double, so the caller must have established VT_R8 or VT_CY
  // first.
  bool by_ref = (v.vt & VT_BYREF) != 0;
  if (withoutByRef(v.vt) == VT_CY) {
    if (by_ref && !v.pcyVal) return false;
    // Currency is a 64-bit integer counted in ten-thousandths: 12500 stands for 1.25.
    out = static_cast<double>(by_ref ? v.pcyVal->int64 : v.cyVal.int64) / 10000.0;
    return true;
  }
  if (by_ref && !v.pdblVal) return false;
  out = by_ref ? *v.pdblVal : v.dblVal;
  return true;
}

// The array a (possibly by-reference) array variant holds, or null.
SAFEARRAY* arrayOf(const VARIANT& v) {
  const VARIANT& value = automation::variantDeref(v);
  if ((value.vt & VT_ARRAY) == 0) return nullptr;
  // A by-reference array is a pointer to the owner's array pointer, hence the extra null test.
  // Either way the result is borrowed and must not be destroyed here.
  if (value.vt & VT_BYREF) return value.pparray ? *value.pparray : nullptr;
  return value.parray;
}

// Hands out the pointer the variant already holds, without adding a reference, so it must not
// outlive the variant. Null covers both a value that is no object and an empty reference.
IDispatch* dispatchOf(const VARIANT& v) {
  const VARIANT& value = automation::variantDeref(v);
  if (value.vt == VT_DISPATCH) return value.pdispVal;
  if (value.vt == (VT_DISPATCH | VT_BYREF)) return value.ppdispVal ? *value.ppdispVal : nullptr;
  return nullptr;
}

// out := the element at `indices` as a variant; left empty when the array has no such element
// or its elements cannot be held by a variant.
void readElement(const SAFEARRAY* array, const int32_t* indices, VARIANT& out) {
  // Cleared first, so every early return and every failed fetch below leaves out empty.
  automation::variantClear(out);
  VARTYPE vt = automation::safeArrayGetVartype(array);
  if (vt == VT_VARIANT) {
    (void)automation::safeArrayGetElement(array, indices, &out);
    return;
  }
  // Typed elements are fetched straight into the variant's 8-byte payload, so a wider element
  // would overrun it.
  uint32_t size = automation::safeArrayGetElemsize(array);
  if (size == 0 || size > sizeof(out.llVal) || vt == VT_DECIMAL) return;
  VARIANT value;
  automation::variantInit(value);
  // Narrow elements fill only part of the payload; zeroing it keeps the remaining bytes defined.
  value.llVal = 0;
  // The type is set only once the payload has arrived. The plain assignment then hands the value
  // to out, which is why the local is not cleared.
  if (Succeeded(automation::safeArrayGetElement(array, indices, &value.llVal))) {
    value.vt = vt;
    out = value;
  }
}

std::string hresultText(HRESULT hr) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "OLE error %08X", static_cast<uint32_t>(hr));
  return buffer;
}

// The object writes through the two references. They start at zero, so a method that leaves them
// alone reports an empty table.
void getBounds(IDispatch* table, int32_t& rows, int32_t& cols) {
  rows = 0;
  cols = 0;
  VARIANT args[2];
  args[0] = automation::Variant::byRef(VT_I4, &rows).detach();
  args[1] = automation::Variant::byRef(VT_I4, &cols).detach();
  (void)LateCall(table, "GetBounds", args);
}

// Integer variants own nothing, so the detached arguments need no clearing after the call.
automation::Variant getValue(IDispatch* table, int32_t row, int32_t col) {
  VARIANT args[2];
  args[0] = automation::Variant::fromI4(row).detach();
  args[1] = automation::Variant::fromI4(col).detach();
  return LateCall(table, "GetValue", args);
}

// Stores a late-bound result into a caller's variant, which owns it from then on.
void store(VARIANT& target, automation::Variant value) {
  // The value parameter is complete before this line runs, so a late call that raises leaves the
  // target as it was.
  automation::variantClear(target);
  target = value.detach();
}

} // namespace

// A late-bound method call; args are in the caller's order. Failures raise Exception with the
// object's own description where it gave one.
automation::Variant LateCall(IDispatch* object, std::string_view name, std::span<VARIANT> args) {
  std::u16string wide_name = automation::utf8ToUtf16(name);
  char16_t* names[] = {wide_name.data()};
  DISPID id = DISPID_UNKNOWN;
  if (Failed(object->GetIDsOfNames(GUID_NULL, names, 1, kLocaleUserDefault, &id)))
    throw Exception("Method '" + std::string(name) + "' not supported by automation object");
  // DISPPARAMS takes its arguments last first: row, col travels as col, row. The copies are
  // shallow, so the caller keeps ownership, and by-reference arguments still point at the caller's
  // variables.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
  automation::Variant result;
  EXCEPINFO excep{};
  uint32_t arg_err = 0;
  HRESULT hr = object->Invoke(id, GUID_NULL, kLocaleUserDefault, DISPATCH_METHOD, &params, &result,
                              &excep, &arg_err);
  // The three strings are the caller's to free after Invoke. The description is copied out first,
  // and the freeing comes before the test of hr so that both outcomes pass through it.
  std::string description = automation::bstrToUtf8(excep.bstrDescription);
  automation::bstrFree(excep.bstrSource);
  automation::bstrFree(excep.bstrDescription);
  automation::bstrFree(excep.bstrHelpFile);
  if (Failed(hr)) throw Exception(description.empty() ? hresultText(hr) : description);
  return result;
}

IDispatch* LateBoundObject(const VARIANT& v) {
  if (IDispatch* object = dispatchOf(v)) return object;
  // What a late-bound call on a value that is no object gives in the class library.
  throw Exception("Invalid variant operation");
}

// Only the reported type changes: a currency variant still holds its scaled integer and must be
// read as such.
VARTYPE BaseVarType(const VARIANT& v) {
  VARTYPE t = withoutByRef(v.vt);
  return t == VT_CY ? VARTYPE{VT_R8} : t;
}

// Only doubles and currency are examined by value. Other types, VT_I2 among them, come back
// unchanged apart from the by-reference flag. A null reference to a double counts as VT_R8.
VARTYPE NormalizedVarType(const VARIANT& v) {
  VARTYPE t = BaseVarType(v);
  if (t != VT_R8) return t;
  double value = 0;
  // NaN, infinities and values beyond 64 bits have no nearest integer worth the name.
  if (!doubleOf(v, value) || !std::isfinite(value) || std::fabs(value) >= 9.2233720368547758e18)
    return VT_R8;
  double rounded = roundHalfEven(value);
  // Absorbs arithmetic noise: 2.9999999999 is 1e-10 from 3 and counts as VT_I4, while 2.999 stays
  // VT_R8.
  if (std::fabs(rounded - value) >= 1e-9) return VT_R8;
  // 3000000000.0 is whole but does not fit 32 bits, so it stays a double.
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return VT_R8;
  return VT_I4;
}

// Candidates meet the normalised type, so a list with VT_R8 alone refuses 3.0; a parameter taking
// any double needs VT_I4 beside it. VT_CY or a by-reference code in the list never matches.
bool VarTypeIn(const VARIANT& v, std::initializer_list<int32_t> types) {
  int32_t t = NormalizedVarType(v);
  for (int32_t candidate : types)
    if (candidate == t) return true;
  return false;
}

void GetSafeArrayElements(const SAFEARRAY* array, std::span<VARIANT* const> values) {
  for (size_t i = 0; i < values.size(); ++i) {
    automation::variantClear(*values[i]);
    // Continues instead of returning, so the remaining values are cleared too when the array is
    // null or has another number of dimensions.
    if (!array || automation::safeArrayGetDim(array) != 1) continue;
    int32_t index = static_cast<int32_t>(i);
    readElement(array, &index, *values[i]);
  }
}

void GetSafeArrayElements(const SAFEARRAY* array, std::initializer_list<VARIANT*> values) {
  GetSafeArrayElements(array, std::span<VARIANT* const>(values.begin(), values.size()));
}

void PutSafeArrayElements(SAFEARRAY* array, std::span<VARIANT* const> values) {
  if (!array || automation::safeArrayGetDim(array) != 1) return;
  VARTYPE vt = automation::safeArrayGetVartype(array);
  for (size_t i = 0; i < values.size(); ++i) {
    int32_t index = static_cast<int32_t>(i);
    const VARIANT& value = *values[i];
    // A variant array takes the whole variant, a typed one only the payload, and only on an exact
    // type match: a VT_I2 value offered to a VT_I4 array is passed over without conversion or
    // error.
    if (vt == VT_VARIANT) {
      (void)automation::safeArrayPutElement(array, &index, &value);
    } else if (value.vt == vt && automation::safeArrayGetElemsize(array) <= sizeof(value.llVal)) {
      (void)automation::safeArrayPutElement(array, &index, &value.llVal);
    }
  }
}

void PutSafeArrayElements(SAFEARRAY* array, std::initializer_list<VARIANT*> values) {
  PutSafeArrayElements(array, std::span<VARIANT* const>(values.begin(), values.size()));
}

void GetColumnValues(const VARIANT& table, std::span<VARIANT* const> values) {
  if (SAFEARRAY* array = arrayOf(table)) {
    GetSafeArrayElements(array, values);
    return;
  }
  IDispatch* object = LateBoundObject(table);
  int32_t rows = 0;
  int32_t cols = 0;
  getBounds(object, rows, cols);
  if (cols != 1) RaiseError(kErrorBadStructure, {});
  for (size_t i = 0; i < values.size(); ++i) {
    int32_t row = static_cast<int32_t>(i);
    if (row < rows) {
      store(*values[i], getValue(object, row, 0));
    } else {
      automation::variantClear(*values[i]);
    }
  }
}

void GetColumnValues(const VARIANT& table, std::initializer_list<VARIANT*> values) {
  GetColumnValues(table, std::span<VARIANT* const>(values.begin(), values.size()));
}

void GetTableRow(const VARIANT& table, int32_t row, std::span<VARIANT* const> values) {
  const int32_t last = static_cast<int32_t>(values.size()) - 1;
  if (NormalizedVarType(table) == VT_DISPATCH) {
    IDispatch* object = LateBoundObject(table);
    int32_t rows = 0;
    int32_t cols = 0;
    getBounds(object, rows, cols);
    if (row < 0 || row >= rows || last >= cols) RaiseError(kErrorBadStructure, {});
    for (int32_t j = 0; j <= last; ++j)
      store(*values[j], getValue(object, row, j));
    return;
  }
  SAFEARRAY* array = arrayOf(table);
  if (!array) RaiseError(kErrorBadParameterType, {});
  if (automation::safeArrayGetDim(array) != 2) RaiseError(kErrorBadStructure, {});
  int32_t low1 = 0, high1 = -1, low2 = 0, high2 = -1;
  (void)automation::safeArrayGetLBound(array, 1, &low1);
  (void)automation::safeArrayGetUBound(array, 1, &high1);
  (void)automation::safeArrayGetLBound(array, 2, &low2);
  (void)automation::safeArrayGetUBound(array, 2, &high2);
  // Every index is checked against both bounds, so nothing outside the array is read.
  if (row < low2 || row > high2 || (last >= 0 && (low1 > 0 || last > high1)))
    RaiseError(kErrorBadStructure, {});
  for (int32_t j = 0; j <= last; ++j) {
    const int32_t indices[2] = {j, row};
    readElement(array, indices, *values[j]);
  }
}

void GetTableRow(const VARIANT& table, int32_t row, std::initializer_list<VARIANT*> values) {
  GetTableRow(table, row, std::span<VARIANT* const>(values.begin(), values.size()));
}

std::string ReplaceAll(std::string_view source, std::string_view find, std::string_view replace,
                       bool case_sensitive) {
  if (source.empty()) return {};
  if (find.empty() || find.size() > source.size()) return std::string(source);
  const auto& upper = UpperCaseTable();
  auto fold = [&](char c) -> uint8_t {
    auto b = static_cast<uint8_t>(c);
    return case_sensitive ? b : upper[b];
  };
  // Boyer-Moore-Horspool: the skip is taken by the byte at the end of the alignment.
  const size_t m = find.size();
  size_t skip[256];
  for (size_t& s : skip)
    s = m;
  // The last byte of find is left out, so no skip is ever 0 and the scan always advances. For
  // "abc" the skips are a 2, b 1 and anything else 3; a repeated byte keeps its later, smaller
  // skip. Keys are folded, so the lookup must fold as well.
  for (size_t i = 0; i + 1 < m; ++i)
    skip[fold(find[i])] = m - 1 - i;

  std::string out;
  size_t capacity = source.size();
  // At most size / m matches can grow the text, so this bounds the result: 10 bytes with find 2
  // and replace 3 need no more than 15.
  if (replace.size() > m) capacity = source.size() * replace.size() / m;
  out.reserve(capacity);
  // Source before copied is already in out; bytes from copied to pos wait to be appended with the
  // next match or at the end.
  size_t copied = 0;
  size_t pos = 0;
  while (pos + m <= source.size()) {
    size_t k = m;
    while (k > 0 && fold(source[pos + k - 1]) == fold(find[k - 1]))
      --k;
    if (k == 0) {
      out.append(source.substr(copied, pos - copied));
      out.append(replace);
      // Jumps past the whole match, so matches never overlap: "aa" in "aaa" is replaced once and
      // the last "a" is kept.
      pos += m;
      copied = pos;
    } else {
      pos += skip[fold(source[pos + m - 1])];
    }
  }
  out.append(source.substr(copied));
  return out;
}

std::string EscapeNewlines(std::string_view s, bool to_escaped) {
  if (to_escaped) return ReplaceAll(s, "\r\n", "\\n", true);
  // The drive letter may be any character, so the colon is looked for after the first one.
  size_t second = 0;
  if (!s.empty()) (void)platform::automation::utf8Next(s, second);
  bool drive_path = s.substr(second).starts_with(":\\");
  bool network_path = s.starts_with("\\\\");
  if (drive_path || network_path) return std::string(s);
  return ReplaceAll(s, "\\n", "\r\n", false);
}

std::string SplitAtComma(std::string_view s, int32_t part) {
  size_t comma = s.find(',');
  // Without a comma, find gives npos and substr takes the whole text. Only the first comma splits:
  // "a,b,c" gives "a" and "b,c".
  if (part == 0) return std::string(s.substr(0, comma));
  if (comma == std::string_view::npos) return {};
  return std::string(s.substr(comma + 1));
}

std::string HexToBytes(std::string_view s) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size() / 2);
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    int high = digit(s[i]);
    int low = digit(s[i + 1]);
    // Bytes decoded so far are dropped too, so a caller cannot tell a bad digit from an input too
    // short to hold a pair.
    if (high < 0 || low < 0) return {};
    out.push_back(static_cast<char>(high << 4 | low));
  }
  return out;
}

std::string Trim(std::string_view s) {
  size_t begin = 0;
  size_t end = s.size();
  // The unsigned cast matters: bytes of 0x80 and up, as in UTF-8 letters, could otherwise be
  // negative and be trimmed as blanks.
  while (begin < end && static_cast<unsigned char>(s[begin]) <= ' ')
    ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= ' ')
    --end;
  return std::string(s.substr(begin, end - begin));
}

std::string NormalizeGuidText(std::string_view s, bool strip_braces) {
  std::string t = Trim(s);
  for (char& c : t)
    c = static_cast<char>(UpperCaseTable()[static_cast<uint8_t>(c)]);
  // Lengths count characters, so a text with letters beyond ASCII is measured and cut by them.
  const size_t chars = platform::text::utf8Length(t);
  if (strip_braces && chars == 38) return platform::text::utf8Substr(t, 1, 36);
  if (!strip_braces && chars == 36) return "{" + t + "}";
  return t;
}

int32_t LocaleCompareText(std::string_view s1, std::string_view s2, LCID locale) {
  // ICU calls do nothing once status holds a failure, so it is tested after each stage.
  UErrorCode status = U_ZERO_ERROR;
  char name[ULOC_FULLNAME_CAPACITY] = "";
  if (locale != 0 && locale != kLocaleUserDefault && locale != kLocaleSystemDefault) {
    uloc_getLocaleForLCID(locale, name, sizeof name, &status);
    if (U_FAILURE(status) || name[0] == '\0') return -2;
  }
  // The smart pointer closes the collator on every return path below.
  std::unique_ptr<UCollator, decltype(&ucol_close)> collator(ucol_open(name, &status), ucol_close);
  if (U_FAILURE(status) || !collator) return -2;
  // Secondary strength: letters and accents count, case does not.
  ucol_setStrength(collator.get(), UCOL_SECONDARY);
  UCollationResult result =
      ucol_strcollUTF8(collator.get(), s1.data(), static_cast<int32_t>(s1.size()), s2.data(),
                       static_cast<int32_t>(s2.size()), &status);
  // -2 is also negative, so callers must test for it before reading the sign as an order.
  if (U_FAILURE(status)) return -2;
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

} // namespace plu
