// The fiscal-printer methods through the module's dispatcher: names, result codes and texts,
// argument write-back, the receipt structure check and the English methods' type checks.
#include "src/driver/teBaseDllFR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver_fixture.h"
#include "platform/automation/safearray.h"
#include "platform/text/variant_convert.h"
#include "support/scoped_language.h"
#include "support/table_fixture.h"

namespace plu {
namespace {

using test::ArrayOf;
using test::I4;
using test::R8;
using test::TableValue;
using test::Text;
using test::TextOf;
using test::Variant;

// Calls the fiscal-printer methods by name and checks the result code, the description, the
// device's LastError and the arguments as the caller gets them back. The Russian methods report a
// failure as the code of the call; the English ones succeed as calls, answer false and put a code
// and a text into their second argument. Receipt builds well-formed tables, which the structure
// tests then spoil in one place. The fixture starts a fresh driver for each test, and AddPrinter
// makes a device current without switching it on.
Variant ArrayElement(const VARIANT& array, int32_t i) {
  Variant out;
  EXPECT_EQ(platform::automation::safeArrayGetElement(array.parray, &i, &out), S_OK);
  return out;
}

// The date type matters here: PrintExtReport refuses the same kind of number when it comes as a
// plain double.
Variant Date(double days) {
  return Variant::fromDate(days);
}

// Receipt tables of the right shape; a test spoils one cell or the row count.
struct Receipt {
  // Eighteen cells for a table of 18 rows and one column; the check goes by the type at each
  // position.
  std::vector<Variant> header{I4(1),     I4(2), R8(3.5), I4(4), Text("Кассир"), R8(1.5),
                              Text("x"), I4(0), I4(1),   I4(2), I4(3),          I4(4),
                              Text("t"), I4(5), I4(6),   I4(7), Text("a"),      Text("b")};
  // One receipt line of 11 cells, which must match the column count given in Lines().
  std::vector<Variant> lines{I4(1),    I4(2),     Text("Хлеб"), Text("шт"), R8(2.0), R8(30.5),
                             R8(61.0), Text("0"), I4(0),        R8(0.5),    Text("")};
  std::vector<Variant> payments{I4(0), Text("Наличные"), R8(61.0), Text("")};
  // Lowering this gives a header with its last rows missing.
  int32_t header_rows = 18;

  // The table is built at the time of the call, so cells must be spoiled before it.
  [[nodiscard]] Variant Header() const {
    // The number of cells has to agree with the number of rows, so 17 rows take the first 17
    // cells. The cap of 18 keeps the end iterator inside the vector.
    std::vector<Variant> cells(header.begin(), header.begin() + std::min<size_t>(header_rows, 18));
    return TableValue(test::tableOf(header_rows, 1, cells));
  }
  [[nodiscard]] Variant Lines() const { return TableValue(test::tableOf(1, 11, lines)); }
  [[nodiscard]] Variant Payments() const { return TableValue(test::tableOf(1, 4, payments)); }
  // The three tables in one column, as the host hands them over.
  [[nodiscard]] Variant AsColumn() const {
    return TableValue(test::tableOf(3, 1, {Header(), Lines(), Payments()}));
  }
};

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class FRMethods : public test::DriverTest {};

// The Latin and Cyrillic letters look the same but are different characters, so only one spelling
// of each report reaches its method and ends in 21011. Case does not matter: х_отчет reaches it
// too.
TEST_F(FRMethods, ReportNamesKeepTheirExactLetters) {
  TManagerP_Quorel2* device = AddPrinter();
  struct Case {
    const char* name;
    int32_t code;
  } const cases[] = {
      {"Х_Отчет", 21011}, // Cyrillic Х
      {"X_Отчет", 20036}, // Latin X
      {"Z_Отчет", 21011}, // Latin Z
      {"З_Отчет", 20036}, // Cyrillic З
      {"х_отчет", 21011},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Call(c.name, {Variant()}).code, c.code);
  }
  EXPECT_EQ(device->LastError, 21011);
}

TEST_F(FRMethods, UnsupportedOperationsAnswer21011) {
  // The descriptions depend on the language, so it is fixed for as long as this object lives.
  test::ScopedLanguage ru("ru_RU.UTF-8");
  TManagerP_Quorel2* device = AddPrinter();
  for (const char* name : {"Х_Отчет", "Z_Отчет", "СостояниеЯщика", "СостояниеКлюча",
                           "ПолучитьСтатус", "ПоследнийДокумент", "ПолучитьСостояние"}) {
    SCOPED_TRACE(name);
    // Without the reset the 21011 left by the call before would satisfy the check below.
    device->LastError = 0;
    const test::Outcome outcome = Call(name, {Text("как было")});
    EXPECT_EQ(outcome.code, 21011);
    EXPECT_EQ(outcome.description, "Неопределенная ошибка");
    EXPECT_EQ(device->LastError, 21011);
    // A refused call hands the argument back unchanged.
    EXPECT_EQ(TextOf(Arg(1)), "как было");
  }
  // The one that lets the framework's exception through, unrecorded.
  device->LastError = 0;
  const test::Outcome shift = Call("НачатьСмену", {Text("как было")});
  EXPECT_EQ(shift.code, 21011);
  EXPECT_EQ(shift.description, "Функция \"НачатьСмену\" не поддерживается текущим ФР");
  EXPECT_EQ(device->LastError, 0);
}

TEST_F(FRMethods, NoCurrentDevice) {
  (void)AddPrinter();
  // The device still exists; number 0 just makes none of them current.
  List().CurrentNumber = 0;
  EXPECT_EQ(Call("Х_Отчет", {Variant()}).code, 3);

  // The English methods leave the caller's input and device number as they were.
  const test::Outcome outcome = Call("OpenDay", {Text("вход"), Variant(), I4(7)});
  // True although nothing was done: an English method reports its failure in the result and the
  // output argument, not as a failed call.
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(Result().vt, VT_BOOL);
  EXPECT_EQ(Result().boolVal, VARIANT_FALSE);
  EXPECT_EQ(TextOf(Arg(1)), "вход");
  // The first element of the output array is the code, the same 3 that the Russian method gave
  // above.
  EXPECT_EQ(ArrayElement(Arg(2), 0).lVal, 3);
  EXPECT_EQ(Arg(3).lVal, 7);
}

TEST_F(FRMethods, RegisterReceiptChecksTheTablesAndAnswersZero) {
  TManagerP_Quorel2* device = AddPrinter();
  const Receipt good;
  EXPECT_TRUE(Call("ПробитьЧек", {good.AsColumn()}).ok);
  EXPECT_EQ(Result().lVal, 0);
  // The argument is still an object after the call and was not turned into an array or emptied.
  EXPECT_EQ(Arg(1).vt, VT_DISPATCH);
  // One row of three columns serves as well.
  const Variant row =
      TableValue(test::tableOf(1, 3, {good.Header(), good.Lines(), good.Payments()}));
  EXPECT_TRUE(Call("ПробитьЧек", {row}).ok);
  // No lines or payments at all is a valid receipt.
  const Variant empty_lines = TableValue(test::tableOf(
      3, 1,
      {good.Header(), TableValue(test::tableOf(0, 11, {})), TableValue(test::tableOf(0, 4, {}))}));
  EXPECT_TRUE(Call("ПробитьЧек", {empty_lines}).ok);
  EXPECT_EQ(device->LastError, 0);
  EXPECT_FALSE(device->GetOpened()); // nothing needed the printer
}

TEST_F(FRMethods, RegisterReceiptStructureErrors) {
  TManagerP_Quorel2* device = AddPrinter();
  struct Case {
    const char* what;
    Variant argument;
    int32_t code;
  };
  Receipt short_header;
  short_header.header_rows = 17;
  Receipt text_count;
  // The type decides and not the content: a text that reads as 1 is still no integer.
  text_count.header[0] = Text("1");
  Receipt currency_price;
  // Automation currency counts ten-thousandths, so 20000 is 2, the same amount as the double it
  // replaces.
  currency_price.lines[4] = Variant::fromCy(20000); // currency counts as a number
  Receipt bad_line;
  bad_line.lines[2] = I4(5);
  Receipt whole_double;
  whole_double.payments[0] = R8(2.0); // a whole double is an integer
  Receipt bad_payment;
  bad_payment.payments[0] = R8(2.5);
  const Receipt good;
  // A wrong number of rows or columns gives 20028, a cell of the wrong type 21004. One row of two
  // tables is the first kind, but a column of two tables answers 21004. Narrow lines fail for
  // having 10 columns instead of 11, even with no row in them.
  const std::vector<Case> cases = {
      {"17 header rows", short_header.AsColumn(), 20028},
      {"text for an integer", text_count.AsColumn(), 21004},
      {"currency for a number", currency_price.AsColumn(), 0},
      {"number for a text", bad_line.AsColumn(), 21004},
      {"whole double for an integer", whole_double.AsColumn(), 0},
      {"fraction for an integer", bad_payment.AsColumn(), 21004},
      {"two columns", TableValue(test::tableOf(1, 2, {good.Header(), good.Lines()})), 20028},
      {"no row", TableValue(test::tableOf(0, 3, {})), 20028},
      {"a text for a table",
       TableValue(test::tableOf(3, 1, {good.Header(), Text("x"), good.Payments()})), 21004},
      {"a missing table", TableValue(test::tableOf(2, 1, {good.Header(), good.Lines()})), 21004},
      {"narrow lines",
       TableValue(test::tableOf(
           3, 1, {good.Header(), TableValue(test::tableOf(0, 10, {})), good.Payments()})),
       20028},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call("ПробитьЧек", {c.argument}).code, c.code);
    // LastError is not reset between the cases, so the 0 after the text case shows that a valid
    // receipt clears the earlier error.
    EXPECT_EQ(device->LastError, c.code);
  }
  // Not a table object at all: the variant error of the class library passes unrecorded.
  device->LastError = 0;
  const test::Outcome text = Call("ПробитьЧек", {Text("чек")});
  EXPECT_FALSE(text.ok);
  EXPECT_EQ(text.description, "Invalid variant operation");
  EXPECT_EQ(device->LastError, 0);
}

TEST_F(FRMethods, CollectCashChecksItsValuesBeforeRefusing) {
  (void)AddPrinter();
  const Variant inner = TableValue(test::tableOf(1, 1, {I4(0)}));
  // Code 21011 means that the values passed and the operation itself was refused, 21004 that the
  // check stopped before that. The double 1.0 passes as an integer because it has no fraction.
  struct Case {
    const char* what;
    Variant argument;
    int32_t code;
  } const cases[] = {
      {"integer and table", TableValue(test::tableOf(2, 1, {I4(1), inner})), 21011},
      {"as a row", TableValue(test::tableOf(1, 2, {R8(1.0), inner})), 21011},
      {"text amount", TableValue(test::tableOf(2, 1, {Text("1"), inner})), 21004},
      {"no table", TableValue(test::tableOf(2, 1, {I4(1), I4(2)})), 21004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call("Инкассировать", {c.argument}).code, c.code);
  }
}

TEST_F(FRMethods, PrintThreePartsNeedsThreeTexts) {
  TManagerP_Quorel2* device = AddPrinter();
  // Too few values or a value that is no text give 4, and a table of two columns gives 20028. Only
  // when all three are texts does the state of the device count.
  struct Case {
    const char* what;
    Variant argument;
    int32_t code;
  } const cases[] = {
      {"two rows", TableValue(test::tableOf(2, 1, {Text("a"), Text("b")})), 4},
      {"a number", ArrayOf({Text("a"), I4(1), Text("c")}), 4},
      {"two columns", TableValue(test::tableOf(3, 2, std::vector<Variant>(6, Text("a")))), 20028},
      // Three texts reach the device, which is switched off.
      {"switched off", ArrayOf({Text("a"), Text("b"), Text("c")}), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases before leave a 4 here; without the reset the 20028 case would find it where it
    // expects 0.
    device->LastError = 0;
    EXPECT_EQ(Call("Напечатать", {c.argument}).code, c.code);
    // A failure the handler lets pass is not recorded.
    EXPECT_EQ(device->LastError, c.code == 20028 ? 0 : c.code);
  }
}

TEST_F(FRMethods, EnglishMethodsCheckTypesThenRefuse) {
  test::ScopedLanguage ru("ru_RU.UTF-8");
  (void)AddPrinter();
  // Serves as a nested array where one is wanted, and by itself as an input with too few elements.
  const Variant array = ArrayOf({I4(1)});
  // Code 1004 means a type did not fit, 1003 that all types passed and the device cannot do the
  // command. The device number passes as a four-byte integer or a boolean, but not as 1.5, a
  // two-byte integer or a text. PrintZReport gets a text as input and still reaches 1003, so that
  // input is not checked.
  struct Case {
    const char* name;
    Variant input;
    Variant number;
    int32_t code;
  } const cases[] = {
      {"OpenDay", Variant(), I4(1), 1003},
      {"OpenDay", Variant(), R8(1.5), 1004},
      {"OpenDay", Variant(), Variant::fromBool(true), 1003},
      {"OpenDay", Variant(), Variant::fromI2(1), 1004},
      {"PrintZReport", Text("ignored"), I4(1), 1003},
      {"PrintXReport", Variant(), Text("1"), 1004},
      {"PrintReceipt", ArrayOf({array, array, array}), I4(1), 1003},
      {"PrintReceipt", ArrayOf({array, array}), I4(1), 1004},
      {"PrintReceipt", array, I4(1), 1004},
      {"Encash", ArrayOf({I4(1), R8(2.5)}), I4(1), 1003},
      {"Encash", ArrayOf({Variant::fromBool(false), I4(2)}), I4(1), 1003},
      {"Encash", ArrayOf({R8(1.5), R8(2.5)}), I4(1), 1004},
      {"PrintText", ArrayOf({Text("текст")}), I4(1), 1003},
      {"PrintText", Text("текст"), I4(1), 1004},
      {"PrintExtReport", ArrayOf({I4(1), Date(45000), Date(45001), I4(1), I4(1), I4(1)}), I4(1),
       1003},
      {"PrintExtReport", ArrayOf({I4(1), Date(45000), R8(45001), I4(1), I4(1), I4(1)}), I4(1),
       1004},
      {"GetLastDocInfo", Variant(), I4(1), 1003},
      {"OpenDrawer", Variant(), I4(1), 1003},
      {"GetCountersInfo", Variant(), I4(1), 1003},
      {"GetFPStateInfo", Variant(), I4(1), 1003},
      {"GetDateTime", Variant(), I4(1), 1003},
      {"SetDateTime", ArrayOf({Date(45000)}), I4(1), 1003},
      {"SetDateTime", ArrayOf({I4(1)}), I4(1), 1004},
      {"PrintTemplateDocument", ArrayOf({array, I4(1)}), I4(1), 1003},
      {"PrintTemplateDocument", ArrayOf({I4(1), I4(1)}), I4(1), 1004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.code));
    // The arguments are the input, the output and the device number; the output goes in empty and
    // is filled by the call.
    const test::Outcome outcome = Call(c.name, {c.input, Variant(), c.number});
    ASSERT_TRUE(outcome.ok) << outcome.description;
    EXPECT_EQ(Result().vt, VT_BOOL);
    EXPECT_EQ(Result().boolVal, VARIANT_FALSE);
    const Variant output = Arg(2);
    // Must stop the test on failure, because ArrayElement reads the array pointer, which only an
    // array variant has.
    ASSERT_EQ(output.vt, VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(ArrayElement(output, 0).lVal, c.code);
    EXPECT_EQ(TextOf(ArrayElement(output, 1)), c.code == 1003
                                                   ? "Команда не поддерживаеся устройством"
                                                   : "Несоответствие типов параметров");
  }
}

TEST_F(FRMethods, PrintTemplateDocumentByItsEnglishNameIsTheFiscalMethod) {
  (void)AddPrinter();
  // One argument is too few for a method that takes input, output and device number. The complaint
  // that 3 are needed shows which method the name leads to.
  const test::Outcome one = Call("PrintTemplateDocument", {ArrayOf({I4(1)})});
  EXPECT_FALSE(one.ok);
  EXPECT_NE(one.description.find("Необходимо: 3"), std::string::npos) << one.description;
}

TEST_F(FRMethods, PropertiesReadTheDeviceParameters) {
  TManagerP_Quorel2* device = AddPrinter();
  // Set under the Russian name and read below under the English one; both lead to the same
  // parameter.
  device->SetParamText("ДлинаСтроки", "48");
  // The 2 makes this block a property read and the 3 further down a write, while Call passes 1 for
  // a method.
  auto block = test::Block("RowLength", 2);
  ASSERT_TRUE(test::Safe(block.get()).ok);
  // Converted to text first, so the comparison does not depend on the type in which the property
  // comes back.
  EXPECT_EQ(Unwrap(platform::text::varToText(test::Value(*block, 0))), "48");

  block = test::Block("ТекстШапки", 3, {Text("Магазин")});
  ASSERT_TRUE(test::Safe(block.get()).ok);
  // The write went through the Russian name, and the device holds the value under the English one.
  EXPECT_EQ(device->GetString("HeaderText"), "Магазин");
}

TEST(FRTables, RecordsAsTheFrameworkDefinesThem) {
  const auto methods = FRMethodTable();
  ASSERT_EQ(methods.size(), 26u);
  // The first letter is written as an escape because the Cyrillic Х cannot be told from the Latin
  // X by eye.
  EXPECT_EQ(methods[3].MethodName, "\u0425_Отчет,");
  EXPECT_EQ(methods[4].MethodName, "Z_Отчет,");
  for (size_t i = 0; i < methods.size(); ++i) {
    SCOPED_TRACE(methods[i].MethodName);
    // Rows 0 to 11 take one argument and their names end in a comma. The 14 rows from 12 on take
    // three arguments, and their names do not end that way.
    EXPECT_EQ(methods[i].ParamCount, i < 12 ? 1 : 3);
    EXPECT_EQ(methods[i].MethodName.back() == ',', i < 12);
  }

  const auto props = FRPropertyTable();
  ASSERT_EQ(props.size(), 27u);
  // Six of the 27 rows are compared in full. They are addressed by index, so a row inserted or
  // moved ahead of them shows as well. An empty en stands for a property without an English name.
  struct Case {
    size_t row;
    const char* ru;
    const char* en;
    const char* type;
    const char* def;
    const char* description;
  } const cases[] = {
      {0, "ДлинаСтроки", "RowLength", "Integer", "32",
       "Максимальное число символов в строке устройства"},
      {1, "ЧислоСтрок", "", "Integer", "0",
       "Максимальное число строк влезающее на лист\r\nДопустимые значения: 0 - если нет "
       "ограничений, иначе - указанное число строк"},
      {8, "ТекстШапки", "HeaderText", "String", "Введите текст заголовка!",
       "Текст шапки. Допускаются разделители строк \"|\""},
      {16, "СоответствиеТиповОплатыПоПлатежнымКартам", "", "String", "",
       "Соответствие типов оплаты по платежным картам\r\nЗадается в виде строки, пример: "
       "\"3=VISA,Cirrus;4=American Express;\""},
      {22, "НаименованияВидовПлатежей", "PaymentTypeNameConformity", "String",
       "0=НАЛИЧНЫМИ;1=ПЛАТ. КАРТА;2=КРЕДИТ",
       "Используется при печати копий чеков, необходимо задавать в строгом соответствии с "
       "настройками ФР в виде строки: 0=НАЛИЧНЫМИ;1=ПЛАТ. КАРТОЙ;2=КРЕДИТ"},
      {26, "OperName", "", "String", "", "Имя оператора"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const TPropInfoStruct& p = props[c.row];
    EXPECT_EQ(p.RuName, c.ru);
    EXPECT_EQ(p.EnName, c.en);
    EXPECT_EQ(p.TypeName, c.type);
    EXPECT_EQ(p.Default, c.def);
    EXPECT_EQ(p.Description, c.description);
    // Kept out of the case table because the same value is expected of all the rows compared.
    EXPECT_EQ(p.ReadOnly, 0);
  }
}

} // namespace
} // namespace plu
