// The receipt printer's device list: model, parameter definitions, result texts.
#include "src/driver/teManagerP_Quorel2List.h"

#include "platform/automation/variant.h"
#include "src/driver/teBaseDllFR.h"
#include "src/driver/teManagerP_Quorel2.h"
#include "src/host/teBaseProperties.h"

namespace plu {

// The position of a text is its result code, so an entry can't be moved or inserted without
// changing what the codes after it say. A print call on a switched-off device answers 3, for
// example, and gets "Устройство не обнаружено".
const std::array<std::string_view, kPrinterErrorTextCount> PrinterErrorTexts{
    "Операция выполнена успешно",      // 0
    "Порт недоступен",                 // 1
    "Нет связи",                       // 2
    "Устройство не обнаружено",        // 3
    "Неверный тип параметра",          // 4
    "Недопустимое значение параметра", // 5
    "Ошибка устройства",               // 6
    "Нет бумаги",                      // 7
    "Устройство не готово",            // 8
    "Принтер занят",                   // 9
    "Файл шаблона не найден",          // 10
    "Ошибка системы",                  // 11
};

std::span<const TPropInfoStruct> DriverProperties() {
  // A function-local static is built on the first call and lives until the process ends, so the
  // returned span stays valid for every caller.
  static const std::array<TPropInfoStruct, 3> table{{
      {"ИмяФайлаШаблонаЧека", "", "Имя файла шаблона чека", "String", 0, "",
       "Если не задано, ФР формирует чек обычным образом. В противном случае, текст чека "
       "формируется на основании заданного шаблона",
       TablePropertyHandler},
      {"WinPrinter", "", "Windows принтер", "String", 0, "", "Windows принтер",
       TablePropertyHandler},
      {"WinPrinterFont", "", "Шрифт windows принтера", "String", 0, "Lucida Console;10",
       "Шрифт windows принтера", TablePropertyHandler},
  }};
  return table;
}

const ModelDescriptor& PrinterModelDescriptor() {
  static constexpr ModelDescriptor descriptor =
      MakeBaseModelDescriptor(kPrinterDisplayName, "ReceiptPrinterWin", "Чековый принтер");
  return descriptor;
}

TManagerP_Quorel2List::TManagerP_Quorel2List(DeviceFactory item_class)
    : TDevicesList(std::move(item_class)) {
  // The base model goes in before the settings, which makes it model 0. Defaults come last because
  // the property they change is not one of the three in DriverProperties and needs its definition
  // in place.
  Models->RegisterBaseModel(PrinterModelDescriptor());
  AddPropertyDefs(FRPropertyTable());
  AddPropertyDefs(DriverProperties());
  SetDefaultSettings();
}

std::string TManagerP_Quorel2List::GetErrorText(int32_t code) const {
  // The code is signed, so both ends are checked before the cast to an index: -1 and 12 both get
  // the undefined-error text, while 11 is the last one read from the table.
  if (code >= 0 && code < kPrinterErrorTextCount)
    return std::string(PrinterErrorTexts[static_cast<size_t>(code)]);
  return std::string(kUndefinedPrinterError);
}

void TManagerP_Quorel2List::SetDefaultSettings() {
  SetPropertyDefault("ДлинаСтрокиПодкладнойПечати", platform::automation::Variant::fromText("40"),
                     false);
}

} // namespace plu
