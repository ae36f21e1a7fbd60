// The fiscal-printer method set: its tables, the handlers that unpack and check their arguments,
// and the base operations that answer what a plain printer cannot do.
#include "src/driver/teBaseDllFR.h"

#include <array>
#include <vector>

#include "platform/automation/safearray.h"
#include "platform/text/variant_convert.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvErrors.h"
#include "src/base/kvUtils.h"
#include "src/host/teBaseProperties.h"
#include "src/host/teHandlerArgs.h"

namespace plu {
namespace {

namespace pa = platform::automation;
using pa::Variant;

// ---- value kinds -------------------------------------------------------------------------

enum class Kind { Integer, Number, Text, Ordinal, Date, Array, Table };

// Kinds are matched on the normalized type, so callers need not deal with each raw variant type
// themselves. Number accepts a whole number as well as a real one, Ordinal accepts a boolean as
// well as an integer, and Array looks at the array flag alone, whatever the element type.
bool isKind(const VARIANT& v, Kind kind) {
  const VARTYPE t = NormalizedVarType(v);
  switch (kind) {
  case Kind::Integer:
    return t == VT_I4;
  case Kind::Number:
    return t == VT_I4 || t == VT_R8;
  case Kind::Text:
    return t == VT_BSTR;
  case Kind::Ordinal:
    return t == VT_I4 || t == VT_BOOL;
  case Kind::Date:
    return t == VT_DATE;
  case Kind::Array:
    return (t & VT_ARRAY) != 0;
  case Kind::Table:
    return t == VT_DISPATCH;
  }
  return false;
}

// ---- table objects, reached late-bound so that a host's own tables serve as well ---------------

struct TableBounds {
  int32_t rows = 0;
  int32_t cols = 0;
};

TableBounds tableBounds(IDispatch* table) {
  TableBounds b;
  // Both arguments are references into b, so the called object writes the bounds straight into it.
  // They own nothing, which is why the detached variants need no clearing.
  VARIANT args[2] = {Variant::byRef(VT_I4, &b.rows).detach(),
                     Variant::byRef(VT_I4, &b.cols).detach()};
  (void)LateCall(table, "GetBounds", args);
  return b;
}

Variant tableValue(IDispatch* table, int32_t row, int32_t col) {
  // Row and column count from zero. The detached integers hold no resource, so nothing has to be
  // released after the call.
  VARIANT args[2] = {Variant::fromI4(row).detach(), Variant::fromI4(col).detach()};
  return LateCall(table, "GetValue", args);
}

// The first values of a receipt argument: row 0 of a wider table, else its single column.
void firstValues(const VARIANT& table, std::span<VARIANT* const> values) {
  if (tableBounds(LateBoundObject(table)).cols > 1)
    GetTableRow(table, 0, values);
  else
    GetColumnValues(table, values);
}

// ---- receipt structure -------------------------------------------------------------------

constexpr Kind I = Kind::Integer, N = Kind::Number, T = Kind::Text;
// The header is a single column, so an entry's position here is its row: row 2 must be a number
// and row 4 a text. The array's length is also the minimum row count, 18, so adding an entry makes
// the check stricter for existing callers.
constexpr std::array kReceiptHeader{I, I, N, N, T, N, T, N, I, I, I, I, T, I, I, I, T, T};
// For lines and payments the position is the column instead, and the length is the minimum column
// count: 11 here and 4 below.
constexpr std::array kReceiptLine{I, I, T, T, N, N, N, T, N, N, T};
constexpr std::array kReceiptPayment{I, T, N, T};

// Every row of a receipt table whose leading columns must be of the given kinds.
void checkRows(IDispatch* table, int32_t rows, std::span<const Kind> columns) {
  // The caller must have checked the column count first, or cells outside the table would be
  // requested. Each cell costs a late-bound call, so 20 receipt lines of 11 columns make 220. A
  // table without rows passes.
  for (int32_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < columns.size(); ++c)
      if (!isKind(tableValue(table, r, static_cast<int32_t>(c)), columns[c]))
        RaiseErrorCode(kErrorBadParameterType);
}

void checkReceiptTables(const VARIANT& v0, const VARIANT& v1, const VARIANT& v2) {
  for (const VARIANT* v : {&v0, &v1, &v2})
    if (!isKind(*v, Kind::Table)) RaiseErrorCode(kErrorBadParameterType);

  IDispatch* header = LateBoundObject(v0);
  const TableBounds h = tableBounds(header);
  if (h.rows < static_cast<int32_t>(kReceiptHeader.size()) || h.cols != 1)
    RaiseErrorCode(kErrorBadStructure);
  for (size_t r = 0; r < kReceiptHeader.size(); ++r)
    if (!isKind(tableValue(header, static_cast<int32_t>(r), 0), kReceiptHeader[r]))
      RaiseErrorCode(kErrorBadParameterType);

  IDispatch* lines = LateBoundObject(v1);
  const TableBounds l = tableBounds(lines);
  if (l.cols < static_cast<int32_t>(kReceiptLine.size())) RaiseErrorCode(kErrorBadStructure);
  checkRows(lines, l.rows, kReceiptLine);

  IDispatch* payments = LateBoundObject(v2);
  const TableBounds p = tableBounds(payments);
  if (p.cols < static_cast<int32_t>(kReceiptPayment.size())) RaiseErrorCode(kErrorBadStructure);
  checkRows(payments, p.rows, kReceiptPayment);
}

// ---- Russian-named methods ---------------------------------------------------------------

enum class OnKvError { Passes, Caught };

// Out receives what the method writes back into its argument when the operation answers 0;
// WritesBack false leaves the argument as the caller gave it.
using RuOperation = void (*)(TBaseDllFR& dll, TDeviceItem& device, SAFEARRAY* arguments,
                             Variant& out, bool& writes_back, int32_t& code);

// The common frame of the Russian-named methods: find driver and device, run the operation, write
// its output into argument 0, record the code on the device and return that code as the result.
// Operations just fill out and code; they must not write to the argument array themselves.
void runRussian(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result,
                OnKvError on_error, RuOperation operation) {
  TBaseDllObj* base = nullptr;
  TDeviceItem* device = nullptr;
  int32_t code = TBaseDllObj::GetDllAndDevice(context, base, device);
  auto* dll = dynamic_cast<TBaseDllFR*>(base);
  // The cast gives null both when no driver object was found and when it is of another class.
  // Either way this code replaces the one from the lookup.
  if (!dll) code = kResultNoDevice;
  if (code == 0) {
    Variant out;
    bool writes_back = true;
    // Under Caught an EKvException becomes the method's result code; an exception outside that
    // class still leaves. Under Passes everything leaves, and then neither the device error nor
    // the result is set.
    if (on_error == OnKvError::Caught) {
      try {
        operation(*dll, *device, arguments, out, writes_back, code);
      } catch (const EKvException& e) {
        code = e.Code;
      }
    } else {
      operation(*dll, *device, arguments, out, writes_back, code);
    }
    // A failed operation leaves the caller's argument as it was, even if out had been partly
    // filled.
    if (code == 0 && writes_back) PutHandlerArgument(arguments, 0, out);
  }
  // The device can be present although the driver check failed, and it then records
  // kResultNoDevice. Success records 0, which replaces an earlier error.
  if (device) device->SetDeviceError(code);
  AssignVariant(result, code);
}

// A state or report operation: the argument is not read and receives the output.
template <void (TBaseDllFR::*Operation)(TDeviceItem&, Variant&, int32_t&)>
void stateOperation(TBaseDllFR& dll, TDeviceItem& device, SAFEARRAY*, Variant& out, bool&,
                    int32_t& code) {
  (dll.*Operation)(device, out, code);
}

// The operation and its error policy are template arguments, so each pair becomes a plain function
// that can stand in the method table, which has no place for extra data.
template <void (TBaseDllFR::*Operation)(TDeviceItem&, Variant&, int32_t&), OnKvError OnError>
void stateHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  runRussian(context, arguments, result, OnError, &stateOperation<Operation>);
}

void registerReceiptOperation(TBaseDllFR& dll, TDeviceItem& device, SAFEARRAY* arguments,
                              Variant& out, bool&, int32_t& code) {
  // The argument itself is the starting value of out, so an operation that produces no output
  // writes back what the caller gave.
  out = HandlerArgument(arguments, 0);
  // The three tables are held in variants of their own because out is passed along as the output
  // and may be overwritten during the call.
  Variant v0, v1, v2;
  firstValues(out, std::array<VARIANT*, 3>{&v0, &v1, &v2});
  dll.RegisterReceipt(device, v0, v1, v2, out, code);
}

void collectCashOperation(TBaseDllFR& dll, TDeviceItem& device, SAFEARRAY* arguments, Variant& out,
                          bool&, int32_t& code) {
  out = HandlerArgument(arguments, 0);
  Variant a, b;
  firstValues(out, std::array<VARIANT*, 2>{&a, &b});
  // The first value must be an integer and the second a table object. This is tested before the
  // driver is called, so the driver can rely on both kinds.
  if (!isKind(a, Kind::Integer) || !isKind(b, Kind::Table)) RaiseErrorCode(kErrorBadParameterType);
  dll.CollectCash(device, a, b, out, code);
}

void openCashDrawerOperation(TBaseDllFR& dll, TDeviceItem& device, SAFEARRAY*, Variant& out,
                             bool& writes_back, int32_t& code) {
  // Whatever the driver puts into out is dropped; the caller sees the result code alone.
  writes_back = false;
  dll.OpenCashDrawer(device, out, code);
}

void printThreePartsOperation(TBaseDllFR& dll, TDeviceItem& device, SAFEARRAY* arguments,
                              Variant& out, bool&, int32_t& code) {
  out = HandlerArgument(arguments, 0);
  Variant parts[3];
  GetColumnValues(out, {&parts[0], &parts[1], &parts[2]});
  for (const Variant& part : parts)
    if (!isKind(part, Kind::Text)) {
      // The wrong kind is answered through code and not raised. The method table registers this
      // operation with kPasses, so an exception would leave runRussian before the result and the
      // device error were set.
      code = kResultWrongType;
      return;
    }
  dll.PrintThreeParts(device, parts[0], parts[1], parts[2], out, code);
}

template <RuOperation Operation, OnKvError OnError>
void tableHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  runRussian(context, arguments, result, OnError, Operation);
}

// ---- English-named methods ---------------------------------------------------------------

using EnOperation = int32_t (*)(TBaseDllFR& dll, TDeviceItem& device,
                                std::span<const Variant> values, Variant& output);

// One constant of this type describes a method: checkInput reads the expected kinds and runEnglish
// calls the operation. An operation indexes its values by the order of inputs, so the two must be
// changed together.
struct EnglishMethod {
  // Kinds of the input values; none: Input is not looked at.
  std::vector<Kind> inputs;
  // A null operation is found after the input check, so malformed input to such a method is
  // reported as bad arguments, not as unsupported.
  EnOperation operation = nullptr; // none: 1003
};

Variant countersArray(const FiscalCounters& c) {
  // The smart pointer holds the array until release() hands it to the returned variant, so an
  // exception in between does not leak it. The cells are N1, N2, N3 and the date D, at indexes 0
  // to 3.
  pa::SafeArrayPtr array(pa::safeArrayCreateVector(VT_VARIANT, 0, 4));
  if (!array) throw Exception("Out of memory");
  const Variant cells[4] = {Variant::fromI4(c.N1), Variant::fromI4(c.N2), Variant::fromI4(c.N3),
                            Variant::fromDate(c.D)};
  for (int32_t i = 0; i < 4; ++i)
    (void)pa::safeArrayPutElement(array.get(), &i, &cells[i]);
  return Variant::fromArray(array.release(), VT_VARIANT);
}

template <int32_t (TBaseDllFR::*Operation)(TDeviceItem&, FiscalCounters&)>
int32_t reportOperation(TBaseDllFR& dll, TDeviceItem& device, std::span<const Variant>,
                        Variant& output) {
  FiscalCounters counters;
  const int32_t code = (dll.*Operation)(device, counters);
  // Output is set on success alone. For any other code runEnglish fills it with the error
  // description.
  if (code == 0) output = countersArray(counters);
  return code;
}

int32_t printReceiptOperation(TBaseDllFR& dll, TDeviceItem& device, std::span<const Variant> values,
                              Variant& output) {
  FiscalCounters counters;
  // The three indexes are valid because kPrintReceipt lists three kinds and checkInput sizes
  // values to that list.
  const int32_t code = dll.PrintReceipt(device, values[0], values[1], values[2], counters);
  if (code == 0) output = countersArray(counters);
  return code;
}

// Turns a failed conversion into an exception. runEnglish has no catch, so it reaches whoever
// called the handler, and the output and result are not written.
template <class T> T unwrapValue(platform::Result<T> r) {
  if (!r) throw Exception(r.error().message);
  return *r;
}

int32_t encashOperation(TBaseDllFR& dll, TDeviceItem& device, std::span<const Variant> values,
                        Variant& output) {
  FiscalCounters counters;
  // Both conversions finish before the device is asked to do anything, so a value that cannot be
  // converted stops the operation with no cash movement.
  const int32_t code = dll.Encash(device, unwrapValue(platform::text::varToInt32(values[0])),
                                  unwrapValue(platform::text::varToDouble(values[1])), counters);
  if (code == 0) output = countersArray(counters);
  return code;
}

int32_t printTextOperation(TBaseDllFR& dll, TDeviceItem& device, std::span<const Variant> values,
                           Variant& output) {
  // Printing yields no data. runEnglish writes output back into the arguments, so without this the
  // value it already held would go back to the caller.
  output.clear();
  return dll.PrintText(device, unwrapValue(platform::text::varToText(values[0])));
}

const EnglishMethod kOpenDay{{}, &reportOperation<&TBaseDllFR::OpenDay>};
const EnglishMethod kPrintZReport{{}, &reportOperation<&TBaseDllFR::PrintZReport>};
const EnglishMethod kPrintXReport{{}, &reportOperation<&TBaseDllFR::PrintXReport>};
// Here the receipt comes as three arrays, unlike the Russian-named method, which takes three table
// objects. Their contents are not examined by checkInput.
const EnglishMethod kPrintReceipt{{Kind::Array, Kind::Array, Kind::Array}, &printReceiptOperation};
// The kind Ordinal lets a caller give the first value as a boolean as well as an integer.
const EnglishMethod kEncash{{Kind::Ordinal, Kind::Number}, &encashOperation};
const EnglishMethod kPrintText{{Kind::Text}, &printTextOperation};
// With no operation, six values of the right kinds answer kResultNotSupported and anything else
// kResultBadArguments.
const EnglishMethod kPrintExtReport{
    {Kind::Ordinal, Kind::Date, Kind::Date, Kind::Ordinal, Kind::Ordinal, Kind::Ordinal}};
// Shared by several methods in the table. To give one of them an operation, make it a constant of
// its own, or the others would run it too.
const EnglishMethod kNoInput{};
const EnglishMethod kSetDateTime{{Kind::Date}};
const EnglishMethod kPrintTemplateDocument{{Kind::Array, Kind::Ordinal}};

// True when Input passes the method's checks, with Values its input values.
bool checkInput(const EnglishMethod& method, const Variant& input, std::vector<Variant>& values) {
  // Without expected kinds the input may be of any type, and values stays empty.
  if (method.inputs.empty()) return true;
  if (!isKind(input, Kind::Array)) return false;
  // The vector gets its full size before pointers to its elements are taken; growing it afterwards
  // would leave those pointers dangling.
  values.resize(method.inputs.size());
  std::vector<VARIANT*> targets;
  for (Variant& v : values)
    targets.push_back(&v);
  GetColumnValues(input, targets);
  for (size_t i = 0; i < values.size(); ++i)
    if (!isKind(values[i], method.inputs[i])) return false;
  return true;
}

void runEnglish(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result,
                const EnglishMethod& method) {
  TBaseDllObj* base = nullptr;
  TDeviceItem* device = nullptr;
  Variant input, output, device_number;
  // The order is fixed by the arguments array: input at 0, output at 1, device number at 2. The
  // single write at index 1 below depends on it.
  const std::array<VARIANT*, 3> elements{&input, &output, &device_number};
  int32_t code = TBaseDllObj::GetDllDeviceAndArgs(context, base, device, arguments, elements);
  auto* dll = dynamic_cast<TBaseDllFR*>(base);
  const bool found = code == 0 && dll;
  if (!found) {
    // Whatever code the lookup gave, the caller is told kResultNoDevice.
    code = kResultNoDevice;
  } else {
    std::vector<Variant> values;
    // The device number is checked even though the device has been found, and before the input.
    // The operation runs after both checks pass, so bad arguments do not reach the device.
    if (!isKind(device_number, Kind::Ordinal) || !checkInput(method, input, values))
      code = kResultBadArguments;
    else
      code =
          method.operation ? method.operation(*dll, *device, values, output) : kResultNotSupported;
  }
  // This must come before the write-back, since it replaces output with the error description. A
  // success keeps what the operation produced.
  if (code != 0) MakeErrorResult(code, {}, output);
  if (found)
    PutSafeArrayElements(arguments, elements);
  else
    PutHandlerArgument(arguments, 1, output); // the caller's input and number stay as given
  // The result says just success or failure; the reason is in output. The Russian-named methods
  // return the code itself.
  AssignVariant(result, Variant::fromBool(code == 0));
}

// The method description is a template argument, which works because the constants have static
// storage. Each instantiation is a separate function for the table.
template <const EnglishMethod* Method>
void englishHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  runEnglish(context, arguments, result, *Method);
}

} // namespace

std::span<const TMethodInfoStruct> FRMethodTable() {
  using Self = TBaseDllFR;
  // StartShift and the three-part print use kPasses, so their exceptions reach the caller; the
  // other Russian-named methods turn an EKvException into a result code. The English-named ones do
  // not use this setting.
  constexpr OnKvError kPasses = OnKvError::Passes;
  constexpr OnKvError kCaught = OnKvError::Caught;
  // Built on the first call and kept for the whole run, so the returned span stays valid. A row
  // more than kFRMethodCount does not compile, but a row fewer leaves an empty entry at the end,
  // so change the count with the rows.
  static const std::array<TMethodInfoStruct, kFRMethodCount> table{{
      {"НачатьСмену,", 1, &stateHandler<&Self::StartShift, kPasses>, 1},
      {"ПробитьЧек,", 1, &tableHandler<&registerReceiptOperation, kCaught>, 1},
      {"Инкассировать,", 1, &tableHandler<&collectCashOperation, kCaught>, 1},
      {"Х_Отчет,", 1, &stateHandler<&Self::XReport, kCaught>, 1},
      {"Z_Отчет,", 1, &stateHandler<&Self::ZReport, kCaught>, 1},
      {"ОткрытьДенежныйЯщик,", 1, &tableHandler<&openCashDrawerOperation, kCaught>, 1},
      {"СостояниеЯщика,", 1, &stateHandler<&Self::GetDrawerState, kCaught>, 1},
      {"СостояниеКлюча,", 1, &stateHandler<&Self::GetKeyState, kCaught>, 1},
      {"ПолучитьСтатус,", 1, &stateHandler<&Self::GetStatus, kCaught>, 1},
      {"ПоследнийДокумент,", 1, &stateHandler<&Self::GetLastDocument, kCaught>, 1},
      {"Напечатать,", 1, &tableHandler<&printThreePartsOperation, kPasses>, 1},
      {"ПолучитьСостояние,", 1, &stateHandler<&Self::GetState, kCaught>, 1},
      {"OpenDay", 3, &englishHandler<&kOpenDay>, 1},
      {"PrintZReport", 3, &englishHandler<&kPrintZReport>, 1},
      {"PrintReceipt", 3, &englishHandler<&kPrintReceipt>, 1},
      {"Encash", 3, &englishHandler<&kEncash>, 1},
      {"PrintXReport", 3, &englishHandler<&kPrintXReport>, 1},
      {"PrintExtReport", 3, &englishHandler<&kPrintExtReport>, 1},
      {"GetLastDocInfo", 3, &englishHandler<&kNoInput>, 1},
      {"OpenDrawer", 3, &englishHandler<&kNoInput>, 1},
      {"GetCountersInfo", 3, &englishHandler<&kNoInput>, 1},
      {"GetFPStateInfo", 3, &englishHandler<&kNoInput>, 1},
      {"GetDateTime", 3, &englishHandler<&kNoInput>, 1},
      {"SetDateTime", 3, &englishHandler<&kSetDateTime>, 1},
      {"PrintTemplateDocument", 3, &englishHandler<&kPrintTemplateDocument>, 1},
      {"PrintText", 3, &englishHandler<&kPrintText>, 1},
  }};
  return table;
}

std::span<TPropInfoStruct> FRPropertyTable() {
  // Unlike the method table this one can be written through the returned span, and there is a
  // single copy: a change made through one driver object is seen by every other. Values are held
  // as text for "Integer" properties too, such as "32". The row count must follow
  // kFRPropertyCount.
  static std::array<TPropInfoStruct, kFRPropertyCount> table{{
      {"ДлинаСтроки", "RowLength", "Длина строки", "Integer", 0, "32",
       "Максимальное число символов в строке устройства", TablePropertyHandler},
      {"ЧислоСтрок", "", "Число строк", "Integer", 0, "0",
       "Максимальное число строк влезающее на лист\r\nДопустимые значения: 0 - если нет "
       "ограничений, иначе - указанное число строк",
       TablePropertyHandler},
      {"РежимПодкладнойПечати", "", "Режим подкладной печати", "Integer", 0, "0",
       "Режим подкладной печати\r\nДопустимые значения: 0 - не поддерживается, 1 - поддерживается",
       TablePropertyHandler},
      {"ДлинаСтрокиПодкладнойПечати", "", "Длина строки подкладной печати", "Integer", 0, "100",
       "Длина строки подкладной печати", TablePropertyHandler},
      {"ЧислоСтрокПодкладнойПечати", "", "Число строк подкладной печати", "Integer", 0, "24",
       "Число строк подкладной печати", TablePropertyHandler},
      {"ДлинаНаименования", "", "Длина наименования", "Integer", 0, "24",
       "Максимальное число символов при выводе наименования товара (может быть меньше длины "
       "строки)",
       TablePropertyHandler},
      {"ЧислоСтрокНаименования", "", "Число строк наименования", "Integer", 0, "1",
       "Максимальное число строк при выводе 1-й позиции на ФР", TablePropertyHandler},
      {"ПрограммнаяШапка", "", "Программная шапка", "Integer", 0, "0",
       "Программная шапка\r\nДопустимые значения: 0 - Шапка не формируется, используется клише "
       "устр-ва; 1 - Шапка формируется программным способом",
       TablePropertyHandler},
      {"ТекстШапки", "HeaderText", "Текст шапки", "String", 0, "Введите текст заголовка!",
       "Текст шапки. Допускаются разделители строк \"|\"", TablePropertyHandler},
      {"ПрограммныйПодвал", "", "Программный подвал", "Integer", 0, "0",
       "Программный подвал\r\nДопустимые значения: 0 - Подвал не формируется, используется клише "
       "устр-ва; 1 - Подвал формируется программным способом",
       TablePropertyHandler},
      {"ТекстПодвала", "FooterText", "Текст подвала", "String", 0, "Введите текст подвала!",
       "Текст подвала. Допускаются разделители строк \"|\"", TablePropertyHandler},
      {"ПрограммнаяОтрезка", "", "Программная отрезка", "Integer", 0, "1",
       "Программная отрезка\r\nДопустимые значения: 0 - Устройство самостоятельно определяет "
       "момент отрезки; 1 - Явно используем команду отрезки",
       TablePropertyHandler},
      {"ПрограммноеОткрытиеЯщика", "", "Программное открытие ящика", "Integer", 0, "1",
       "Программное открытие ящика\r\nДопустимые значения: 0 - Устройство самостоятельно "
       "определяет момент открытия денежного ящика; 1 - Явно используем команду открытия ящика",
       TablePropertyHandler},
      {"ТребоватьОткрытияСмены", "", "Требовать открытия смены", "Integer", 0, "0",
       "Требовать открытия смены\r\nДопустимые значения: 0 - Не запрашивать команду явного "
       "открытия смены и автоматически выполнять команду гашения устройства; 1 - Требовать",
       TablePropertyHandler},
      {"ФормаФискальногоОтчета", "", "Форма фискального отчета", "Integer", 0, "0",
       "Номер программного клише устройства\r\nДопустимые значения: >=0", TablePropertyHandler},
      {"НомерДенежногоЯщика", "", "Номер денежного ящика", "Integer", 0, "1",
       "Номер канала по которому посылать сигнал открытия ящику\r\nДопустимые значения: 1 или 2",
       TablePropertyHandler},
      {"СоответствиеТиповОплатыПоПлатежнымКартам", "", "Типы платежей по картам", "String", 0, "",
       "Соответствие типов оплаты по платежным картам\r\nЗадается в виде строки, пример: "
       "\"3=VISA,Cirrus;4=American Express;\"",
       TablePropertyHandler},
      {"СоответствиеНазванийТорговыхОтделов", "", "Названия торговых отделов", "String", 0,
       "1=Отдел 1;2=Отдел 2;3=Отдел 3;4=Отдел4;5=Отдел 5;",
       "Соответствие номеров отделов и их наименования\r\nЗадается в виде строки, пример: "
       "\"1=Овощи фрукты;2=Вино-водка;\"",
       TablePropertyHandler},
      {"РежимЭкономииБумаги", "", "Режим экономии бумаги", "Integer", 0, "0",
       "Режим экономии бумажного носителя (поддерживается не всеми моделями)\r\nДопустимые "
       "значения: 0 - выключено, 1 - включено",
       TablePropertyHandler},
      {"НомерЛогическогоУстройства", "", "Логический номер устройства", "Integer", 0, "1",
       "Логический номер устройства", TablePropertyHandler},
      {"ИнициализироватьПриВключении", "", "Инициализировать при включении", "Integer", 0, "0",
       "Если =1, то производить запись в ФР настроечных параметров (Дату, Время, Заголовок, "
       "Подвал, Имя кассира ...) при включении устройства.",
       TablePropertyHandler},
      {"СтрокПромотки", "", "Строк промотки", "Integer", 0, "0",
       "Число строк промотки перед отрезкой чека", TablePropertyHandler},
      {"НаименованияВидовПлатежей", "PaymentTypeNameConformity", "Наименования видов платежей",
       "String", 0, "0=НАЛИЧНЫМИ;1=ПЛАТ. КАРТА;2=КРЕДИТ",
       "Используется при печати копий чеков, необходимо задавать в строгом соответствии с "
       "настройками ФР в виде строки: 0=НАЛИЧНЫМИ;1=ПЛАТ. КАРТОЙ;2=КРЕДИТ",
       TablePropertyHandler},
      {"ТипХОтчета", "", "Тип Х-отчета", "Integer", 0, "0",
       "Тип Х-отчета: 0 - обычный Х-отчет, 1 - отчет по отделам, 2 - отчет по товарам, 3 - отчет "
       "по кассирам",
       TablePropertyHandler},
      {"НалоговыеГруппы", "", "Налоговые группы", "String", 0,
       "0=БЕЗ НДС=0;1=НДС=18;2=НДС=15;3=НДС=10",
       "Таблица налоговых групп. В каждой строке - три колонки: Номер, Имя, Ставка. Строки "
       "разделяются знаком \";\", колонки - \"=\"",
       TablePropertyHandler},
      {"ВыделятьНалоги", "", "Выделять налоги", "Integer", 0, "0",
       "Выделять налоги\r\nДопустимые значения: 1 = Выделять налоги при печати чека; 0 - Не "
       "выделять налоги в чеке",
       TablePropertyHandler},
      {"OperName", "", "Имя оператора", "String", 0, "", "Имя оператора", TablePropertyHandler},
  }};
  return table;
}

TBaseDllFR::TBaseDllFR(DriverTables tables, const DevicesListClass& list_class,
                       TDevicesList::DeviceFactory item_class, DllObjectSlot* driver_object_var,
                       TCallEntry call_entry)
    : TBaseDllObj(tables, list_class, std::move(item_class), driver_object_var, call_entry) {
  // Both tables are static and therefore outlive this object.
  FRMethods = FRMethodTable();
  FRProperties = FRPropertyTable();
}

void TBaseDllFR::FunctionNotSupported(std::string_view function) {
  // The function's name goes along as the argument of the error, so the message can say which call
  // was refused.
  plu::RaiseError(kErrorFunctionNotSupported, {function});
}

void TBaseDllFR::RegisterReceipt(TDeviceItem&, const VARIANT& v0, const VARIANT& v1,
                                 const VARIANT& v2, Variant&, int32_t&) {
  // Checks the tables and leaves the output and code untouched, so a well-formed receipt keeps the
  // 0 that runRussian passed in. A malformed one raises before anything else can happen.
  checkReceiptTables(v0, v1, v2);
}

void TBaseDllFR::PrintThreeParts(TDeviceItem&, const VARIANT& part1, const VARIANT& part2,
                                 const VARIANT& part3, Variant&, int32_t&) {
  // Repeats the test of printThreePartsOperation for callers that reach this method directly. Here
  // a wrong kind is raised, while the handler answers it with kResultWrongType.
  for (const VARIANT* part : {&part1, &part2, &part3})
    if (!isKind(*part, Kind::Text)) RaiseErrorCode(kErrorBadParameterType);
}

} // namespace plu
