// Conversion between automation values and their JSON form.
#include "loader/plu_host/value_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "loader/host_events.h"
#include "loader/plu_host/late_bound.h"
#include "platform/automation/bstr.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/safearray.h"
#include "platform/automation/unknown.h"
#include "platform/text/codepage.h"
#include "plu/plugin.h"

namespace plu::loader {
namespace {

using namespace platform::automation;
using platform::Error;
using platform::Result;

constexpr int kMaxDepth = 32;
constexpr size_t kMaxCells = 1u << 20; // a table or array built from a script

Json typed(const char* type, Json value) {
  Json out;
  out.set("type", type);
  out.set("value", std::move(value));
  return out;
}

// The amount's exact decimal text: every digit of the 19 a currency holds, as a JSON number.
Json currencyJson(int64_t scaled) {
  const bool negative = scaled < 0;
  // Unsigned, so that the least amount has a magnitude too.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled) : scaled;
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / 10000) + '.';
  std::string frac = std::to_string(10000 + magnitude % 10000).substr(1);
  frac.erase(frac.find_last_not_of('0') + 1);
  text += frac.empty() ? "0" : frac;
  return Json::exactNumber(std::move(text), static_cast<double>(scaled) / 10000.0);
}

// Where a value is printed: the tables shown before it, and its own place among them.
struct Place {
  PrintedTables& printed;
  std::string path;
  [[nodiscard]] Place inside(std::string_view step, int64_t index) const {
    return {printed, path + "/" + std::string(step) + "/" + std::to_string(index)};
  }
  [[nodiscard]] Place at(int64_t index) const {
    return {printed, path + "/" + std::to_string(index)};
  }
};

Json toJson(const VARIANT& v, int depth, const Place& place);

Json tableJson(IDispatch* table, int depth, const Place& place) {
  Json out;
  out.set("type", "TABLE");
  // A table held twice, or by itself, would otherwise be walked once for every path to it.
  if (const std::string* first = place.printed.firstPlace(
          queryInterface<IUnknown>(table, IID_IUnknown).get(), place.path)) {
    out.set("ref", *first);
    return out;
  }
  Variant rows = Variant::fromI4(0), cols = Variant::fromI4(0);
  Variant bounds[] = {Variant::byRef(VT_I4, &rows.lVal), Variant::byRef(VT_I4, &cols.lVal)};
  LateBoundResult r = invokeByName(table, "GetBounds", bounds, DISPATCH_METHOD);
  if (Failed(r.hr)) {
    out.set("error", r.description);
    return out;
  }
  out.set("rows", rows.lVal);
  out.set("cols", cols.lVal);
  Json::Array cells;
  for (int32_t i = 0; i < rows.lVal; ++i) {
    Json::Array row;
    const Place row_place = place.inside("cells", i);
    for (int32_t j = 0; j < cols.lVal; ++j) {
      Variant at[] = {Variant::fromI4(i), Variant::fromI4(j)};
      LateBoundResult cell = invokeByName(table, "GetValue", at);
      row.push_back(Succeeded(cell.hr) ? toJson(cell.result, depth + 1, row_place.at(j)) : Json());
    }
    cells.emplace_back(std::move(row));
  }
  out.set("cells", std::move(cells));
  if (isHostTable(table)) out.set("host", true);
  return out;
}

Json objectJson(IUnknown* object, int depth, const Place& place) {
  Json out;
  if (!object) {
    out.set("type", "DISPATCH");
    out.set("value", nullptr);
    return out;
  }
  auto dispatch = queryInterface<IDispatch>(object, IID_IDispatch);
  if (dispatch && answersName(dispatch.get(), "GetBounds") &&
      answersName(dispatch.get(), "GetValue"))
    return tableJson(dispatch.get(), depth, place);
  if (dispatch && answersName(dispatch.get(), "xml")) {
    Json xml;
    xml.set("type", "XML");
    LateBoundResult r = invokeByName(dispatch.get(), "xml", {}, DISPATCH_PROPERTYGET);
    auto text = Succeeded(r.hr) && r.result.vt == VT_BSTR ? bstrToUtf8(r.result.bstrVal) : "";
    xml.set("xml", text);
    return xml;
  }
  out.set("type", dispatch ? "DISPATCH" : "UNKNOWN");
  // The module's name-check interface is the answer of "__@@EventSupport".
  if (queryInterface<IUnknown>(object, IID_IMethodNames)) out.set("interface", "IMethodNames");
  return out;
}

// Element of an array as a variant that borrows its content (not to be cleared).
VARIANT borrowElement(const SAFEARRAY* psa, const int32_t* indices) {
  VARIANT v{};
  void* p = nullptr;
  if (Failed(safeArrayPtrOfIndex(psa, indices, &p)) || !p) return v;
  if (psa->vt == VT_VARIANT) return *static_cast<const VARIANT*>(p);
  v.vt = psa->vt;
  std::memcpy(&v.llVal, p, std::min<size_t>(psa->cbElements, sizeof v.llVal));
  return v;
}

Json arrayJson(const SAFEARRAY* psa, int depth, const Place& place) {
  Json out;
  out.set("type", "ARRAY");
  if (!psa) {
    out.set("dims", 0);
    out.set("value", Json::Array{});
    return out;
  }
  const uint32_t dims = safeArrayGetDim(psa);
  out.set("dims", dims);
  std::vector<int32_t> index(dims);
  // Nested lists, first index outermost.
  auto level = [&](auto& self, uint32_t dim, const Place& at) -> Json {
    int32_t lo = 0, hi = -1;
    (void)safeArrayGetLBound(psa, dim + 1, &lo);
    (void)safeArrayGetUBound(psa, dim + 1, &hi);
    Json::Array items;
    for (int32_t i = lo; i <= hi; ++i) {
      index[dim] = i;
      // The place of an item is its position in the printed list.
      const Place item = at.at(int64_t{i} - lo);
      if (dim + 1 == dims)
        items.push_back(toJson(borrowElement(psa, index.data()), depth + 1, item));
      else
        items.push_back(self(self, dim + 1, item));
    }
    return Json(std::move(items));
  };
  out.set("value", dims == 0 ? Json(Json::Array{})
                             : level(level, 0, {place.printed, place.path + "/value"}));
  return out;
}

Json toJson(const VARIANT& value, int depth, const Place& place) {
  if (depth > kMaxDepth) return typed("ERROR", "nested too deep");
  const VARIANT& v = variantDeref(value);
  const VARTYPE vt = v.vt & ~VT_BYREF;
  const bool ref = (v.vt & VT_BYREF) != 0;
  if (ref && !v.byref) return typed("ERROR", "null reference");
  auto p = [&]<class T>(T direct) -> T { return ref ? *static_cast<const T*>(v.byref) : direct; };
  if (vt & VT_ARRAY) return arrayJson(ref ? *v.pparray : v.parray, depth, place);
  switch (vt) {
  case VT_EMPTY: {
    Json e;
    e.set("type", "EMPTY");
    return e;
  }
  case VT_NULL: {
    Json n;
    n.set("type", "NULL");
    return n;
  }
  case VT_I2:
    return typed("I2", int32_t{p(v.iVal)});
  case VT_I4:
    return typed("I4", p(v.lVal));
  case VT_INT:
    return typed("INT", p(v.lVal));
  case VT_I1:
    return typed("I1", int32_t{p(v.cVal)});
  case VT_UI1:
    return typed("UI1", int32_t{p(v.bVal)});
  case VT_UI2:
    return typed("UI2", int32_t{p(v.uiVal)});
  case VT_UI4:
    return typed("UI4", p(v.ulVal));
  case VT_UINT:
    return typed("UINT", p(v.ulVal));
  case VT_I8:
    return typed("I8", p(v.llVal));
  case VT_UI8:
    return typed("UI8", static_cast<double>(p(v.ullVal)));
  case VT_R4:
    return typed("R4", static_cast<double>(p(v.fltVal)));
  case VT_R8:
    return typed("R8", p(v.dblVal));
  case VT_DATE:
    return typed("DATE", p(v.date));
  case VT_CY:
    return typed("CY", currencyJson(p(v.cyVal).int64));
  case VT_BOOL:
    return typed("BOOL", p(v.boolVal) != 0);
  case VT_ERROR:
    return typed("ERROR", p(v.scode));
  case VT_BSTR:
    return typed("BSTR", bstrToUtf8(p(v.bstrVal)));
  case VT_STRING:
    return typed("STRING", platform::text::ansiToUtf8(ansiView(p(v.strVal))));
  case VT_DISPATCH:
    return objectJson(p(v.pdispVal), depth, place);
  case VT_UNKNOWN:
    return objectJson(p(v.punkVal), depth, place);
  default: {
    Json o;
    o.set("type", "VT_" + std::to_string(vt));
    return o;
  }
  }
}

Result<Variant> fromJson(const Json& j, int depth);

Result<int64_t> wholeNumber(const Json& j, const char* what) {
  if (j.isInteger()) return j.integer();
  if (j.isNumber() && std::trunc(j.number()) == j.number() && std::abs(j.number()) < 9.2e18)
    return static_cast<int64_t>(j.number());
  return Error{0, std::string(what) + " needs a whole number"};
}

Result<Variant> inRange(const Json& j, const char* type, int64_t lo, int64_t hi,
                        Variant (*make)(int64_t)) {
  auto n = wholeNumber(j, type);
  if (!n) return n.error();
  if (n.value() < lo || n.value() > hi) return Error{0, std::string(type) + " out of range"};
  return make(n.value());
}

Result<Variant> listToArray(const Json& items, int depth) {
  if (items.array().size() > kMaxCells) return Error{0, "array too large"};
  SafeArrayPtr psa(
      safeArrayCreateVector(VT_VARIANT, 0, static_cast<uint32_t>(items.array().size())));
  if (!psa) return Error{0, "no array could be made"};
  for (int32_t i = 0; i < static_cast<int32_t>(items.array().size()); ++i) {
    auto e = fromJson(items.array()[static_cast<size_t>(i)], depth + 1);
    if (!e) return e.error();
    if (Failed(safeArrayPutElement(psa.get(), &i, &e.value()))) return Error{0, "bad element"};
  }
  return Variant::fromArray(psa.release(), VT_VARIANT);
}

// {"type":"ARRAY","dims":D,"value":nested lists}: the shape comes from the first list at each
// level, and every list must have it.
Result<Variant> typedArray(const Json& j, int depth) {
  const Json& value = j["value"];
  auto dims_n = wholeNumber(j["dims"], "dims");
  if (!dims_n) return dims_n.error();
  const int64_t dims = dims_n.value();
  if (dims < 1 || dims > 8 || !value.isArray())
    return Error{0, "ARRAY needs dims 1..8 and a value list"};
  std::vector<SAFEARRAYBOUND> bounds;
  const Json* level = &value;
  size_t total = 1;
  for (int64_t d = 0; d < dims; ++d) {
    if (!level->isArray()) return Error{0, "ARRAY value nests less deeply than dims"};
    bounds.push_back({static_cast<uint32_t>(level->array().size()), 0});
    total *= std::max<size_t>(level->array().size(), 1);
    if (total > kMaxCells) return Error{0, "array too large"};
    if (level->array().empty()) break;
    level = &level->array()[0];
  }
  if (bounds.size() != static_cast<size_t>(dims)) bounds.resize(static_cast<size_t>(dims), {0, 0});
  SafeArrayPtr psa(safeArrayCreate(VT_VARIANT, bounds));
  if (!psa) return Error{0, "no array could be made"};
  std::vector<int32_t> index(static_cast<size_t>(dims));
  auto fill = [&](auto& self, const Json& list, size_t dim) -> Result<void> {
    if (!list.isArray() || list.array().size() != bounds[dim].cElements)
      return Error{0, "ARRAY value is not rectangular"};
    for (size_t i = 0; i < list.array().size(); ++i) {
      index[dim] = static_cast<int32_t>(i);
      if (dim + 1 < bounds.size()) {
        if (auto r = self(self, list.array()[i], dim + 1); !r) return r;
        continue;
      }
      auto e = fromJson(list.array()[i], depth + 1);
      if (!e) return e.error();
      if (Failed(safeArrayPutElement(psa.get(), index.data(), &e.value())))
        return Error{0, "bad element"};
    }
    return {};
  };
  if (auto r = fill(fill, value, 0); !r) return r.error();
  return Variant::fromArray(psa.release(), VT_VARIANT);
}

Result<Variant> typedTable(const Json& j, int depth) {
  auto rows = wholeNumber(j["rows"], "rows");
  auto cols = wholeNumber(j["cols"], "cols");
  if (!rows || !cols) return Error{0, "TABLE needs rows and cols"};
  // Each side on its own too: with no columns, any number of rows would pass the product.
  if (rows.value() < 0 || cols.value() < 0 || static_cast<uint64_t>(rows.value()) > kMaxCells ||
      static_cast<uint64_t>(cols.value()) > kMaxCells ||
      static_cast<uint64_t>(rows.value()) * static_cast<uint64_t>(cols.value()) > kMaxCells)
    return Error{0, "TABLE size out of range"};
  auto table = newHostTable(static_cast<int32_t>(rows.value()), static_cast<int32_t>(cols.value()));
  const Json& cells = j["cells"];
  if (!cells.isNull() && !cells.isArray()) return Error{0, "TABLE cells must be a list"};
  for (int32_t r = 0; cells.isArray() && r < static_cast<int32_t>(cells.array().size()); ++r) {
    const Json& row = cells.array()[static_cast<size_t>(r)];
    if (!row.isArray()) return Error{0, "TABLE row must be a list"};
    for (int32_t c = 0; c < static_cast<int32_t>(row.array().size()); ++c) {
      auto cell = fromJson(row.array()[static_cast<size_t>(c)], depth + 1);
      if (!cell) return cell.error();
      Variant args[] = {Variant::fromI4(r), Variant::fromI4(c), std::move(cell).value()};
      if (auto put = invokeByName(table.get(), "SetValue", args, DISPATCH_METHOD); Failed(put.hr))
        return Error{0, "TABLE cell: " + put.description};
    }
  }
  return Variant::fromDispatch(table.get());
}

Result<Variant> typedXml(const Json& j) {
  if (!j["xml"].isString()) return Error{0, "XML needs an xml text"};
  ComPtr<IDispatch> doc;
  HRESULT hr =
      createInstance("Msxml2.DOMDocument", IID_IDispatch, reinterpret_cast<void**>(doc.put()));
  if (Failed(hr) || !doc) return Error{0, "no XML document class is registered"};
  Variant args[] = {Variant::fromText(j["xml"].string())};
  LateBoundResult r = invokeByName(doc.get(), "loadXML", args);
  if (Failed(r.hr)) return Error{0, "loadXML failed: " + r.description};
  if (r.result.vt == VT_BOOL && r.result.boolVal == VARIANT_FALSE)
    return Error{0, "the XML text does not parse"};
  return Variant::fromDispatch(doc.get());
}

Result<Variant> typedValue(const Json& j, int depth) {
  const std::string& type = j["type"].string();
  const Json& value = j["value"];
  if (type == "EMPTY") return Variant();
  if (type == "NULL") return Variant::null();
  if (type == "I4")
    return inRange(value, "I4", INT32_MIN, INT32_MAX,
                   [](int64_t n) { return Variant::fromI4(static_cast<int32_t>(n)); });
  if (type == "I2")
    return inRange(value, "I2", INT16_MIN, INT16_MAX,
                   [](int64_t n) { return Variant::fromI2(static_cast<int16_t>(n)); });
  if (type == "UI1")
    return inRange(value, "UI1", 0, UINT8_MAX,
                   [](int64_t n) { return Variant::fromUI1(static_cast<uint8_t>(n)); });
  if (type == "UI2")
    return inRange(value, "UI2", 0, UINT16_MAX, [](int64_t n) {
      Variant v;
      v.vt = VT_UI2;
      v.uiVal = static_cast<uint16_t>(n);
      return v;
    });
  if (type == "I8")
    return inRange(value, "I8", INT64_MIN, INT64_MAX, [](int64_t n) {
      Variant v;
      v.vt = VT_I8;
      v.llVal = n;
      return v;
    });
  if (type == "R8" || type == "R4" || type == "CY" || type == "DATE") {
    if (!value.isNumber()) return Error{0, type + " needs a number"};
    const double d = value.number();
    if (type == "R8") return Variant::fromR8(d);
    if (type == "DATE") return Variant::fromDate(d);
    if (type == "CY") {
      // From the digits as written where they are plain decimals, so no amount loses a unit.
      const std::string* text = value.numberText();
      if (text && text->find_first_of("eE") == std::string::npos) {
        auto scaled = parseCurrency(*text);
        if (!scaled) return Error{0, "CY " + scaled.error().message};
        return Variant::fromCy(scaled.value());
      }
      if (value.isInteger()) {
        auto scaled = parseCurrency(std::to_string(value.integer()));
        if (!scaled) return Error{0, "CY " + scaled.error().message};
        return Variant::fromCy(scaled.value());
      }
      if (!(std::abs(d) < 9.2e14)) return Error{0, "CY out of range"};
      return Variant::fromCy(static_cast<int64_t>(std::llround(d * 10000.0)));
    }
    Variant v;
    v.vt = VT_R4;
    v.fltVal = static_cast<float>(d);
    return v;
  }
  if (type == "BOOL") {
    if (!value.isBool()) return Error{0, "BOOL needs true or false"};
    return Variant::fromBool(value.boolean());
  }
  if (type == "BSTR") {
    if (!value.isString()) return Error{0, "BSTR needs a text"};
    return Variant::fromText(value.string());
  }
  if (type == "ARRAY") return typedArray(j, depth);
  if (type == "TABLE") return typedTable(j, depth);
  if (type == "XML") return typedXml(j);
  return Error{0, "unknown value type \"" + type + "\""};
}

Result<Variant> fromJson(const Json& j, int depth) {
  if (depth > kMaxDepth) return Error{0, "value nested too deep"};
  if (j.isNull()) return Variant::null();
  if (j.isBool()) return Variant::fromBool(j.boolean());
  if (j.isInteger()) {
    if (j.integer() >= INT32_MIN && j.integer() <= INT32_MAX)
      return Variant::fromI4(static_cast<int32_t>(j.integer()));
    return Variant::fromR8(static_cast<double>(j.integer()));
  }
  if (j.isNumber()) return Variant::fromR8(j.number());
  if (j.isString()) return Variant::fromText(j.string());
  if (j.isArray()) return listToArray(j, depth);
  if (j["type"].isString()) return typedValue(j, depth);
  return Error{0, "a JSON object needs a \"type\""};
}

} // namespace

const std::string* PrintedTables::firstPlace(IUnknown* table, const std::string& place) {
  if (!table) return nullptr;
  auto [it, added] = seen_.try_emplace(table);
  if (!added) return &it->second.place;
  it->second = Entry{ComPtr<IUnknown>(table), place};
  return nullptr;
}

Json variantToJson(const VARIANT& v, PrintedTables& printed, const std::string& place) {
  return toJson(v, 0, Place{printed, place});
}

Json variantToJson(const VARIANT& v) {
  PrintedTables printed;
  return variantToJson(v, printed, "");
}

Result<int64_t> parseCurrency(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative || (!text.empty() && text[0] == '+')) text.remove_prefix(1);
  const size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  auto digits = [](std::string_view s) {
    return s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if ((whole.empty() && frac.empty()) || !digits(whole) || !digits(frac))
    return Error{0, "not a decimal amount"};
  if (frac.size() > 4) return Error{0, "more than four decimals"};
  whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
  const Error beyond{0, "beyond the currency range -922337203685477.5808 .. 922337203685477.5807"};
  if (whole.size() > 15) return beyond;
  // Unsigned: the least amount's magnitude is one more than the greatest amount.
  uint64_t magnitude = 0;
  for (char c : whole)
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  for (size_t i = 0; i < 4; ++i)
    magnitude = magnitude * 10 + (i < frac.size() ? static_cast<uint64_t>(frac[i] - '0') : 0);
  const uint64_t greatest = static_cast<uint64_t>(INT64_MAX);
  if (magnitude > greatest + (negative ? 1 : 0)) return beyond;
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

Result<Variant> jsonToVariant(const Json& j) {
  return fromJson(j, 0);
}

} // namespace plu::loader
