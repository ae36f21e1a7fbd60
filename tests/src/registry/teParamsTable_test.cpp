// The parameter table and the parameter array of a device.
#include "src/registry/teParamsTable.h"

#include <gtest/gtest.h>

#include "support/fake_event_support.h"

#include "platform/automation/safearray.h"
#include "plu/event_support.h"
#include "registry_fixture.h"
#include "src/base/kvSafeArray.h"

namespace plu::test {
namespace {

namespace automation = platform::automation;

// The host's event interface, holding one reference of the test's own from the start.
class FakeEventSupport final : public test::EventSupportStub {
public:
  // The counter never deletes the object, because the fake lives on the test's stack.
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  // Detaching hands the new table's reference to the caller without releasing it. The count shows
  // whether the host was asked for a table.
  HRESULT NewSafeArray(IDispatch** table) override {
    ++made;
    *table = CreateSafeArray().detach();
    return S_OK;
  }
  uint32_t refs = 1;
  int made = 0;
};

Variant Cell(const VARIANT& table, int32_t row, int32_t col) {
  Variant v;
  EXPECT_EQ(AsSafeArray(table)->GetValue(row, col, &v), S_OK);
  return v;
}

// A failed ASSERT leaves only this helper, not the test that called it, so later steps still run.
void Put(const automation::ComPtr<ISafeArray>& t, int32_t row, int32_t col, const Variant& v) {
  ASSERT_EQ(t->SetValue(row, col, v), S_OK);
}

// The marker for cells that are not text makes a comparison fail visibly and avoids reading the
// variant's string pointer when it holds a number.
std::string CellText(const VARIANT& table, int32_t row, int32_t col) {
  Variant v = Cell(table, row, col);
  return v.vt == VT_BSTR ? automation::bstrToUtf8(v.bstrVal) : "<not text>";
}

// A new device already has two parameters, so the table rows are 0 for the device name, 1
// Использовать, 2 Неразделяемое, 3 Скорость, 4 Заголовок and 5 Сумма. The row numbers in the tests
// depend on this order.
TestDevice* DeviceWithParams(TestList& list) {
  TestDevice* d = list.Add();
  // This is a literal backslash and n, the stored form of a line break; the table shows it as a
  // real CR LF.
  d->Name = "Касса\\n1";
  TPropItem* r = d->Params.Add();
  r->EditDef().Name = "Скорость";
  r->EditDef().Caption = "Скорость порта";
  r->EditDef().TypeName = "Double";
  r->Value = "2.5";
  TPropItem* t = d->Params.Add();
  t->EditDef().Name = "Заголовок";
  t->Value = "a\\nb";
  TPropItem* n = d->Params.Add();
  n->EditDef().Name = "Сумма";
  n->EditDef().Caption = "Сумма чека";
  n->EditDef().TypeName = "Число";
  n->Value = "1";
  return d;
}

TEST(ParamsTable, RowsColumnsAndTheNameRow) {
  TestList list;
  TestDevice* d = DeviceWithParams(list);
  Variant table;
  EXPECT_EQ(GetParametersTable(*d, table), 0);
  int32_t rows = 0, cols = 0;
  ASSERT_EQ(AsSafeArray(table)->GetBounds(&rows, &cols), S_OK);
  // The extra row is row 0, which holds the device's name and no parameter.
  EXPECT_EQ(rows, d->Params.Count() + 1);
  EXPECT_EQ(cols, 7);
  EXPECT_EQ(CellText(table, 0, 0), "ИмяУстройства");
  EXPECT_EQ(CellText(table, 0, 1), "Имя устройства");
  EXPECT_EQ(CellText(table, 0, 2), "Имя устройства");
  EXPECT_EQ(CellText(table, 0, 3), "Строка");
  EXPECT_EQ(CellText(table, 0, 4), "Касса\r\n1");
  EXPECT_EQ(Cell(table, 0, 5).lVal, 1);
  EXPECT_EQ(CellText(table, 0, 6), "");
  // Row 1 is "Использовать" (Integer), row 3 the Double, row 4 the text.
  EXPECT_EQ(CellText(table, 1, 3), "Число");
  EXPECT_EQ(Cell(table, 1, 4).lVal, 1);
  // Double has no display name, so the type cell is empty, yet the value cell still holds a real
  // number.
  EXPECT_EQ(CellText(table, 3, 3), "");
  EXPECT_DOUBLE_EQ(Cell(table, 3, 4).dblVal, 2.5);
  EXPECT_EQ(CellText(table, 4, 4), "a\r\nb");
}

TEST(ParamsTable, HostMakesTheTableWhenItHandedItsInterfaceOver) {
  TestList list;
  FakeEventSupport host;
  TestDevice* d = list.Add();
  d->EventSupport = automation::ComPtr<IEventSupport2>(&host);
  Variant table;
  EXPECT_EQ(GetParametersTable(*d, table), 0);
  EXPECT_EQ(host.made, 1);
  EXPECT_EQ(CellText(table, 0, 0), "ИмяУстройства");
  // The host is declared after the list and so is destroyed first. Without this reset the device
  // would release its reference on an object that no longer exists.
  d->EventSupport.reset();
}

TEST(ParamsTable, ApplyingBackKeepsValuesAndSkipsTheNameRow) {
  TestList list;
  TestDevice* d = DeviceWithParams(list);
  const std::string name = d->Name;
  Variant table;
  (void)GetParametersTable(*d, table);
  auto t = AsSafeArray(table);
  // The name is changed on purpose: applying the table must ignore row 0.
  Put(t, 0, 4, Text("Другое имя"));
  Put(t, 1, 4, Variant::fromI4(0));
  EXPECT_EQ(SetParametersTable(*d, table), 0);
  EXPECT_EQ(d->Name, name);
  EXPECT_EQ(d->Params.GetItemValue("Использовать"), "0");
  // The table showed a real line break here; applying it turns the break back into the stored
  // backslash and n.
  EXPECT_EQ(d->Params.GetItemValue("Заголовок"), "a\\nb");
  // The number survives but its text does not: 2.5 went into the table as a real and is stored
  // again with a decimal comma.
  EXPECT_EQ(d->Params.GetItemValue("Скорость"), "2,5");
}

TEST(ParamsTable, StopsAtTheFirstFailingRow) {
  TestList list;
  TestDevice* d = DeviceWithParams(list);
  Variant table;
  (void)GetParametersTable(*d, table);
  auto t = AsSafeArray(table);
  // The table had 6 rows, the name and five parameters. The seventh, row 6, describes a parameter
  // the device does not have yet.
  ASSERT_EQ(t->SetBounds(7, 7), S_OK);
  Put(t, 1, 4, Variant::fromI4(0));
  Put(t, 2, 4, Text("не число")); // an "Integer" parameter shows as a writable "Число" row
  Put(t, 6, 0, Text("Новый"));
  Put(t, 6, 4, Text("x"));
  auto [code, message] = ErrorOf([&] { (void)SetParametersTable(*d, table); });
  EXPECT_EQ(code, 20029);
  EXPECT_NE(message.find("Неразделяемое"), std::string::npos);
  // Nothing is rolled back: row 1 is already applied, row 2 keeps its old value and row 6 is never
  // reached. The message names the parameter that stopped the call.
  EXPECT_EQ(d->Params.GetItemValue("Использовать"), "0");
  EXPECT_EQ(d->Params.GetItemValue("Неразделяемое"), "0");
  EXPECT_EQ(d->Params.FindPropItem("Новый"), nullptr);
  // With a number in the cell the same table runs to its end, and row 6 now adds its parameter.
  Put(t, 2, 4, Text("7,5"));
  EXPECT_EQ(SetParametersTable(*d, table), 0);
  EXPECT_EQ(d->Params.GetItemValue("Неразделяемое"), "7,5");
  EXPECT_EQ(d->Params.GetItemValue("Новый"), "x");
}

TEST(ParamsTable, ParamsArray) {
  TestList list;
  TestDevice* d = list.Add();
  d->Params.Clear();
  Variant array;
  EXPECT_TRUE(d->GetParamsArray(array));
  int32_t high1 = -1, high2 = -1;
  (void)automation::safeArrayGetUBound(array.parray, 1, &high1);
  (void)automation::safeArrayGetUBound(array.parray, 2, &high2);
  // The first dimension holds the seven columns and the second the parameters. An empty list still
  // gives upper bound 0, that is one entry, so the bound alone cannot tell none from one.
  EXPECT_EQ(high1, 6);
  EXPECT_EQ(high2, 0);

  TestDevice* full = DeviceWithParams(list);
  EXPECT_TRUE(full->GetParamsArray(array));
  (void)automation::safeArrayGetUBound(array.parray, 2, &high2);
  EXPECT_EQ(high2, full->Params.Count() - 1);
  // Column 2 is the type and parameter 2 is the third one, the Double called Скорость, after the
  // two every new device has.
  const int32_t type_of_double[] = {2, 2};
  Variant cell;
  ASSERT_EQ(automation::safeArrayGetElement(array.parray, type_of_double, &cell), S_OK);
  EXPECT_EQ(automation::bstrToUtf8(cell.bstrVal), "Number");
  // The array uses its own type names: integer and Double both become Number here, and a name such
  // as Число passes through unchanged.
  EXPECT_EQ(ArrayTypeText("integer"), "Number");
  EXPECT_EQ(ArrayTypeText("Число"), "Число");
}

} // namespace
} // namespace plu::test
