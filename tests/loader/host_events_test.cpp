// The fake host event interface and its table objects, reached late-bound as the module does.
#include "loader/host_events.h"

#include <gtest/gtest.h>

#include "loader/plu_host/late_bound.h"
#include "loader/plu_host/value_json.h"
#include "platform/automation/bstr.h"

namespace plu::loader {
namespace {

using platform::automation::ComPtr;

// Drives the host's event object and its tables through IDispatch by member name, the way a
// late-bound caller would, and carries tables to and from JSON. A table comes from NewSafeArray,
// from newHostTable or from a JSON value of type TABLE. Arguments go as row, column, value, with
// cells counted from 0. Failures come back in the hr of the result, with a description when the
// table itself raised the error.
TEST(HostEvents, NewSafeArrayMakesTablesAnsweringTheTableNames) {
  auto events = HostEventSupport::create();
  // The module asks for IEventSupport2 before it keeps the interface.
  auto second = platform::automation::queryInterface<IEventSupport2>(
      static_cast<IEventSupport2*>(events.get()), IID_IEventSupport2);
  ASSERT_TRUE(second);
  IDispatch* raw = nullptr;
  ASSERT_EQ(second->NewSafeArray(&raw), S_OK);
  // NewSafeArray hands over a reference of its own; adopt takes it without adding another, so the
  // table is released once.
  auto table = ComPtr<IDispatch>::adopt(raw);
  EXPECT_EQ(events->tablesMade(), 1);

  Variant bounds[] = {Variant::fromI4(3), Variant::fromI4(2)};
  // The lower-case spelling shows that member names are matched without regard to case.
  ASSERT_EQ(invokeByName(table.get(), "setbounds", bounds).hr, S_OK);
  Variant cell[] = {Variant::fromI4(2), Variant::fromI4(1), Variant::fromText("x")};
  ASSERT_EQ(invokeByName(table.get(), "SetValue", cell).hr, S_OK);

  // The two out arguments differ on purpose: rows is a bare I4 whose lVal is written directly, so
  // its type is set beforehand, while cols is a whole VARIANT that the table gives its type.
  Variant rows = Variant::fromI4(0), cols;
  Variant out[] = {Variant::byRef(VT_I4, &rows.lVal), Variant::byRef(VT_VARIANT, &cols)};
  ASSERT_EQ(invokeByName(table.get(), "GetBounds", out).hr, S_OK);
  EXPECT_EQ(rows.lVal, 3);
  EXPECT_EQ(cols.vt, VT_I4);
  EXPECT_EQ(cols.lVal, 2);

  EXPECT_EQ(
      variantToJson(Variant::fromDispatch(table.get())).dump(),
      R"({"type":"TABLE","rows":3,"cols":2,"cells":[[{"type":"EMPTY"},{"type":"EMPTY"}],)"
      R"([{"type":"EMPTY"},{"type":"EMPTY"}],[{"type":"EMPTY"},{"type":"BSTR","value":"x"}]],)"
      R"("host":true})");
}

// The host's objects answer queries and type information as the module's own objects do.
TEST(HostEvents, ObjectsAnswerQueriesAndOfferNoTypeInformation) {
  auto events = HostEventSupport::create();
  auto table = newHostTable(1, 1);
  struct Case {
    const char* what;
    IDispatch* object;
    IID iid;
    bool answered;
  } const cases[] = {
      {"events: IUnknown", events.get(), IID_IUnknown, true},
      {"events: IDispatch", events.get(), IID_IDispatch, true},
      {"events: IEventSupport", events.get(), IID_IEventSupport, true},
      {"events: IEventSupport2", events.get(), IID_IEventSupport2, true},
      {"events: a host table", events.get(), IID_HostTable, false},
      {"table: IDispatch", table.get(), IID_IDispatch, true},
      {"table: a host table", table.get(), IID_HostTable, true},
      {"table: IEventSupport", table.get(), IID_IEventSupport, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.object->QueryInterface(c.iid, &out), c.answered ? S_OK : E_NOINTERFACE);
    EXPECT_EQ(out != nullptr, c.answered);
    if (out) static_cast<IUnknown*>(out)->Release();
    uint32_t count = 7;
    EXPECT_EQ(c.object->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(c.object->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
  }
  EXPECT_FALSE(isHostTable(events.get()));
  EXPECT_TRUE(isHostTable(table.get()));
}

// Growing from 2 x 2 to 4 x 3 leaves the 7 at (1, 1) where it was.
TEST(HostEvents, TableKeepsTheOverlapAndRefusesCellsOutside) {
  auto table = newHostTable(2, 2);
  Variant put[] = {Variant::fromI4(1), Variant::fromI4(1), Variant::fromI4(7)};
  ASSERT_EQ(invokeByName(table.get(), "SetValue", put).hr, S_OK);
  Variant grow[] = {Variant::fromI4(4), Variant::fromI4(3)};
  ASSERT_EQ(invokeByName(table.get(), "SetBounds", grow).hr, S_OK);
  Variant at[] = {Variant::fromI4(1), Variant::fromI4(1)};
  LateBoundResult kept = invokeByName(table.get(), "GetValue", at);
  ASSERT_EQ(kept.hr, S_OK);
  EXPECT_EQ(kept.result.lVal, 7);

  // With four rows the last index is 3, so row 4 is the first one outside.
  Variant outside[] = {Variant::fromI4(4), Variant::fromI4(0)};
  LateBoundResult r = invokeByName(table.get(), "GetValue", outside);
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.description, "Cell (4, 0) lies outside the table of 4 x 3.");
  Variant one[] = {Variant::fromI4(0)};
  EXPECT_EQ(invokeByName(table.get(), "GetValue", one).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(invokeByName(table.get(), "NoSuchMember", {}).hr, DISP_E_UNKNOWNNAME);
}

// A cell may be a typed object or a bare JSON value; the bare "a" becomes a BSTR and is written
// back in the typed form.
TEST(HostEvents, JsonTableBecomesAHostTable) {
  auto j =
      Json::parse(R"({"type":"TABLE","rows":1,"cols":2,"cells":[[{"type":"I4","value":1},"a"]]})");
  ASSERT_TRUE(j.ok());
  auto v = jsonToVariant(j.value());
  ASSERT_TRUE(v.ok()) << v.error().message;
  ASSERT_EQ(v.value().vt, VT_DISPATCH);
  EXPECT_TRUE(isHostTable(v.value().pdispVal));
  EXPECT_EQ(variantToJson(v.value()).dump(),
            R"({"type":"TABLE","rows":1,"cols":2,"cells":[[{"type":"I4","value":1},)"
            R"({"type":"BSTR","value":"a"}]],"host":true})");
}

// Each size is checked by itself as well as the product: with 0 on the other side the cell count
// is 0 and would hide a huge row or column count. 6000028958 cut to 32 bits would be 1705061662, a
// positive number, so it has to be refused before narrowing. 100000 x 100000 makes 10^10 cells,
// more than 32 bits can count.
TEST(HostEvents, JsonTableOutOfRangeIsRefused) {
  const char* const cases[] = {
      R"({"type":"TABLE","rows":100000,"cols":100000})",
      R"({"type":"TABLE","rows":6000028958,"cols":0})",
      R"({"type":"TABLE","rows":0,"cols":6000028958})",
      R"({"type":"TABLE","rows":2000000,"cols":0})",
      R"({"type":"TABLE","rows":-1,"cols":2})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto j = Json::parse(text);
    ASSERT_TRUE(j.ok());
    auto v = jsonToVariant(j.value());
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error().message, "TABLE size out of range");
  }
}

} // namespace
} // namespace plu::loader
