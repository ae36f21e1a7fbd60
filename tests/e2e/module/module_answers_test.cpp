// The module as the host sees it, for the calls that print nothing: its exports and information,
// a new device's parameter table, the fiscal-printer answers, the result codes with their texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "module_host.h"

namespace plu::test {
namespace {

using loader::Json;

// A device that is current but not switched on: no printer needed.
const std::string kOneDevice = "call ДобавитьУстройство s:<Устройство\\sНаименование=\"Касса\"/>\n"
                               "set НомерУстройства i:1\n";

// Compares the whole sorted list of dynamic symbols the module defines, so an additional export
// fails the test just as a missing one does. A helper that becomes visible by accident therefore
// shows up here.
TEST(ModuleFile, ExportsOnlyTheFourEntryPoints) {
  const CommandOutput nm = runCommand("nm -D --defined-only " + shellQuote(PLU_MODULE));
  ASSERT_EQ(nm.status, 0);
  std::vector<std::string> names;
  std::istringstream lines(nm.out);
  // nm puts the symbol name last on its line, so the name is what follows the last space. A line
  // without a space is kept whole, because npos + 1 wraps to 0.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) names.push_back(line.substr(line.rfind(' ') + 1));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BeforeFreeLibrary", "PluginControl", "Query",
                                             "SafeCallEntry"}));
}

// The expected version is the build's project version with ".0" appended, so raising the project
// version needs no change here. The file name is compared by its ending only, since the directory
// depends on where the module was built.
TEST(ModuleFile, InformationCarriesTheProjectVersionAndTheModel) {
  const auto out = RunModule("info\n");
  ASSERT_EQ(out.size(), 1u);
  const Json& info = out[0]["info"];
  EXPECT_EQ(info["GetVersionText"].string(), PLU_PROJECT_VERSION ".0");
  EXPECT_TRUE(info["GetFileName"].string().ends_with("/p_quorel2w.plu"));
  ASSERT_EQ(info["GetModel"].array().size(), 1u);
  EXPECT_EQ(info["GetModel"][0]["GetModelName"].string(), "Чековый принтер (печать через Windows)");
  EXPECT_TRUE(info["GetMethodNames"].boolean());
}

TEST(ModuleParameters, NewDeviceTableInDefinitionOrder) {
  const auto out = RunModule(kOneDevice + "call ПолучитьСвойства empty\n");
  // One block for each script line: two from the set-up and one from the call, whose table comes
  // back in its by-reference argument.
  ASSERT_EQ(out.size(), 3u);
  ExpectAnswer(out[2], 0, "");
  const Json& table = out[2]["args"][0];
  ASSERT_EQ(table["type"].string(), "TABLE");
  // The 33 rows are 3 common ones, 27 fiscal-printer ones and 3 of the driver. The checks further
  // down use fixed row numbers, so a definition inserted in the middle shifts them as well.
  ASSERT_EQ(table["rows"].integer(), 33);
  ASSERT_EQ(table["cols"].integer(), 7);
  const std::vector<std::string> names{
      "ИмяУстройства", "Использовать", "Неразделяемое",
      // the fiscal-printer definitions
      "ДлинаСтроки", "ЧислоСтрок", "РежимПодкладнойПечати", "ДлинаСтрокиПодкладнойПечати",
      "ЧислоСтрокПодкладнойПечати", "ДлинаНаименования", "ЧислоСтрокНаименования",
      "ПрограммнаяШапка", "ТекстШапки", "ПрограммныйПодвал", "ТекстПодвала", "ПрограммнаяОтрезка",
      "ПрограммноеОткрытиеЯщика", "ТребоватьОткрытияСмены", "ФормаФискальногоОтчета",
      "НомерДенежногоЯщика", "СоответствиеТиповОплатыПоПлатежнымКартам",
      "СоответствиеНазванийТорговыхОтделов", "РежимЭкономииБумаги", "НомерЛогическогоУстройства",
      "ИнициализироватьПриВключении", "СтрокПромотки", "НаименованияВидовПлатежей", "ТипХОтчета",
      "НалоговыеГруппы", "ВыделятьНалоги", "OperName",
      // the driver's
      "ИмяФайлаШаблонаЧека", "WinPrinter", "WinPrinterFont"};
  const auto& cells = table["cells"].array();
  // Has to stop the test on a mismatch, because the loop and the fixed indexes after it read rows
  // without checking that they exist.
  ASSERT_EQ(cells.size(), names.size());
  for (size_t r = 0; r < names.size(); ++r) {
    SCOPED_TRACE(names[r]);
    EXPECT_EQ(cells[r].array().size(), 7u);
    EXPECT_EQ(TextOf(cells[r][0]), names[r]);
  }
  // Value (column 4) and default (column 6); numbers come as integers.
  EXPECT_EQ(cells[3][4].dump(), R"({"type":"I4","value":32})");
  // Row 6, counted from 0, is ДлинаСтрокиПодкладнойПечати: three common rows, then the fourth
  // fiscal-printer one.
  EXPECT_EQ(cells[6][4].dump(), R"({"type":"I4","value":40})");
  EXPECT_EQ(cells[6][6].dump(), R"({"type":"I4","value":40})");
  // Row 32 is the last one, WinPrinterFont; column 1 holds the title shown for it.
  EXPECT_EQ(cells[32][4].dump(), R"({"type":"BSTR","value":"Lucida Console;10"})");
  EXPECT_EQ(TextOf(cells[32][1]), "Шрифт windows принтера");
}

// Names that look alike are different methods here. With a Cyrillic first letter the X report
// exists and answers 21011, while with a Latin one the name is unknown and answers 20036, so
// retyping a name can change what a case covers.
TEST(ModuleMethods, FiscalPrinterAnswers) {
  struct Case {
    const char* line;
    int code;
    const char* description;
  } const cases[] = {
      {"call Х_Отчет i:0", 21011, "Неопределенная ошибка"}, // Cyrillic Х
      {"call X_Отчет i:0", 20036, "Метод/Свойство [X_Отчет] не обнаружено"},
      {"call Z_Отчет i:0", 21011, "Неопределенная ошибка"}, // Latin Z
      {"call НачатьСмену i:0", 21011, "Функция \"НачатьСмену\" не поддерживается текущим ФР"},
      {"call Инкассировать i:0", 20000, "Invalid variant operation"},
      // The English name reaches the fiscal-printer method of three arguments.
      {"call PrintTemplateDocument i:1", 20000,
       "Неверное количество переданных параметров\r\nФункция [PrintTemplateDocument]\r\n"
       "Передано: 1\r\nНеобходимо: 3"},
      {"call ОткрытьДенежныйЯщик i:0", 3, "Устройство не обнаружено"}, // not switched on
  };
  std::string script = kOneDevice;
  for (const auto& c : cases)
    script += std::string(c.line) + "\n";
  const auto out = RunModule(script);
  // The cases share one script and one device, so the answer to case i is block 2 + i, after the
  // two set-up blocks.
  ASSERT_EQ(out.size(), 2 + std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].line);
    ExpectAnswer(out[2 + i], cases[i].code, cases[i].description);
  }
}

// These methods do not fail as calls: the answer's code is 0, the result is False, and the second
// argument receives the code and text. The first call runs before a device exists and gets 3.
// After that a valid request gets 1003, while a fractional device number or data of the wrong
// shape gets 1004.
TEST(ModuleMethods, EnglishMethodsAnswerFalseWithCodeAndText) {
  const auto out = RunModule("call OpenDay s:in ref:empty i:1\n" + kOneDevice +
                             "call OpenDay s:in ref:empty i:1\n"
                             "call OpenDay s:in ref:empty d:1.5\n"
                             "call PrintTemplateDocument json:[[1],1] ref:empty i:1\n"
                             "call PrintTemplateDocument json:[1,1] ref:empty i:1\n");
  // One early call, two set-up lines and four more calls make seven blocks. The calls are
  // therefore blocks 0 and 3 to 6, which is how the cases number them.
  ASSERT_EQ(out.size(), 7u);
  struct Case {
    size_t block;
    const char* output;
  } const cases[] = {
      // The framework's table has no text of its own for 3.
      {0, R"([{"type":"I4","value":3},{"type":"BSTR","value":"Неизвестная ошибка (Код = 3)!"}])"},
      {3,
       R"([{"type":"I4","value":1003},{"type":"BSTR","value":"Команда не поддерживаеся устройством"}])"},
      {4,
       R"([{"type":"I4","value":1004},{"type":"BSTR","value":"Несоответствие типов параметров"}])"},
      {5,
       R"([{"type":"I4","value":1003},{"type":"BSTR","value":"Команда не поддерживаеся устройством"}])"},
      {6,
       R"([{"type":"I4","value":1004},{"type":"BSTR","value":"Несоответствие типов параметров"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    const Json& block = out[c.block];
    ExpectAnswer(block, 0, "");
    EXPECT_EQ(block["result"].dump(), R"({"type":"BOOL","value":false})");
    EXPECT_EQ(block["args"][1]["value"].dump(), c.output);
  }
  // The input and the device number stay as the caller gave them.
  for (size_t block : {0u, 3u, 4u})
    EXPECT_EQ(TextOf(out[block]["args"][0]), "in");
  EXPECT_EQ(out[0]["args"][2].dump(), R"({"type":"I4","value":1})");
  // The refused number comes back as the same R8 value, so checking its type has not converted the
  // caller's argument.
  EXPECT_EQ(out[4]["args"][2].dump(), R"({"type":"R8","value":1.5})");
}

TEST(ModuleErrorTexts, ResultDescriptionWithoutCurrentDevice) {
  const char* const texts[] = {"Операция выполнена успешно",
                               "Порт недоступен",
                               "Нет связи",
                               "Устройство не обнаружено",
                               "Неверный тип параметра",
                               "Недопустимое значение параметра",
                               "Ошибка устройства",
                               "Нет бумаги",
                               "Устройство не готово",
                               "Принтер занят",
                               "Файл шаблона не найден",
                               "Ошибка системы"};
  std::string script;
  // Code 12 is one past the last text, so the loop also covers the first code without one. With -1
  // and 21011 added the script has 15 calls.
  for (int code = 0; code <= 12; ++code)
    script += "call ОписаниеОшибки i:" + std::to_string(code) + "\n";
  script += "call ОписаниеОшибки i:-1\ncall ОписаниеОшибки i:21011\n";
  const auto out = RunModule(script);
  ASSERT_EQ(out.size(), 15u);
  for (size_t code = 0; code < out.size(); ++code) {
    SCOPED_TRACE(code);
    ExpectAnswer(out[code], 0, "");
    // The position equals the result code only up to 12; positions 13 and 14 are codes -1 and
    // 21011. These last three share the text for an undefined error.
    EXPECT_EQ(TextOf(out[code]["result"]), code < 12 ? texts[code] : "Неопределенная ошибка");
  }
}

// Each driver failure as the safe entry reports it in the call block: code, source and the
// device's text for the code.
TEST(ModuleResultCodes, DriverFailuresReachTheHostWithTheirTexts) {
  // An empty setup makes the call with no device at all. Code 6 is expected with a template text
  // of its own, not with the general text that ОписаниеОшибки gives for 6.
  struct Case {
    const char* setup;
    const char* line;
    int code;
    const char* description;
  } const cases[] = {
      {"", "call ПередатьВУстройство s:текст", 3, "Устройство не обнаружено"},
      {"", "call ЗагрузитьШаблон s:шаблон.xml ref:empty", 3, "Устройство не обнаружено"},
      {"", "call ПробитьЧек i:0", 3, "Устройство не обнаружено"},
      {"", "call ОткрытьДенежныйЯщик i:0", 3, "Устройство не обнаружено"},
      {kOneDevice.c_str(), "call ПередатьВУстройство i:5", 4, "Неверный тип параметра"},
      {kOneDevice.c_str(), "call ПередатьВУстройствоРасш s:текст d:2.5", 4,
       "Неверный тип параметра"},
      {kOneDevice.c_str(), "call ПечатьДокументаПоШаблону i:1", 4, "Неверный тип параметра"},
      {kOneDevice.c_str(), "call ЗагрузитьШаблон i:1 ref:empty", 4, "Неверный тип параметра"},
      {kOneDevice.c_str(), "call ЗагрузитьШаблон s:<Template><Section/></Template> ref:empty", 10,
       "Файл шаблона не найден"},
      {kOneDevice.c_str(), "call ЗагрузитьШаблон s:/nowhere/receipt.xml ref:empty", 10,
       "Файл шаблона не найден"},
      {kOneDevice.c_str(), "call ПечатьДокументаПоШаблону json:[1]", 6, "Шаблон не найден"},
      {kOneDevice.c_str(), "call ShowSettingsDlg", -1, "Неопределенная ошибка"},
      {kOneDevice.c_str(), "call ОтобразитьФормуНастроек", -1, "Неопределенная ошибка"},
      {kOneDevice.c_str(), "call Печать s:строка", 3, "Устройство не обнаружено"}, // switched off
      {kOneDevice.c_str(), "call ВыполнитьПечать", 3, "Устройство не обнаружено"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case starts from a fresh run, so no earlier failure can influence it. The call under
    // test is the last block however many the setup printed.
    const auto out = RunModule(std::string(c.setup) + c.line + "\n");
    ASSERT_FALSE(out.empty());
    const Json& block = out.back();
    ExpectAnswer(block, c.code, c.description);
    // Drops the five characters of "call " and keeps the text up to the next space. Without
    // arguments find gives npos and the whole rest is the name.
    const std::string_view called = std::string_view(c.line).substr(5);
    EXPECT_EQ(block["source"].string(), called.substr(0, called.find(' ')));
    EXPECT_EQ(block["result"].dump(), R"({"type":"I4","value":)" + std::to_string(c.code) + "}");
  }
}

// The set-up names no printer, so switching on is refused. The property is read afterwards to show
// that the failed attempt did not leave the device marked as on.
TEST(ModuleResultCodes, DeviceWhosePrinterIsMissingDoesNotSwitchOn) {
  const auto out = RunModule(kOneDevice + "call Включить i:1\nget УстройствоВключено\n");
  ASSERT_EQ(out.size(), 4u);
  ExpectAnswer(out[2], 3, "Устройство не обнаружено");
  EXPECT_EQ(out[3]["result"].dump(), R"({"type":"I4","value":0})");
}

// The by-reference argument goes in with a value, because with an empty one a failed load that
// cleared it would go unnoticed.
TEST(ModuleResultCodes, FailedTemplateLoadLeavesBothArguments) {
  const auto out = RunModule(kOneDevice + "call ЗагрузитьШаблон s:<Template/> ref:s:прежний\n");
  ASSERT_EQ(out.size(), 3u);
  ExpectAnswer(out[2], 10, "Файл шаблона не найден");
  EXPECT_EQ(TextOf(out[2]["args"][0]), "<Template/>");
  EXPECT_EQ(TextOf(out[2]["args"][1]), "прежний");
}

} // namespace
} // namespace plu::test
