// Bad input through plu-host on the built module: every host method and property given wrong
// types, counts, numbers, XML, sizes, identifiers and files answers a coded error with its text,
// and the module goes on working with its devices and settings as they were.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "module_host.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

using loader::Json;

// One refused call together with the exact answer it must get. The tests hold tables of these, and
// ExpectAllRefused turns each into script lines and later checks the printed blocks against it.
struct BadCall {
  // Arguments are separated by spaces, so a space inside an argument is written as \s. Only the
  // first "$T" in a line is replaced, so a line can refer to the prepared block once.
  std::string line;        // "$T" names the first block of `prepare`
  int code;                // 0: no error expected (the call is refused some other way)
  std::string description; // the error's text
  std::vector<std::string> prepare = {}; // lines run before, each printing one block
  // When set, the call itself must succeed with code 0, and the code and text above are looked for
  // in its second argument instead of in the block's error.
  bool in_output = false;                // the English-named methods answer False with [code, text]
};

// Two devices, the first current and switched off; no printer is needed for any refusal.
const std::string kSetup =
    "call ДобавитьУстройство s:<Устройство\\sКод=\"{5C8E1A90-3D2B-4F6E-9A17-2B4C6D8E0F11}\""
    "\\sНаименование=\"Касса\"><Параметры>"
    "<Параметр\\sИдентификатор=\"ДлинаСтроки\"\\sЗначение=\"40\"/>"
    "<Параметр\\sИдентификатор=\"WinPrinter\"\\sЗначение=\"Нет\\sтакой\\sочереди\"/>"
    "</Параметры></Устройство>\n"
    "call ДобавитьУстройство s:<Устройство\\sКод=\"{5C8E1A90-3D2B-4F6E-9A17-2B4C6D8E0F12}\""
    "\\sНаименование=\"Склад\"/>\n"
    "set НомерУстройства i:1\n";
// Must equal the number of lines in kSetup, as each prints one block. All later block numbers are
// counted on from here, so a line added to the set-up without raising this shifts each of them.
constexpr int kSetupBlocks = 3;

// Every device, the current one's parameter table, its number and the list's page flag: each a
// good call that must succeed after any refusal, and together what no refusal may change.
const char* const kSnapshot[] = {"call ПолучитьНастройкиXML i:0 ref:empty",
                                 "call ПолучитьСвойства ref:empty", "get НомерУстройства",
                                 "get ДоступностьСтраницыСвойств"};

// Joins the result and arguments of the snapshot blocks into one text, so two states can be
// compared with a single string comparison. The arguments are included because the calls with
// "ref:empty" hand their data back through them.
std::string Snapshot(std::span<const Json> blocks) {
  std::string state;
  for (const Json& b : blocks) {
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value. A failed snapshot call is reported and its dump still goes into the text.
    EXPECT_TRUE(b["ok"].boolean()) << b.dump();
    state += b["result"].dump() + b["args"].dump() + "\n";
  }
  return state;
}

// The full text of a parameter count error, with CRLF between its lines. It is compared in full,
// so the name, both numbers and the line ends must match exactly.
std::string CountText(std::string_view name, int given, int needed) {
  return "Неверное количество переданных параметров\r\nФункция [" + std::string(name) +
         "]\r\nПередано: " + std::to_string(given) + "\r\nНеобходимо: " + std::to_string(needed);
}
// Builds a case for a wrong number of arguments. Count("Гудок", "i:440", 1, 2) gives the line
// "call Гудок i:440", code 20000 and a text with 1 passed and 2 needed. The number given is not
// counted from the argument string, so the two must be kept in step by hand.
BadCall Count(std::string_view name, std::string_view args, int given, int needed) {
  return {"call " + std::string(name) + (args.empty() ? "" : " ") + std::string(args), 20000,
          CountText(name, given, needed)};
}

// Checks one refusal in one of three places: the second argument, the raw exception, or the
// block's ordinary error. The first takes precedence, so a case marked in_output is read the same
// way with or without raw.
void ExpectRefused(const Json& block, const BadCall& c, bool raw) {
  if (c.in_output) {
    ExpectAnswer(block, 0, "");
    EXPECT_EQ(block["result"].dump(), R"({"type":"BOOL","value":false})");
    // Index 1 is the "ref:empty" argument of the English-named calls. After the call it holds an
    // array of two: the code as I4, then the text.
    const Json& pair = block["args"][1]["value"];
    EXPECT_EQ(pair[0].dump(), R"({"type":"I4","value":)" + std::to_string(c.code) + "}");
    EXPECT_EQ(TextOf(pair[1]), c.description);
  } else if (raw) {
    // With the raw entry the error stands under "exception" and not where ExpectAnswer looks, so
    // code and description are compared directly.
    EXPECT_EQ(block["exception"]["code"].integer(), c.code) << block.dump();
    EXPECT_EQ(block["exception"]["description"].string(), c.description) << block.dump();
  } else {
    ExpectAnswer(block, c.code, c.description);
  }
}

// Runs every case in one script, each followed by the snapshot, and compares each snapshot with
// the one taken before the first case.
void ExpectAllRefused(std::span<const BadCall> cases, bool raw = false) {
  std::string text = kSetup;
  int blocks = kSetupBlocks;
  // Appends a line and returns the number of the block it will print, counted from 1 as the
  // script's "$N" references are. This holds only while each line prints exactly one block.
  auto add = [&](const std::string& line) {
    text += line + "\n";
    return ++blocks;
  };
  for (const char* line : kSnapshot)
    add(line);
  // Filled in the order of the cases, so at[i] belongs to cases[i]. The numbers start at 1, while
  // the output vector is indexed from 0.
  std::vector<int> at; // each case's block
  for (const BadCall& c : cases) {
    // The number the next line's block will get, taken before any prepare line is added. The first
    // case has 3 set-up and 4 snapshot blocks ahead of it, so here it is 8. With two prepare lines
    // these are blocks 8 and 9, the case is block 10 with "$T" written as "$8", and its snapshot
    // is blocks 11 to 14.
    const int first = blocks + 1;
    auto numbered = [first](std::string line) {
      // A line without the mark passes through unchanged, so prepare lines that create the object
      // and lines that use it go through the same function.
      if (const size_t t = line.find("$T"); t != std::string::npos)
        line.replace(t, 2, "$" + std::to_string(first));
      return line;
    };
    for (const std::string& line : c.prepare)
      add(numbered(line));
    at.push_back(add(numbered(c.line)));
    for (const char* snapshot_line : kSnapshot)
      add(snapshot_line);
  }

  std::vector<Json> out;
  if (raw) {
    // The host must still exit with status 0 although calls in the script end in exceptions: an
    // escaped exception is an expected answer here, not a failure of the run.
    HostRun run = RunHost(text, {"--raw", "--lang", "ru"}, PLU_MODULE);
    EXPECT_EQ(run.status, 0) << run.err;
    out = std::move(run.objects);
  } else {
    out = RunModule(text);
  }
  constexpr size_t kShots = std::size(kSnapshot);
  // Checked before any indexing: if the host died early, the vector is shorter than the script and
  // the accesses below would run past its end.
  ASSERT_GE(out.size(), kSetupBlocks + kShots) << "the module stopped during set-up";
  // Fatal, because without both devices and the current number the refusals would be answered for
  // other reasons than the ones under test.
  for (int b = 0; b < kSetupBlocks; ++b)
    ASSERT_TRUE(out[b]["ok"].boolean()) << out[b].dump();
  // Blocks 4 to 7, at indexes 3 to 6: the state after set-up and before the first case.
  const std::string before = Snapshot(std::span(out).subspan(kSetupBlocks, kShots));
  for (size_t i = 0; i < cases.size(); ++i) {
    const BadCall& c = cases[i];
    // Some lines carry arguments of hundreds of thousands of characters, so the trace shows just
    // the first 120 bytes.
    SCOPED_TRACE(c.line.substr(0, 120));
    const size_t block = at[i] - 1;
    // The case and its four snapshot blocks must all be there. With the case at index 9, the
    // output needs at least 14 blocks. A shorter output means the host ended in or right after
    // this case, and the trace names it. The remaining cases are then skipped.
    ASSERT_LE(block + 1 + kShots, out.size()) << "the module stopped here";
    // The prepare blocks stand directly before the case. They must succeed, or the case would be
    // refused for a bad reference and not for the table it is meant to pass.
    for (size_t p = block - c.prepare.size(); p < block; ++p)
      EXPECT_TRUE(out[p]["ok"].boolean()) << out[p].dump();
    ExpectRefused(out[block], c, raw);
    // Compared with the state before the first case, not with the previous snapshot, so a lasting
    // change is reported from the case that made it onwards. The first failing trace is the one to
    // look at.
    EXPECT_EQ(Snapshot(std::span(out).subspan(block + 1, kShots)), before);
  }
  // Catches lines that printed more or fewer blocks than one, and output after the last snapshot.
  EXPECT_EQ(out.size(), static_cast<size_t>(blocks));
}

const char kWrongType[] = "Неверный тип параметра";
// Goes with code 3, both for a device that is not in the list and for sending text to the current
// device while it is switched off.
const char kNoDevice[] = "Устройство не обнаружено";
const char kNotGuid[] = "Значение не является идентификатором объекта.";
// The general text for codes without one of their own in these cases: -1 from a cancelled dialog,
// and 20028 and 21004 from the receipt and cash calls.
const char kUndefined[] = "Неопределенная ошибка";
const char kTypesDiffer[] = "Несоответствие типов параметров";
const char kNoTemplateFile[] = "Файл шаблона не найден";
// Answer to 1e300 or -1e300 where an integer is wanted: the type converts, but the value is far
// outside the integer range.
const char kOverflow[] = "Overflow while converting variant of type (Double) into type (Integer)";
const char kTextToInteger[] = "Could not convert variant of type (OleStr) into type (Integer)";
// Expected when a parameter table has too few columns: the case using it passes a table of one row
// and one column, which holds the name and nothing after it.
const char kOutOfBounds[] = "Номер элемента массива за пределами границ.";

// Wraps one device element in the given number of outer elements. The result is well formed, so
// only its depth can be the reason for a refusal: the test passes 100000 levels against the
// parser's limit of 256.
std::string Nested(int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i)
    xml += "<a>";
  xml += "<Устройство/>";
  for (int i = 0; i < depth; ++i)
    xml += "</a>";
  return xml;
}

// A receipt table row typed wrongly for the parameter table: a writable number row holding text.
const std::vector<std::string> kTextInNumberRow{
    "call СоздатьПараметры i:1 i:7",
    "invoke $T SetRowValues i:0 s:ДлинаСтроки s:Длина s:d s:Число s:abc i:0 s:"};

// Covers the calls that manage devices, their settings and parameter tables. All cases run in one
// host process, one after another, so a refusal that damaged the module would also show in the
// cases that follow it.
TEST(ModuleBadInput, FrameworkMethods) {
  // The entity points to a local file and is used inside an attribute. The device must be refused
  // as a whole; the snapshot shows that no device was added with the file's content as its name.
  const std::string external_entity =
      "<!DOCTYPE\\sx\\s[<!ENTITY\\se\\sSYSTEM\\s\"file:///etc/hostname\">]>"
      "<Устройство\\sНаименование=\"&e;\"/>";
  // Builds entities that grow tenfold per level: "a" is 10 characters, "b" is ten references to
  // "a", and so on up to "f", which would expand to 1,000,000 characters. The document itself
  // stays short, so the refusal has to come from the expansion and not from the input's size.
  std::string entities = "<!DOCTYPE\\sx\\s[<!ENTITY\\sa\\s\"aaaaaaaaaa\">";
  for (char e = 'b'; e <= 'f'; ++e) {
    entities += "<!ENTITY\\s" + std::string(1, e) + "\\s\"";
    // Refers to the entity one letter earlier, which is already declared. The chain therefore ends
    // at "a" and contains no real cycle, although the parser's message speaks of a loop.
    for (int i = 0; i < 10; ++i)
      entities += "&" + std::string(1, e - 1) + ";";
    entities += "\">";
  }
  // The single use of "f" in the attribute is what sets off the expansion; the declarations alone
  // would not.
  entities += "]><Устройство\\sНаименование=\"&f;\"/>";
  const BadCall cases[] = {
      {"call ОписаниеОшибки s:7", 4, kWrongType},
      {"call ОписаниеОшибки d:1e300", 20000, kOverflow},
      Count("ОписаниеОшибки", "", 0, 1),
      {"call НастроитьУстройства i:5", 4, kWrongType},
      {"call НастроитьУстройства s:<EquList><Устройство", 20000,
       "Couldn't find end of Start Tag Устройство line 1"},
      {"call НастроитьУстройства s:", 20000, "Document is empty"},
      {"call НастроитьУстройства s:<EquList><Устройство\\sКод=\"xyz\"/></EquList>", 20000,
       kNotGuid},
      {"call НастроитьУстройства s:" + Nested(100000), 20000,
       "Excessive depth in document: 256 use XML_PARSE_HUGE option"},
      Count("НастроитьУстройства", "s:<EquList/> s:<EquList/>", 2, 1),
      {"call УдалитьУстройство i:0", 3, kNoDevice},
      {"call УдалитьУстройство i:3", 3, kNoDevice},
      {"call УдалитьУстройство i:-2147483648", 3, kNoDevice},
      {"call УдалитьУстройство d:1.5", 3, kNoDevice},
      {"call УдалитьУстройство s:1", 3, kNoDevice},
      Count("УдалитьУстройство", "i:1 i:2", 2, 1),
      // No display: the dialog answers as cancelled and the new device goes again.
      {"call ДобавитьУстройствоРасш s:<Устройство/>", -1, kUndefined},
      {"call ДобавитьУстройствоРасш s:<Устройство", 20000,
       "Couldn't find end of Start Tag Устройство line 1"},
      {"call ДобавитьУстройство s:<Устройство", 20000,
       "Couldn't find end of Start Tag Устройство line 1"},
      {"call ДобавитьУстройство s:<Устройство\\sКод=\"xyz\"/>", 20000, kNotGuid},
      {"call ДобавитьУстройство s:<Устройство\\sКодМодели=\"{1234}\"/>", 20000, kNotGuid},
      {"call ДобавитьУстройство s:" + external_entity, 20000,
       "Attribute references external entity 'e'"},
      {"call ДобавитьУстройство s:" + entities, 20000, "Detected an entity reference loop"},
      Count("ДобавитьУстройство", "", 0, 1),
      {"call ИзменитьУстройствоРасш s:xyz s:<EquList/>", 20000, kNotGuid},
      {"call ИзменитьУстройствоРасш s:{00000000-0000-0000-0000-000000000009} s:<EquList/>", -1,
       kUndefined},
      {"call ИзменитьУстройствоРасш s:xyz s:<EquList", 20000,
       "Couldn't find end of Start Tag EquList line 1"},
      Count("ИзменитьУстройствоРасш", "s:", 1, 2),
      Count("СохранитьНастройки", "i:1", 1, 0),
      Count("ИнформацияОПлагине", "i:1", 1, 13),
      {"call ПолучитьНастройкиXML d:1.5 ref:empty", 4, kWrongType},
      {"call ПолучитьНастройкиXML json:[1] ref:empty", 4, kWrongType},
      {"call ПолучитьНастройкиXML s:{00000000-0000-0000-0000-000000000009} ref:empty", 3,
       kNoDevice},
      {"call ПолучитьНастройкиXML s: ref:empty", 3, kNoDevice},
      Count("ПолучитьНастройкиXML", "i:0", 1, 2),
      Count("Включить", "", 0, 1),
      Count("Выключить", "i:1 i:2", 2, 1),
      Count("ПолучитьСвойства", "", 0, 1),
      {"call УстановитьСвойства i:5", 20000, "Variant does not reference an automation object"},
      {"call УстановитьСвойства s:abc", 20000, "Variant does not reference an automation object"},
      {"call УстановитьСвойства $T", 20029, "Неверный тип свойства [Длина]", kTextInNumberRow},
      {"call УстановитьСвойства $T",
       20000,
       kOutOfBounds,
       {"call СоздатьПараметры i:1 i:1", "invoke $T SetValue i:0 i:0 s:ДлинаСтроки"}},
      {"call УстановитьСвойства $T",
       20000,
       "Could not convert variant of type (Null) into type (String)",
       {"call СоздатьПараметры i:1 i:7",
        "invoke $T SetRowValues i:0 s:ДлинаСтроки null null null null null null"}},
      Count("УстановитьСвойства", "", 0, 1),
      {"call СоздатьПараметры i:100000 i:100000", 20000,
       "Слишком большой размер таблицы. Rows:100000 Cols:100000"},
      {"call СоздатьПараметры i:2147483647 i:2", 20000,
       "Слишком большой размер таблицы. Rows:2147483647 Cols:2"},
      Count("СоздатьПараметры", "i:1", 1, 2),
      {"call Гудок d:440.5 i:200", 4, kWrongType},
      {"call Гудок s:440 i:200", 4, kWrongType},
      {"call Гудок i:440 json:[200]", 4, kWrongType},
      Count("Гудок", "i:440", 1, 2),
      Count("ЗагрузитьНастройки", "i:1", 1, 0),
      Count("ОтобразитьСтраницуСвойств", "", 0, 1),
  };
  ExpectAllRefused(cases);
}

// Properties are tried under both their Russian and English names. Besides wrong values this
// covers writing read-only properties, calling a property as a method, and request kind 3, which
// is one past the last valid index when the count is 3.
TEST(ModuleBadInput, FrameworkProperties) {
  // Completed per case with the target type. The suffix is made a std::string there because two
  // character pointers can't be added.
  const char* const to_array = "Could not convert variant of type (Array Variant) into type ";
  const BadCall cases[] = {
      {"set ДоступностьСтраницыСвойств s:abc", 20000, kTextToInteger},
      {"set PropertyPageEnabled d:1e300", 20000, kOverflow},
      {"set НомерУстройства s:abc", 20000, kTextToInteger},
      {"set DeviceNumber d:-1e300", 20000, kOverflow},
      {"set НомерУстройства json:[1]", 20000, to_array + std::string("(Integer)")},
      {"kind 3 НомерУстройства", 20000, "Неверный индекс (Get) Index=3 Count=3"},
      {"call НомерУстройства i:1", 20036, "Метод/Свойство [НомерУстройства] не обнаружено"},
      {"set ИмяУстройства null", 20000,
       "Could not convert variant of type (Null) into type (String)"},
      {"set DeviceName json:[1,2]", 20000, to_array + std::string("(String)")},
      {"set КоличествоУстройств i:5", 20000,
       "Свойство [КоличествоУстройств] доступно только для чтения"},
      {"set DevicesQuantity i:0", 20000, "Свойство [DevicesQuantity] доступно только для чтения"},
      {"set УстройствоВключено s:abc", 20000, kTextToInteger},
      {"set DeviceIsOn json:[1]", 20000, to_array + std::string("(Integer)")},
      {"set Результат i:0", 20000, "Свойство [Результат] доступно только для чтения"},
      {"call Result", 20036, "Метод/Свойство [Result] не обнаружено"},
      {"set Релиз i:1", 20000, "Свойство [Релиз] доступно только для чтения"},
      {"set Release s:1.0", 20000, "Свойство [Release] доступно только для чтения"},
  };
  ExpectAllRefused(cases);
}

TEST(ModuleBadInput, FiscalPrinterMethods) {
  const char* const bad_variant = "Invalid variant operation";
  // A case for an English-named method: code 1004 is expected in the output argument while the
  // call itself answers 0 and returns False. A wrong argument count on these methods is different:
  // it is reported as an ordinary error, so those cases use Count.
  auto english = [](std::string line) {
    return BadCall{"call " + std::move(line), 1004, kTypesDiffer, {}, true};
  };
  const BadCall cases[] = {
      Count("НачатьСмену", "", 0, 1),
      {"call ПробитьЧек i:1", 20000, bad_variant},
      {"call ПробитьЧек s:abc", 20000, bad_variant},
      // Two columns are no receipt: 20028, reported with the device's text for it.
      {"call ПробитьЧек $T", 20028, kUndefined, {"call СоздатьПараметры i:1 i:2"}},
      Count("ПробитьЧек", "i:1 i:2", 2, 1),
      {"call Инкассировать s:abc", 20000, bad_variant},
      {"call Инкассировать $T",
       21004,
       kUndefined,
       {"call СоздатьПараметры i:1 i:2", "invoke $T SetRowValues i:0 s:x i:1"}},
      Count("Инкассировать", "", 0, 1),
      Count("Х_Отчет", "i:1 i:2", 2, 1),
      Count("Z_Отчет", "", 0, 1),
      Count("ОткрытьДенежныйЯщик", "i:1 i:2", 2, 1),
      Count("СостояниеЯщика", "", 0, 1),
      Count("СостояниеКлюча", "", 0, 1),
      Count("ПолучитьСтатус", "i:1 i:2 i:3", 3, 1),
      Count("ПоследнийДокумент", "", 0, 1),
      // A table argument that is no object fails as the late-bound call on it fails.
      {"call Напечатать i:5", 20000, bad_variant},
      {"call Напечатать s:abc", 20000, bad_variant},
      {"call Напечатать empty", 20000, bad_variant},
      {"call Напечатать json:[\"a\",\"b\",3]", 4, kWrongType},
      {"call Напечатать json:[\"a\",\"b\"]", 4, kWrongType},
      {"call Напечатать $T",
       20028,
       "Неверная структура параметра",
       {"call СоздатьПараметры i:3 i:2"}},
      Count("Напечатать", "", 0, 1),
      Count("ПолучитьСостояние", "", 0, 1),
      // The device number must be ordinal in every English-named method.
      english("OpenDay s:in ref:empty s:1"),
      english("PrintZReport s:in ref:empty d:1.5"),
      english("PrintXReport s:in ref:empty empty"),
      english("PrintReceipt json:[[1],[2],3] ref:empty i:1"),
      english("PrintReceipt s:abc ref:empty i:1"),
      english("Encash json:[\"a\",1] ref:empty i:1"),
      english("Encash json:[1,\"x\"] ref:empty i:1"),
      english("PrintText json:[1] ref:empty i:1"),
      english("PrintText s:abc ref:empty i:1"),
      english("PrintExtReport json:[1,2] ref:empty i:1"),
      english("GetLastDocInfo s:in ref:empty null"),
      english("OpenDrawer s:in ref:empty json:[1]"),
      english("GetCountersInfo s:in ref:empty s:x"),
      english("GetFPStateInfo s:in ref:empty d:2.5"),
      english("GetDateTime s:in ref:empty empty"),
      english("SetDateTime json:[\"x\"] ref:empty i:1"),
      english("PrintTemplateDocument json:[1,1] ref:empty i:1"),
      Count("PrintXReport", "i:1", 1, 3),
      Count("GetFPStateInfo", "s:in", 1, 3),
      Count("OpenDay", "i:1 i:2 i:3 i:4", 4, 3),
  };
  ExpectAllRefused(cases);
}

// The current device stays switched off throughout, so calls that would print are refused and no
// case needs a printer.
TEST(ModuleBadInput, DriverMethods) {
  // The case lines hold paths into this directory and the host reads them during the run, so it
  // has to stay in scope until ExpectAllRefused returns.
  TempDir dir;
  // A file that exists but is cut off inside a tag. It must get the same code 10 and text as a
  // missing file or a directory.
  dir.write("broken.xml", "<Template><Section");
  const std::string huge(200000, 'x');
  // Loads a good template as the prepare step of the last three cases. The data [[1,2],[3]]
  // answers 6 earlier in the table, before any load has succeeded, and 20000 after this load, so
  // the case expecting 6 has to stay ahead of those that load.
  const std::string load_example =
      "call ЗагрузитьШаблон s:" PLU_SOURCE_DIR "/examples/receipt-template.xml ref:empty";
  const BadCall cases[] = {
      {"call ВыбратьУстройство i:99", 3, kNoDevice},
      {"call ВыбратьУстройство i:0", 3, kNoDevice},
      {"call ВыбратьУстройство s:Нет", 3, kNoDevice},
      {"call ВыбратьУстройство d:1.5", 3, kNoDevice},
      {"call ВыбратьУстройство json:[1]", 3, kNoDevice},
      Count("ВыбратьУстройство", "", 0, 1),
      {"call ПередатьВУстройство json:[1]", 4, kWrongType},
      // Switched off: refused before anything is printed, however long the text.
      {"call ПередатьВУстройство s:" + huge, 3, kNoDevice},
      Count("ПередатьВУстройство", "", 0, 1),
      {"call ПередатьВУстройствоРасш s:x s:y", 4, kWrongType},
      {"call ПередатьВУстройствоРасш s:x d:1e300", 4, kWrongType},
      {"call ПередатьВУстройствоРасш i:1 i:1", 4, kWrongType},
      {"call Печать i:5", 4, kWrongType},
      {"call Печать s:" + huge, 3, kNoDevice},
      Count("Печать", "s:a s:b", 2, 1),
      Count("НачатьПечать", "i:1", 1, 0),
      Count("ВыполнитьПечать", "i:1", 1, 0),
      Count("ОтменитьПечать", "i:1 i:2", 2, 0),
      Count("ShowSettingsDlg", "i:1", 1, 0),
      {"call ЗагрузитьШаблон s:" + dir.file("broken.xml") + " ref:empty", 10, kNoTemplateFile},
      {"call ЗагрузитьШаблон s:" + dir.path() + " ref:empty", 10, kNoTemplateFile},
      {"call ЗагрузитьШаблон s:" + dir.file("missing.xml") + " ref:empty", 10, kNoTemplateFile},
      {"call ЗагрузитьШаблон s:/" + std::string(5000, 'a') + ".xml ref:empty", 10, kNoTemplateFile},
      {"call ЗагрузитьШаблон s:<Template ref:empty", 10, kNoTemplateFile},
      {"call ЗагрузитьШаблон json:[1] ref:empty", 4, kWrongType},
      Count("ЗагрузитьШаблон", "s:x", 1, 2),
      {"call ПечатьДокументаПоШаблону s:abc", 4, kWrongType},
      {"call ПечатьДокументаПоШаблону json:[[1,2],[3]]", 6, "Шаблон не найден"},
      Count("ПечатьДокументаПоШаблону", "", 0, 1),
      // With a template: data of the wrong shape fails in the layout and prints nothing.
      {"call ПечатьДокументаПоШаблону json:[]",
       20000,
       "Variant or safe array index out of bounds",
       {load_example}},
      {"call ПечатьДокументаПоШаблону json:[1]", 20000, "Invalid argument", {load_example}},
      {"call ПечатьДокументаПоШаблону json:[[1,2],[3]]",
       20000,
       "Variant or safe array index out of bounds",
       {load_example}},
  };
  ExpectAllRefused(cases);
}

// The raw entry lets the same refusals escape as exceptions, and the module goes on.
TEST(ModuleBadInput, RawEntryRaisesTheSameCodes) {
  // A sample from the tables above: wrong type, wrong count, bad identifier, read-only property,
  // prepared table and missing file. Codes and texts are the same as there; only the place they
  // are read from differs.
  const BadCall cases[] = {
      {"call ОписаниеОшибки s:7", 4, kWrongType},
      Count("УдалитьУстройство", "i:1 i:2", 2, 1),
      {"call ДобавитьУстройство s:<Устройство\\sКод=\"xyz\"/>", 20000, kNotGuid},
      {"set КоличествоУстройств i:5", 20000,
       "Свойство [КоличествоУстройств] доступно только для чтения"},
      {"call УстановитьСвойства $T", 20029, "Неверный тип свойства [Длина]", kTextInNumberRow},
      {"call ПередатьВУстройствоРасш s:x s:y", 4, kWrongType},
      {"call ЗагрузитьШаблон s:/nowhere/receipt.xml ref:empty", 10, kNoTemplateFile},
  };
  // The snapshot calls also go through the raw entry and must succeed after each escaped
  // exception, which shows that the state survives it.
  ExpectAllRefused(cases, true);
}

} // namespace
} // namespace plu::test
