// The framework's utility routines: variant type normalisation, access to argument arrays and
// table objects, and the text routines shared by every subsystem.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "plu/automation.h"

namespace plu {

// The type code without the by-reference flag, currency counted as double, and a double within
// 1e-9 of a whole number inside the 32-bit range counted as a 32-bit integer.
// A late-bound method call by name; Args in the caller's order. A failure raises Exception with
// the object's own description where it gave one.
[[nodiscard]] platform::automation::Variant LateCall(IDispatch* object, std::string_view name,
                                                     std::span<VARIANT> args);
// The object a late-bound call on v goes to; a value that is no object, or an empty reference,
// raises Exception "Invalid variant operation".
[[nodiscard]] IDispatch* LateBoundObject(const VARIANT& v);

[[nodiscard]] VARTYPE NormalizedVarType(const VARIANT& v);
// As NormalizedVarType without the whole-number rule.
[[nodiscard]] VARTYPE BaseVarType(const VARIANT& v);
[[nodiscard]] bool VarTypeIn(const VARIANT& v, std::initializer_list<int32_t> types);

// Values[i] := element i of a one-dimensional array; an element the array lacks leaves it empty.
void GetSafeArrayElements(const SAFEARRAY* array, std::span<VARIANT* const> values);
void GetSafeArrayElements(const SAFEARRAY* array, std::initializer_list<VARIANT*> values);
// Element i := Values[i] where the array has that element and can hold the value's type.
void PutSafeArrayElements(SAFEARRAY* array, std::span<VARIANT* const> values);
void PutSafeArrayElements(SAFEARRAY* array, std::initializer_list<VARIANT*> values);
// The values of a variant array, or of a one-column table object (20028 for another column
// count); rows the table lacks give empty values.
void GetColumnValues(const VARIANT& table, std::span<VARIANT* const> values);
void GetColumnValues(const VARIANT& table, std::initializer_list<VARIANT*> values);
// The first values of row Row of a table object or of a raw two-dimensional array
// (first index the column): 21004 for another kind of value, 20028 for a bad shape or index.
void GetTableRow(const VARIANT& table, int32_t row, std::span<VARIANT* const> values);
void GetTableRow(const VARIANT& table, int32_t row, std::initializer_list<VARIANT*> values);

// S without leading and trailing blanks and control characters.
[[nodiscard]] std::string Trim(std::string_view s);
// Non-overlapping left-to-right replacement; without case_sensitive only a..z fold.
[[nodiscard]] std::string ReplaceAll(std::string_view source, std::string_view find,
                                     std::string_view replace, bool case_sensitive);
// CR LF <-> backslash "n"; drive and network paths are never unescaped.
[[nodiscard]] std::string EscapeNewlines(std::string_view s, bool to_escaped);
// Part 0: before the first comma (all of S without one); any other: after it.
[[nodiscard]] std::string SplitAtComma(std::string_view s, int32_t part);
// Pairs of hexadecimal digits to bytes; a last odd digit is ignored, a bad pair empties it all.
[[nodiscard]] std::string HexToBytes(std::string_view s);
[[nodiscard]] std::string NormalizeGuidText(std::string_view s, bool strip_braces);
// -1, 0, 1 comparing without regard to case in the locale; -2 when the comparison fails.
[[nodiscard]] int32_t LocaleCompareText(std::string_view s1, std::string_view s2, LCID locale);

inline constexpr LCID kLocaleUserDefault = 0x0400;
inline constexpr LCID kLocaleSystemDefault = 0x0800;

} // namespace plu
