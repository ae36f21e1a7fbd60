// Variant change-type: every source is first reduced to a plain value (references followed), then
// converted by the target's rule.
#include "platform/text/variant_convert.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/automation/bstr.h"
#include "platform/text/case.h"
#include "platform/text/codepage.h"
#include "platform/text/convert.h"
#include "platform/text/datetime.h"
#include "platform/text/utf.h"

namespace plu::platform::text {

namespace {

using automation::Variant;

// Converts a tagged variant into integers, reals, booleans, dates, currency, text or another
// variant type. A source first passes through plainValue, which strips references; toInteger and
// toReal then hold the shared numeric rules, and the public functions add their target's range and
// special cases. changeType picks the rule from the requested type and packs the result into a new
// Variant. Two failures are kept apart: a source that has no conversion gives a cast error, and a
// number outside the target's range gives an overflow error.
constexpr const char* kTextTarget = "String";
// Bounds the chain of references, so a variant that refers to itself ends in an error instead of
// an endless loop.
constexpr int kMaxReferenceDepth = 16;

Error castError(VARTYPE from, const std::string& to) {
  return Error{kConvertError, "Could not convert variant of type (" + varTypeAsText(from) +
                                  ") into type (" + to + ")"};
}

// For sources whose type is convertible but whose value doesn't fit; castError covers types and
// texts with no conversion.
Error overflowError(VARTYPE from, const std::string& to) {
  return Error{kOverflowError, "Overflow while converting variant of type (" + varTypeAsText(from) +
                                   ") into type (" + to + ")"};
}

// The value with every reference followed; a shallow view that owns nothing.
Result<VARIANT> plainValue(const VARIANT& v) {
  // A bitwise copy: string and interface pointers in it are borrowed, so the result must not
  // outlive `v` or be cleared.
  VARIANT p = v;
  for (int depth = 0; (p.vt & VT_BYREF) != 0; ++depth) {
    const auto base = static_cast<VARTYPE>(p.vt & ~VT_BYREF);
    // References to arrays are refused here. An array held directly passes through and later
    // matches none of the scalar cases, because its type still carries the array flag.
    if (p.byref == nullptr || depth == kMaxReferenceDepth || (base & VT_ARRAY) != 0)
      return castError(p.vt, "Variant");
    if (base == VT_VARIANT) {
      // The variant reached may itself be a reference, so the loop tests it again.
      p = *p.pvarVal;
      continue;
    }
    size_t size = 0;
    switch (base) {
    case VT_I1:
    case VT_UI1:
      size = 1;
      break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      size = 2;
      break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      size = 4;
      break;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      size = 8;
      break;
    case VT_BSTR:
    case VT_STRING:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      size = sizeof(void*);
      break;
    default:
      return castError(p.vt, "Variant");
    }
    VARIANT q{};
    q.vt = base;
    // The union's members share one address, so copying `size` bytes to it fills whichever member
    // `base` selects. The size has to match the type, or the copy would read past the referenced
    // value.
    std::memcpy(&q.llVal, p.byref, size);
    p = q;
  }
  return p;
}

// Call it for the two types isText accepts; anything but VT_BSTR is read through `strVal`.
std::string textOf(const VARIANT& p) {
  return p.vt == VT_BSTR ? automation::bstrToUtf8(p.bstrVal)
                         : ansiToUtf8(automation::ansiView(p.strVal));
}

bool isText(VARTYPE vt) {
  return vt == VT_BSTR || vt == VT_STRING;
}

// An integral source as a signed 64-bit value; nullopt for UI8 beyond its range.
std::optional<int64_t> integralOf(const VARIANT& p) {
  switch (p.vt) {
  case VT_I1:
    return p.cVal;
  case VT_UI1:
    return p.bVal;
  case VT_I2:
    return p.iVal;
  case VT_UI2:
    return p.uiVal;
  case VT_I4:
  case VT_INT:
    return p.lVal;
  case VT_UI4:
  case VT_UINT:
    return p.ulVal;
  case VT_I8:
    return p.llVal;
  case VT_UI8:
    if (p.ullVal > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(p.ullVal);
  default:
    return std::nullopt;
  }
}

// Booleans are left out because their true value converts to -1 through cases of its own. The list
// must match integralOf, whose result callers dereference on the strength of this test.
bool isIntegral(VARTYPE vt) {
  switch (vt) {
  case VT_I1:
  case VT_UI1:
  case VT_I2:
  case VT_UI2:
  case VT_I4:
  case VT_UI4:
  case VT_INT:
  case VT_UINT:
  case VT_I8:
  case VT_UI8:
    return true;
  default:
    return false;
  }
}

// Integer in [lo, hi] named `to` in errors.
Result<int64_t> toInteger(const VARIANT& v, int64_t lo, int64_t hi, const std::string& to) {
  // VT_NULL has no case below and ends in the cast error, whereas VT_EMPTY counts as 0.
  auto plain = plainValue(v);
  if (!plain) return plain.error();
  const VARIANT& p = *plain;
  std::optional<int64_t> value;
  switch (p.vt) {
  case VT_EMPTY:
    value = 0;
    break;
  case VT_BOOL:
    value = p.boolVal != 0 ? -1 : 0;
    break;
  case VT_R4:
  case VT_R8:
  case VT_DATE: {
    auto r = bankersRound(p.vt == VT_R4 ? static_cast<double>(p.fltVal) : p.dblVal);
    // NaN, infinities and values beyond 64 bits fail to round; the error is replaced by one that
    // names both variant types.
    if (!r) return overflowError(p.vt, to);
    value = *r;
    break;
  }
  case VT_CY: {
    // Exact on the scaled integer, halves to even.
    int64_t q = p.cyVal.int64 / 10000;
    const int64_t r = p.cyVal.int64 % 10000;
    // The remainder has the sign of the value. 2.5 is 25000: q 2, r 5000, even, stays 2. 3.5 gives
    // q 3, odd, and becomes 4; -3.5 goes to -4 on the next line.
    if (r > 5000 || (r == 5000 && q % 2 != 0)) ++q;
    if (r < -5000 || (r == -5000 && q % 2 != 0)) --q;
    value = q;
    break;
  }
  case VT_BSTR:
  case VT_STRING: {
    const std::string s = textOf(p);
    // Integers are tried first because a double can't hold every 64-bit value exactly. Text such
    // as "2,5" falls to the float branch and rounds to 2.
    if (auto i = strToInt64(s)) {
      value = *i;
    } else if (auto d = tryStrToFloat(s)) {
      auto r = bankersRound(*d);
      if (!r) return overflowError(p.vt, to);
      value = *r;
    } else {
      return castError(p.vt, to);
    }
    break;
  }
  default:
    if (!isIntegral(p.vt)) return castError(p.vt, to);
    value = integralOf(p);
    // The type is known to be integral here, so an empty result can mean just one thing: a VT_UI8
    // above the signed range.
    if (!value) return overflowError(p.vt, to);
  }
  // The sources above all meet here, so a caller may narrow the result to its target type without
  // loss.
  if (*value < lo || *value > hi) return overflowError(p.vt, to);
  return *value;
}

// `to` serves the error text alone. Like toInteger, it takes VT_EMPTY as zero and refuses VT_NULL.
Result<double> toReal(const VARIANT& v, const std::string& to) {
  auto plain = plainValue(v);
  if (!plain) return plain.error();
  const VARIANT& p = *plain;
  switch (p.vt) {
  case VT_EMPTY:
    return 0.0;
  case VT_BOOL:
    return p.boolVal != 0 ? -1.0 : 0.0;
  case VT_R4:
    return static_cast<double>(p.fltVal);
  case VT_R8:
  case VT_DATE:
    return p.dblVal;
  case VT_CY:
    return static_cast<double>(p.cyVal.int64) / 10000.0;
  // Handled before the default branch, where integralOf would return nothing for values above the
  // signed range.
  case VT_UI8:
    return static_cast<double>(p.ullVal);
  case VT_BSTR:
  case VT_STRING:
    if (auto d = tryStrToFloat(textOf(p))) return *d;
    return castError(p.vt, to);
  default:
    if (isIntegral(p.vt)) return static_cast<double>(*integralOf(p));
    return castError(p.vt, to);
  }
}

// Passes an error on unchanged, or hands the value to a Variant factory; it spares changeType that
// test for currency, date and boolean.
template <class T, class Make> Result<Variant> wrapped(Result<T> r, Make make) {
  if (!r) return r.error();
  return make(*r);
}

Result<VARTYPE> plainType(const VARIANT& v) {
  auto plain = plainValue(v);
  if (!plain) return plain.error();
  return plain->vt;
}

} // namespace

std::string varTypeAsText(VARTYPE vt) {
  // Indexed by the type code, so the order is fixed; "$000F" fills the place of code 15, which has
  // no name here.
  static const char* const kNames[] = {
      "Empty",    "Null",     "Smallint", "Integer",  "Single",  "Double",  "Currency", "Date",
      "OleStr",   "Dispatch", "Error",    "Boolean",  "Variant", "Unknown", "Decimal",  "$000F",
      "ShortInt", "Byte",     "Word",     "LongWord", "Int64",   "UInt64",  "Int",      "UInt"};
  const auto base = static_cast<VARTYPE>(vt & VT_TYPEMASK);
  std::string name;
  if (base < std::size(kNames)) {
    name = kNames[base];
  } else if (base == VT_STRING) {
    name = "String";
  } else {
    static const char kHex[] = "0123456789ABCDEF";
    name = "$";
    // Writes four digits from the highest down: code 0x24 becomes "$0024".
    for (int shift = 12; shift >= 0; shift -= 4)
      name += kHex[(base >> shift) & 0xF];
  }
  // The array prefix goes on first, so a reference to an integer array reads "ByRef Array
  // Integer".
  if (vt & VT_ARRAY) name = "Array " + name;
  if (vt & VT_BYREF) name = "ByRef " + name;
  return name;
}

Result<int32_t> varToInt32(const VARIANT& v) {
  auto r = toInteger(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                     "Integer");
  if (!r) return r.error();
  return static_cast<int32_t>(*r);
}

Result<int64_t> varToInt64(const VARIANT& v) {
  return toInteger(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                   "Int64");
}

Result<double> varToDouble(const VARIANT& v) {
  return toReal(v, "Double");
}

Result<bool> varToBool(const VARIANT& v) {
  auto plain = plainValue(v);
  if (!plain) return plain.error();
  const VARIANT& p = *plain;
  if (p.vt == VT_BOOL) return p.boolVal != 0;
  // Text is matched against the two words in any letter case, then read as a number: "0" is false,
  // "0,5" is true, and other text is a cast error.
  if (isText(p.vt)) {
    const std::string s = textOf(p);
    if (asciiEqualsNoCase(s, "True")) return true;
    if (asciiEqualsNoCase(s, "False")) return false;
    if (auto d = tryStrToFloat(s)) return *d != 0;
    return castError(p.vt, "Boolean");
  }
  auto d = toReal(p, "Boolean");
  if (!d) return d.error();
  return *d != 0;
}

Result<double> varToDate(const VARIANT& v) {
  auto d = toReal(v, "Date");
  if (!d) return d.error();
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
  // Text counts as a number of days: "43835,5" is noon on 2020-01-05.
  if (!(*d >= kMinDateTime && *d <= kMaxDateTime)) {
    // Names the type behind the references, as the other errors do; `v.vt` could still carry the
    // reference flag.
    auto t = plainType(v);
    return overflowError(t ? *t : v.vt, "Date");
  }
  return *d;
}

Result<int64_t> varToCurrency(const VARIANT& v) {
  auto plain = plainValue(v);
  if (!plain) return plain.error();
  const VARIANT& p = *plain;
  if (p.vt == VT_CY) return p.cyVal.int64;
  // The largest whole amount that can be multiplied by 10000 within 64 bits, 922337203685477.
  // Testing against it beforehand matters because signed overflow is undefined.
  constexpr int64_t kMaxUnits = std::numeric_limits<int64_t>::max() / 10000;
  if (isIntegral(p.vt)) {
    const auto i = integralOf(p);
    if (!i || *i > kMaxUnits || *i < -kMaxUnits) return overflowError(p.vt, "Currency");
    return *i * 10000;
  }
  auto d = toReal(p, "Currency");
  if (!d) return d.error();
  // Rounds at the fourth decimal: 12.345678 becomes 123456.78 and is stored as 123457.
  auto r = bankersRound(*d * 10000.0);
  if (!r) return overflowError(p.vt, "Currency");
  return *r;
}

Result<std::string> varToText(const VARIANT& v) {
  auto plain = plainValue(v);
  if (!plain) return plain.error();
  const VARIANT& p = *plain;
  switch (p.vt) {
  case VT_EMPTY:
    return std::string();
  case VT_BOOL:
    return std::string(p.boolVal != 0 ? "True" : "False");
  case VT_R4:
    // Widening exposes the single's own error: 0.1 held as VT_R4 prints as "0,100000001490116".
    return floatToStr(static_cast<double>(p.fltVal));
  case VT_R8:
    return floatToStr(p.dblVal);
  case VT_CY:
    return currToStr(p.cyVal.int64);
  case VT_DATE: {
    auto s = dateTimeToStr(p.date);
    // A date outside the supported range is reported as a failed cast, not with the date layer's
    // own message.
    if (!s) return castError(p.vt, kTextTarget);
    return s;
  }
  case VT_UI8:
    return std::to_string(p.ullVal);
  case VT_BSTR:
  case VT_STRING:
    return textOf(p);
  default:
    if (isIntegral(p.vt)) return intToStr(*integralOf(p));
    return castError(p.vt, kTextTarget);
  }
}

Result<std::u16string> varToText16(const VARIANT& v) {
  auto plain = plainValue(v);
  if (!plain) return plain.error();
  // Text that is already UTF-16 skips the trip through UTF-8 that the other types take.
  if (plain->vt == VT_BSTR) return std::u16string(automation::bstrView(plain->bstrVal));
  auto s = varToText(*plain);
  if (!s) return s.error();
  return utf8ToUtf16(*s);
}

Result<Variant> changeType(const VARIANT& v, VARTYPE vt) {
  auto plain = plainValue(v);
  if (!plain) return plain.error();
  const VARIANT& p = *plain;
  const std::string target = varTypeAsText(vt);
  // Compared after references are removed, so a reference to an integer asked for as an integer
  // arrives here as a plain one. This also lets VT_NULL through to VT_NULL or VT_VARIANT before
  // the next test refuses it.
  if (vt == VT_VARIANT || vt == p.vt) return Variant(p);
  if (p.vt == VT_NULL && vt != VT_EMPTY) return castError(p.vt, target);
  Variant out;
  switch (vt) {
  case VT_EMPTY:
    return out;
  case VT_NULL:
    return Variant::null();
  case VT_I2:
  case VT_I4:
  case VT_I8:
  case VT_UI1: {
    // The last arm of both chains stands for VT_I8. A further integer target needs a case label,
    // both limits and a store below.
    const int64_t lo = vt == VT_I2    ? std::numeric_limits<int16_t>::min()
                       : vt == VT_I4  ? std::numeric_limits<int32_t>::min()
                       : vt == VT_UI1 ? 0
                                      : std::numeric_limits<int64_t>::min();
    const int64_t hi = vt == VT_I2    ? std::numeric_limits<int16_t>::max()
                       : vt == VT_I4  ? std::numeric_limits<int32_t>::max()
                       : vt == VT_UI1 ? 255
                                      : std::numeric_limits<int64_t>::max();
    auto r = toInteger(p, lo, hi, target);
    if (!r) return r.error();
    out.vt = vt;
    if (vt == VT_I2)
      out.iVal = static_cast<int16_t>(*r);
    else if (vt == VT_I4)
      out.lVal = static_cast<int32_t>(*r);
    else if (vt == VT_UI1)
      out.bVal = static_cast<uint8_t>(*r);
    else
      out.llVal = *r;
    return out;
  }
  case VT_R4:
  case VT_R8: {
    auto r = toReal(p, target);
    if (!r) return r.error();
    if (vt == VT_R8) return Variant::fromR8(*r);
    // Infinities and NaN pass through, since a float can hold them. A finite 1e39 is above the
    // float maximum of about 3.4e38, and casting it would be undefined.
    if (std::isfinite(*r) && std::fabs(*r) > std::numeric_limits<float>::max())
      return overflowError(p.vt, target);
    out.vt = VT_R4;
    out.fltVal = static_cast<float>(*r);
    return out;
  }
  case VT_CY:
    return wrapped(varToCurrency(p), Variant::fromCy);
  case VT_DATE:
    return wrapped(varToDate(p), Variant::fromDate);
  case VT_BOOL:
    return wrapped(varToBool(p), Variant::fromBool);
  case VT_BSTR: {
    auto r = varToText16(p);
    // Replaces the inner error so the message names the requested type, "OleStr", where varToText
    // would say "String".
    if (!r) return castError(p.vt, target);
    return Variant::fromText16(*r);
  }
  default:
    // Some types are accepted as sources but not as targets, VT_I1 and VT_UI4 among them.
    return castError(p.vt, target);
  }
}

} // namespace plu::platform::text
