// The test module driven end to end through plu-host scripts: the call dispatcher's checks, the
// reserved commands, the framework methods and properties, tasks, threads and the output form.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "loader/plu_host/script.h"
#include "plu_host_run.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

using loader::Json;

// These codes go into the devices' XML, and the tests use them again to name a device in a task
// line or to look for it in the settings. In the script text "\s" stands for a space, since a
// plain space would end the argument.
constexpr char kDevice1[] = "{11111111-2222-3333-4444-555555555555}";
constexpr char kDevice2[] = "{11111111-2222-3333-4444-666666666666}";
// Two devices with known GlobalIds, "Первый" and "Второй"; no device is current yet.
const std::string kTwoDevices = std::string("call ДобавитьУстройство s:<Устройство\\sКод=\"") +
                                kDevice1 + "\"\\sНаименование=\"Первый\"/>\n" +
                                "call ДобавитьУстройство s:<Устройство\\sКод=\"" + kDevice2 +
                                "\"\\sНаименование=\"Второй\"/>\n";

// Status 0 is expected even of scripts whose calls are refused: a refusal is reported in its
// object, not in the exit status. The status check does not stop the test, so callers assert the
// number of objects before they index them.
HostRun RunScript(std::string_view script, std::vector<std::string> options = {"--lang", "en"}) {
  HostRun run = RunHost(script, std::move(options));
  EXPECT_EQ(run.status, 0) << run.err;
  return run;
}

// For the objects of call blocks, which carry flag, code and source; an invoke reports "hresult"
// instead and would not pass. The source is the name the block reports, which in a chain can
// differ from the name that failed.
void ExpectFailure(const Json& block, int code, std::string_view source,
                   std::string_view description) {
  EXPECT_FALSE(block["ok"].boolean()) << block.dump();
  EXPECT_EQ(block["flag"].integer(), 1) << block.dump();
  EXPECT_EQ(block["code"].integer(), code) << block.dump();
  EXPECT_EQ(block["source"].string(), source);
  EXPECT_EQ(block["description"].string(), description);
}

// Both fields are checked because they are independent: a block can answer false while its flag
// stays 0, as the tests of call kinds and reserved commands show.
void ExpectSuccess(const Json& block) {
  EXPECT_TRUE(block["ok"].boolean()) << block.dump();
  EXPECT_EQ(block["flag"].integer(), 0) << block.dump();
}

TEST(PluHostOutput, EveryObjectHasItsFieldsInOrder) {
  // "$2" is the table printed as the second object, so the invoke has something to work on, and
  // the four lines give the three different object layouts.
  HostRun run = RunScript("call ОписаниеОшибки i:1003\n"
                          "call СоздатьПараметры i:1 i:1\n"
                          "invoke $2 RowCount\n"
                          "info\n");
  ASSERT_EQ(run.objects.size(), 4u);
  // Collects the names as the parsed object yields them, so the comparisons below judge the order
  // as well as the set of fields.
  auto keys = [](const Json& o) {
    std::vector<std::string> out;
    for (const auto& [k, v] : o.object())
      out.push_back(k);
    return out;
  };
  const std::vector<std::string> block_keys{"n",      "line",        "ok",     "flag", "code",
                                            "source", "description", "result", "args"};
  EXPECT_EQ(keys(run.objects[0]), block_keys);
  // An invoke has one "hresult" where a call block has flag, code and source.
  EXPECT_EQ(keys(run.objects[2]), (std::vector<std::string>{"n", "line", "ok", "hresult",
                                                            "description", "result", "args"}));
  EXPECT_EQ(keys(run.objects[3]), (std::vector<std::string>{"n", "line", "info"}));
  for (size_t i = 0; i < run.objects.size(); ++i)
    EXPECT_EQ(run.objects[i]["n"].integer(), i + 1);
  EXPECT_EQ(run.objects[0]["result"].dump(),
            R"({"type":"BSTR","value":"Команда не поддерживаеся устройством"})");
  EXPECT_EQ(run.objects[0]["args"].dump(), R"([{"type":"I4","value":1003}])");
  // The status is printed as text with eight hex digits, not as a number.
  EXPECT_EQ(run.objects[2]["hresult"].string(), "0x00000000");
  EXPECT_EQ(run.objects[2]["result"].dump(), R"({"type":"I4","value":1})");

  const Json& info = run.objects[3]["info"];
  EXPECT_EQ(info["GetDriverCode"].integer(), 3);
  EXPECT_EQ(info["GetFrameworkCode"].integer(), 1);
  // The version's last part, 4, is also what GetBuild gives on the next line.
  EXPECT_EQ(info["GetVersionText"].string(), "1.2.3.4");
  EXPECT_EQ(info["GetBuild"].integer(), 4);
  EXPECT_NE(info["GetFileName"].string().find("plu_test_module.plu"), std::string::npos);
  ASSERT_EQ(info["GetModel"].array().size(), 1u);
  EXPECT_EQ(info["GetModel"][0]["GetIdentif"].string(), "TestPrinter");
  EXPECT_TRUE(info["GetMethodNames"].boolean());
}

TEST(PluHostOutput, EachObjectNamesTheScriptLineThatMadeIt) {
  HostRun run = RunScript("# comments and blank lines count as lines\n"
                          "call ОписаниеОшибки i:1003\n"
                          "\n"
                          "chain\n"
                          "call ОписаниеОшибки i:1003\n"
                          "get КоличествоУстройств\n"
                          "end\n"
                          "info\n"
                          "call СоздатьПараметры i:1 i:1\n"
                          "thread invoke $5 RowCount\n");
  std::vector<int64_t> lines;
  for (const Json& o : run.objects)
    lines.push_back(o["line"].integer());
  EXPECT_EQ(lines, (std::vector<int64_t>{2, 5, 6, 8, 9, 10}));
  EXPECT_EQ(run.at(10)["result"].dump(), R"({"type":"I4","value":1})");
}

// The first word of each line of one part of --help ("Commands:", "Options:").
std::vector<std::string> HelpList(const std::string& help, std::string_view heading) {
  // The heading has to be a whole line, and the list runs up to the first empty line or the end of
  // the text. A heading that is not found gives an empty list, not a failure, so two missing lists
  // would compare equal.
  std::istringstream in(help);
  std::vector<std::string> names;
  bool listing = false;
  for (std::string line; std::getline(in, line);) {
    if (line == heading) {
      listing = true;
    } else if (listing && line.empty()) {
      break;
    } else if (listing) {
      // Reading with >> skips the indent, so "  info  TEXT" gives "info".
      std::istringstream words(line);
      names.emplace_back();
      words >> names.back();
    }
  }
  return names;
}

std::vector<std::string> HelpCommands(const std::string& help) {
  return HelpList(help, "Commands:");
}

// The first word of each tag of one section of the manual page (".SH COMMANDS"), its roff
// escapes undone.
std::vector<std::string> ManList(const std::string& page, std::string_view section) {
  // Two flags drive the scan: `listing` is on inside the wanted section, and `tag` is on for the
  // one line after a ".TP", which holds the entry's name. The text below that line is passed over
  // until the next ".TP".
  std::istringstream in(page);
  std::vector<std::string> names;
  bool listing = false, tag = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH ")) {
      // The name follows the four characters of ".SH " and must match exactly, and the next
      // section's heading turns the listing off again.
      listing = line.substr(4) == section;
    } else if (listing && line == ".TP") {
      tag = true;
    } else if (listing && tag) {
      tag = false;
      // The cut at the first space comes before the font escapes are taken off. A tag
      // "\fB\-\-lang\fR ru" becomes "\fB\-\-lang\fR", then "\-\-lang", and the loop below makes it
      // "--lang".
      std::string word = line.substr(0, line.find(' '));
      if (word.starts_with("\\fB")) word.erase(0, 3);
      if (word.ends_with("\\fR")) word.resize(word.size() - 3);
      std::string plain;
      for (size_t i = 0; i < word.size(); ++i) {
        // Drops the backslash of "\-" and keeps the hyphen, which the next round adds; other
        // backslashes stay in the name.
        if (word[i] == '\\' && i + 1 < word.size() && word[i + 1] == '-') continue;
        plain += word[i];
      }
      names.push_back(plain);
    }
  }
  return names;
}

TEST(PluHostHelp, ListsExactlyTheCommandsTheParserTakes) {
  // The second argument turns JSON parsing off, as the help is plain text and each of its lines
  // would otherwise count as a failure.
  HostRun help = RunHostCommand({"--help"}, false);
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_TRUE(help.out.starts_with("usage: plu-host ")) << help.out;
  std::vector<std::string> table;
  for (const loader::ScriptCommand& c : loader::scriptCommands())
    table.emplace_back(c.name);
  // Compares whole lists, so a command that is left out, added or in another place shows up.
  EXPECT_EQ(HelpCommands(help.out), table);
  for (const char* word :
       {"i:N", "i2:N", "d:X", "cy:X", "b:1", "s:TEXT", "file:PATH", "json:VALUE", "ref:VALUE",
        "empty", "null", "$N.K", "Output:", "\"line\":3", "\"ref\":", "Exit status:"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  // The table is the parser's: each of its commands, alone on a line, is known to it.
  for (const std::string& name : table) {
    // Alone on its line a command may still be refused for its missing arguments, so the exit
    // status is not judged; what matters is that the refusal is not about the name.
    HostRun run = RunHost(name + "\n");
    EXPECT_EQ(run.err.find("unknown command"), std::string::npos) << name << ": " << run.err;
  }
  // The counterpart of the loop above: it proves that an unknown word does bring up the message
  // whose absence was checked there.
  HostRun unknown = RunHost("bogus\n");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("line 1: unknown command \"bogus\""), std::string::npos)
      << unknown.err;
}

TEST(PluHostHelp, ManualPageListsWhatHelpLists) {
  std::ifstream in(PLU_HOST_MAN_PAGE);
  ASSERT_TRUE(in) << PLU_HOST_MAN_PAGE;
  // Reads the page whole, because the checks below search it both as one text and line by line.
  const std::string page{std::istreambuf_iterator<char>(in), {}};
  HostRun help = RunHostCommand({"--help"}, false);
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_TRUE(page.starts_with(".TH PLU-HOST 1 ")) << page.substr(0, 80);
  EXPECT_EQ(ManList(page, "COMMANDS"), HelpCommands(help.out));
  EXPECT_EQ(ManList(page, "OPTIONS"), HelpList(help.out, "Options:"));
  // The comparisons above would also hold for two empty lists; tying the count to the parser's
  // table rules that out.
  EXPECT_EQ(ManList(page, "COMMANDS").size(), loader::scriptCommands().size());
  // The help's other parts are sections of the page too; no text line is taken as a request.
  for (const char* section : {"\n.SH VALUES\n", "\n.SH OUTPUT\n", "\n.SH EXIT STATUS\n",
                              "\n.SH ENVIRONMENT\n", "\n.SH EXAMPLES\n", "\n.SH SEE ALSO\n"})
    EXPECT_NE(page.find(section), std::string::npos) << section;
  // The list keeps the first word of a tag with its comma, hence "LC_ALL," and "QT_QPA_PLATFORM,".
  // The names that follow on those lines are looked for in the page text below.
  const std::vector<std::string> variables = ManList(page, "ENVIRONMENT");
  EXPECT_EQ(variables, (std::vector<std::string>{"LC_ALL,", "CUPS_SERVER", "PLU_DEVICES",
                                                 "QT_QPA_PLATFORM,"}));
  for (const char* named : {"LC_MESSAGES, LANG", "DISPLAY", "\\fBlpstat\\fR(1)", "\\fBlp\\fR(1)"})
    EXPECT_NE(page.find(named), std::string::npos) << named;
  // The options' table is shared with --help, whose words about itself would be wrong here.
  EXPECT_EQ(page.find("this text"), std::string::npos);
  // roff takes a line that begins with a dot or an apostrophe as a request, so a sentence that
  // happened to start that way would vanish from the formatted page. Such lines must be among the
  // few requests the page uses.
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(".") && !line.starts_with("'")) continue;
    EXPECT_TRUE(line == ".TP" || line == ".nf" || line == ".fi" || line.starts_with(".SH ") ||
                line.starts_with(".TH "))
        << line;
  }
}

TEST(PluHostHelp, VersionAndUnknownOptions) {
  HostRun version = RunHostCommand({"--version"}, false);
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("plu-host ")) << version.out;
  // Asks for a digit somewhere in the output and not for a certain version, so a new release does
  // not break the test.
  EXPECT_NE(version.out.find_first_of("0123456789"), std::string::npos) << version.out;
  HostRun help = RunHostCommand({"--help"}, false);
  HostRun short_help = RunHostCommand({"-h"}, false);
  EXPECT_EQ(short_help.status, 0) << short_help.err;
  EXPECT_EQ(short_help.out, help.out);

  // `why` is the message without its "plu-host: " prefix. The search below includes the prefix and
  // the line's end, so a longer message that merely contains these words does not pass.
  struct Case {
    std::vector<std::string> args;
    const char* why;
  } const cases[] = {
      {{"--bogus", PLU_TEST_MODULE}, "unknown option --bogus"},
      {{"-x", PLU_TEST_MODULE}, "unknown option -x"},
      {{PLU_TEST_MODULE, "--lang"}, "--lang needs a value"},
      {{"--lang=de", PLU_TEST_MODULE}, "--lang needs ru or en"},
      {{"--raw=1", PLU_TEST_MODULE}, "--raw=1: takes no value"},
      {{PLU_TEST_MODULE, "a", "b"}, "too many arguments"},
      {{"--raw"}, "no module given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    HostRun refused = RunHostCommand(c.args, false);
    // Wrong usage gives status 2 and prints the usage line after the reason or before it; the
    // order is not judged.
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find(std::string("plu-host: ") + c.why + "\n"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("usage: plu-host [--lang ru|en] [--raw] MODULE [SCRIPT]"),
              std::string::npos)
        << refused.err;
  }
}

// Options as getopt_long takes them: "--lang=ru" as well as "--lang ru", options after the
// module, and "--" before a module whose name begins with "-".
TEST(PluHostOptions, LongFormsAndTheEndOfOptions) {
  // The link gives the module a name that begins with "-". It has to be passed as a bare name for
  // that to matter, so the command runs inside this folder, which is also where "script.txt" is
  // found.
  TempDir dir;
  dir.link("-test.plu", PLU_TEST_MODULE);
  dir.write("script.txt", "call Нечто i:1\n");
  // The script calls a name the module does not have, and the language of the refusal shows
  // whether --lang was taken.
  struct Case {
    std::vector<std::string> args;
    const char* text;
  } const cases[] = {
      {{"--lang=ru", PLU_TEST_MODULE, "script.txt"}, "Метод/Свойство [Нечто] не обнаружено"},
      {{PLU_TEST_MODULE, "--lang", "en", "script.txt"},
       "Method/property [Нечто] it is not revealed"},
      {{"--lang=en", "--", "-test.plu", "script.txt"},
       "Method/property [Нечто] it is not revealed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    HostRun run = RunHostCommand(c.args, true, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.objects.size(), 1u) << run.out;
    ExpectFailure(run.objects[0], 20036, "Нечто", c.text);
  }
}

// The code and the source are the same in both languages; the description alone follows --lang.
TEST(PluHostDispatch, UnknownNameInBothLanguages) {
  struct Case {
    const char* lang;
    const char* text;
  } const cases[] = {{"ru", "Метод/Свойство [Нечто] не обнаружено"},
                     {"en", "Method/property [Нечто] it is not revealed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    HostRun run = RunScript("call Нечто i:1\n", {"--lang", c.lang});
    ASSERT_EQ(run.objects.size(), 1u);
    ExpectFailure(run.at(1), 20036, "Нечто", c.text);
  }
}

// RunScript asks for English, yet the first four descriptions are expected in Russian: of the
// texts here, the one for an unknown name is the one that follows --lang. The last case calls a
// property as if it were a method and is answered like an unknown name, while setting a read-only
// property gets a refusal of its own with code 20000.
TEST(PluHostDispatch, RefusedBlocks) {
  struct Case {
    const char* line;
    int code;
    const char* source;
    const char* description;
  } const cases[] = {
      {"cmd __free", 20000, "__free", "Недостаточно параметров при вызове метода"},
      {"call s:", 20000, "", "Не указано имя метода"},
      {"call ОписаниеОшибки i:1 i:2", 20000, "ОписаниеОшибки",
       "Неверное количество переданных параметров\r\nФункция [ОписаниеОшибки]\r\nПередано: "
       "2\r\nНеобходимо: 1"},
      {"set DevicesQuantity i:1", 20000, "DevicesQuantity",
       "Свойство [DevicesQuantity] доступно только для чтения"},
      {"call КоличествоУстройств", 20036, "КоличествоУстройств",
       "Method/property [КоличествоУстройств] it is not revealed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    HostRun run = RunScript(std::string(c.line) + "\n");
    ASSERT_EQ(run.objects.size(), 1u);
    ExpectFailure(run.at(1), c.code, c.source, c.description);
  }
}

TEST(PluHostDispatch, ChainRecordsTheErrorInItsFirstBlock) {
  HostRun run = RunScript("chain\n"
                          "call ОписаниеОшибки i:1003\n"
                          "call Нечто\n"
                          "call ОписаниеОшибки i:1003\n"
                          "end\n");
  ASSERT_EQ(run.objects.size(), 3u);
  ExpectFailure(run.at(2), 20036, "ОписаниеОшибки", "Method/property [Нечто] it is not revealed");
  // The first block ran; the failing block and the one after it hold no result.
  EXPECT_EQ(TextOf(run.at(2)["result"]), "Команда не поддерживаеся устройством");
  EXPECT_EQ(run.at(3)["flag"].integer(), 0);
  EXPECT_EQ(run.at(4)["result"].dump(), R"({"type":"EMPTY"})");
}

TEST(PluHostDispatch, CallKindsOtherThanOneToThreeDoNothing) {
  // The kinds are tried on their own and inside a chain. The last line's kind is text that is no
  // number, which leads to an error and not to silence.
  HostRun run = RunScript("kind 0 ОписаниеОшибки i:1003\n"
                          "kind 4 ОписаниеОшибки i:1003\n"
                          "chain\n"
                          "call ОписаниеОшибки i:1003\n"
                          "kind 0 ОписаниеОшибки i:1003\n"
                          "end\n"
                          "kind s:один ОписаниеОшибки i:1003\n");
  ASSERT_EQ(run.objects.size(), 5u);
  for (int line : {1, 2, 5}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(run.at(line)["ok"].boolean());
    EXPECT_EQ(run.at(line)["flag"].integer(), 0);
    EXPECT_EQ(run.at(line)["result"].dump(), R"({"type":"EMPTY"})");
  }
  // The first block of the chain ran; the kind-0 block after it made the answer false.
  EXPECT_EQ(TextOf(run.at(4)["result"]), "Команда не поддерживаеся устройством");
  // A kind that is no number is a conversion failure of the run-time.
  EXPECT_EQ(run.at(7)["code"].integer(), 20000);
}

TEST(PluHostDispatch, ReservedCommandsAreCaseSensitive) {
  HostRun run = RunScript(kTwoDevices + "cmd __Load\n"
                                        "cmd __@@SwitchOff\n"
                                        "cmd __load\n"
                                        "cmd __FRee\n"
                                        "get КоличествоУстройств\n");
  ASSERT_EQ(run.objects.size(), 7u);
  for (int line : {3, 4, 6}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(run.at(line)["ok"].boolean());
    EXPECT_EQ(run.at(line)["flag"].integer(), 0);
  }
  ExpectFailure(run.at(5), 20000, "__load", "Недостаточно параметров при вызове метода");
  // "__FRee" destroyed every device.
  EXPECT_EQ(run.at(7)["result"].dump(), R"({"type":"I4","value":0})");
}

TEST(PluHostDispatch, EventSupportAnswersTheNameChecksAndLocksSwitching) {
  HostRun run = RunScript(kTwoDevices + "set НомерУстройства i:1\n"
                                        "set УстройствоВключено i:1\n"
                                        "chain\n"
                                        "cmd __@@EventSupport\n"
                                        "call ОписаниеОшибки i:1003\n"
                                        "end\n"
                                        "set УстройствоВключено i:0\n"
                                        "invoke $5 IsSwitchOnName s:SWITCHON\n"
                                        "invoke $5 IsBaseMethodName s:Нечто\n"
                                        "call ДобавитьУстройство s:<Устройство/>\n"
                                        "set НомерУстройства i:3\n"
                                        "call ПолучитьСвойства empty\n");
  ASSERT_EQ(run.objects.size(), 12u);
  ExpectSuccess(run.at(4));
  const Json& command = run.at(6);
  // The command answers false and fills the description although it did its work, so its result is
  // what tells success.
  EXPECT_FALSE(command["ok"].boolean());
  EXPECT_EQ(command["description"].string(), "Очищено Clear");
  EXPECT_EQ(command["result"].dump(), R"({"type":"UNKNOWN","interface":"IMethodNames"})");
  // The module freed the block chained after the command.
  EXPECT_TRUE(run.at(7)["freed"].boolean());
  ExpectFailure(run.at(9), 20000, "УстройствоВключено",
                "Свойство [УстройствоВключено] доступно только для чтения");
  EXPECT_EQ(run.at(10)["result"].dump(), R"({"type":"BOOL","value":true})");
  EXPECT_EQ(run.at(11)["result"].dump(), R"({"type":"BOOL","value":false})");
  // A device made from now on holds the host's interface: its parameter table is the host's.
  EXPECT_EQ(run.at(14)["args"][0]["host"].dump(), "true") << run.at(14).dump();
}

TEST(PluHostFramework, DevicesAddedSelectedDescribedDeleted) {
  // The numbers at the line ends are script lines, which equal object numbers here. Devices are
  // numbered from 1, and a removal moves the later ones up, which is why number 1 can be deleted
  // again and again.
  HostRun run = RunScript(kTwoDevices +
                          "call ВыбратьУстройство i:2\n"     // 3
                          "get ИмяУстройства\n"              // 4
                          "set ИмяУстройства s:Касса\n"      // 5
                          "get DeviceName\n"                 // 6
                          "call УдалитьУстройство d:1.5\n"   // 7
                          "call УдалитьУстройство d:1.0\n"   // 8
                          "get КоличествоУстройств\n"        // 9
                          + kTwoDevices +                    // 10, 11
                          "call УдалитьУстройство cy:1\n"    // 12
                          "call УдалитьУстройство ref:i:1\n" // 13
                          "get КоличествоУстройств\n");      // 14
  ASSERT_EQ(run.objects.size(), 14u);
  EXPECT_EQ(run.at(3)["result"].dump(), R"({"type":"I4","value":0})");
  EXPECT_EQ(TextOf(run.at(4)["result"]), "Второй");
  EXPECT_EQ(TextOf(run.at(6)["result"]), "Касса");
  // 1.5 is refused rather than rounded to a device number, while 1.0 on the next line is accepted
  // as 1.
  ExpectFailure(run.at(7), 3, "УдалитьУстройство", "Неизвестная ошибка");
  ExpectSuccess(run.at(8));
  EXPECT_EQ(run.at(9)["result"].dump(), R"({"type":"I4","value":1})");
  ExpectSuccess(run.at(12));
  ExpectSuccess(run.at(13));
  // One device was left, two were added and two deleted: 1 + 2 - 2 = 1. One of the added lines
  // repeats the code of the device still in the list, and the count needs it to be taken as
  // another device.
  EXPECT_EQ(run.at(14)["result"].dump(), R"({"type":"I4","value":1})");
}

TEST(PluHostFramework, SettingsXmlOutAndBackIn) {
  TempDir dir;
  // The first argument picks the devices: 0 gives the whole list, a device's code gives that one.
  // The document comes back in the second argument.
  HostRun first = RunScript(kTwoDevices + "call ПолучитьНастройкиXML i:0 empty\n" +
                            "call ПолучитьНастройкиXML s:" + kDevice2 + " empty\n");
  ASSERT_EQ(first.objects.size(), 4u);
  const Json& all = first.at(3)["args"][1];
  ASSERT_EQ(all["type"].string(), "XML") << all.dump();
  EXPECT_NE(all["xml"].string().find("<EquList>"), std::string::npos);
  const std::string& one = first.at(4)["args"][1]["xml"].string();
  EXPECT_NE(one.find(kDevice2), std::string::npos);
  EXPECT_EQ(one.find(kDevice1), std::string::npos);

  // The document as text, into a module without devices.
  dir.write("settings.xml", all["xml"].string());
  // A second run is a new process, so its devices can come only from the document. The task line
  // then selects one by its code, which the parameter call needs because no device is current; it
  // prints no object, hence three objects for four lines.
  HostRun second = RunScript("call НастроитьУстройства file:" + dir.file("settings.xml") + "\n" +
                             "get КоличествоУстройств\n" + "task TInternalTask " + kDevice2 + "\n" +
                             "call ПолучитьСвойства empty\n");
  ASSERT_EQ(second.objects.size(), 3u);
  ExpectSuccess(second.at(1));
  EXPECT_EQ(second.at(2)["result"].dump(), R"({"type":"I4","value":2})");
  // Row 0 of the parameter table is the device's name and column 4 holds the value.
  EXPECT_EQ(TextOf(second.at(4)["args"][0]["cells"][0][4]), "Второй");
}

TEST(PluHostFramework, ParameterTableOutAndBackIn) {
  HostRun run = RunScript(kTwoDevices + "set НомерУстройства i:1\n"               // 3
                                        "call ПолучитьСвойства empty\n"           // 4
                                        "invoke $4.1 SetValue i:1 i:4 i:0\n"      // 5
                                        "invoke $4.1 SetValue i:0 i:4 s:Другое\n" // 6
                                        "call УстановитьСвойства $4.1\n"          // 7
                                        "call ПолучитьСвойства empty\n");         // 8
  ASSERT_EQ(run.objects.size(), 8u);
  const Json& table = run.at(4)["args"][0];
  ASSERT_EQ(table["type"].string(), "TABLE") << table.dump();
  EXPECT_EQ(table["rows"].integer(), 3);
  EXPECT_EQ(table["cols"].integer(), 7);
  EXPECT_FALSE(table["host"].isBool()); // no event interface: the module's own table
  EXPECT_EQ(TextOf(table["cells"][0][0]), "ИмяУстройства");
  EXPECT_EQ(TextOf(table["cells"][0][4]), "Первый");
  EXPECT_EQ(TextOf(table["cells"][1][0]), "Использовать");
  EXPECT_EQ(table["cells"][1][4]["value"].number(), 1.0);
  ExpectSuccess(run.at(7));
  const Json& after = run.at(8)["args"][0];
  // Row 1 went from 1 to 0, so the edited table was really applied; the unchanged name below is
  // therefore a rule and not a table that was ignored.
  EXPECT_EQ(after["cells"][1][4]["value"].number(), 0.0);
  // The name row never renames the device.
  EXPECT_EQ(TextOf(after["cells"][0][4]), "Первый");
}

TEST(PluHostFramework, PluginInformationFillsTwelveOutputs) {
  // Twelve empty arguments take the outputs. The thirteenth holds text and must come back as it
  // was, which shows that the call writes no further than the twelfth.
  std::string call = "call ИнформацияОПлагине";
  for (int i = 0; i < 12; ++i)
    call += " empty";
  HostRun run = RunScript(call + " s:как\\sбыло\n");
  ASSERT_EQ(run.objects.size(), 1u);
  const Json& block = run.at(1);
  ExpectSuccess(block);
  const Json& args = block["args"];
  ASSERT_EQ(args.array().size(), 13u);
  EXPECT_EQ(TextOf(args[0]), "{9828E362-A822-4B95-8C1E-8AE933FBE3E8}");
  EXPECT_EQ(TextOf(args[1]), "Тестовый принтер");
  // The numbers are checked by type and not by value.
  for (int i = 2; i <= 6; ++i)
    EXPECT_EQ(args[i]["type"].string(), "I4") << i;
  EXPECT_NE(TextOf(args[7]).find("<Параметры>"), std::string::npos);
  EXPECT_EQ(TextOf(args[8]), "TestPrinter");
  EXPECT_EQ(TextOf(args[10]), "Принтер чеков");
  EXPECT_EQ(args[11]["type"].string(), "I4");
  EXPECT_EQ(args[12].dump(), R"({"type":"BSTR","value":"как было"})");
}

TEST(PluHostFramework, CreatedTableCanBeSizedAndRead) {
  // Sizes are counts and indexes start at 0, so a table of 2 by 3 has (1, 2) as its last cell and
  // row 2 is already outside. GetBounds writes the sizes over the two zeros passed by reference.
  HostRun run = RunScript("call СоздатьПараметры i:2 i:3\n"
                          "invoke $1 GetBounds ref:i:0 ref:i:0\n"
                          "invoke $1 SetValue i:1 i:2 s:клетка\n"
                          "invoke $1 GetValue i:1 i:2\n"
                          "invoke $1 GetValue i:2 i:0\n");
  ASSERT_EQ(run.objects.size(), 5u);
  EXPECT_EQ(run.at(1)["result"]["type"].string(), "TABLE");
  EXPECT_EQ(run.at(2)["args"].dump(), R"([{"type":"I4","value":2},{"type":"I4","value":3}])");
  EXPECT_EQ(TextOf(run.at(4)["result"]), "клетка");
  EXPECT_FALSE(run.at(5)["ok"].boolean());
  // 0x80020009 is DISP_E_EXCEPTION, the automation status for an error raised by the object
  // itself; the description carries that error's text.
  EXPECT_EQ(run.at(5)["hresult"].string(), "0x80020009");
  EXPECT_EQ(run.at(5)["description"].string(), "Номер элемента массива за пределами границ.");
}

TEST(PluHostFramework, ResultDescriptionForKnownAndUnknownCodes) {
  // An unknown code still succeeds and gives a general text. The same number passed as text is
  // refused with code 4 instead of being converted.
  HostRun run = RunScript("call ОписаниеОшибки i:1003\ncall ResultDescription i:99999\n"
                          "call ОписаниеОшибки s:1003\n");
  ASSERT_EQ(run.objects.size(), 3u);
  EXPECT_EQ(TextOf(run.at(1)["result"]), "Команда не поддерживаеся устройством");
  EXPECT_EQ(TextOf(run.at(2)["result"]), "Неизвестная ошибка");
  EXPECT_EQ(run.at(3)["code"].integer(), 4);
}

TEST(PluHostTasks, TaskSelectsItsDeviceAndCountsKeepAlive) {
  // Task and notask lines print no object, so twelve script lines give eight objects.
  HostRun run = RunScript(kTwoDevices + "task TInternalTask " + kDevice2 + "\n" + // line 3
                          "call ПолучитьСвойства empty\n"                         // 4
                          "call ПоддержатьЗадачу i:2\n"                           // 5
                          "thread call ПоддержатьЗадачу i:3\n"                    // 6
                          "task TTaskThread {11111111-2222-3333-4444-777777777777}\n"
                          "call ПолучитьСвойства empty\n" // 8
                          "task tinternaltask " +
                          kDevice2 + "\n" +
                          "call ПоддержатьЗадачу i:1\n" // 10
                          "notask\n"
                          "call ПоддержатьЗадачу i:1\n"); // 12
  ASSERT_EQ(run.objects.size(), 8u);
  // The table of the device the task names, though no device is current.
  EXPECT_EQ(TextOf(run.at(4)["args"][0]["cells"][0][4]), "Второй");
  EXPECT_EQ(run.at(5)["keepalive"].integer(), 2);
  // The count adds up within a task, 2 + 3 = 5, also when the second call comes from another
  // thread.
  EXPECT_EQ(run.at(6)["keepalive"].integer(), 5);
  ExpectFailure(run.at(8), 3, "ПолучитьСвойства", "Неизвестная ошибка");
  // A class name in other letter case is no task.
  EXPECT_EQ(TextOf(run.at(10)["result"]), "none");
  EXPECT_EQ(run.at(10)["keepalive"].integer(), 0);
  EXPECT_EQ(TextOf(run.at(12)["result"]), "none");
  EXPECT_FALSE(run.at(12).find("keepalive"));
}

TEST(PluHostThreads, ThreadLinesRunOnAnotherThread) {
  HostRun run = RunScript("call НомерПотока\nthread call НомерПотока\ncall НомерПотока\n"
                          "call СоздатьПараметры i:1 i:1\nthread invoke $4 ColCount\n");
  ASSERT_EQ(run.objects.size(), 5u);
  EXPECT_EQ(TextOf(run.at(1)["result"]), TextOf(run.at(3)["result"]));
  EXPECT_NE(TextOf(run.at(1)["result"]), TextOf(run.at(2)["result"]));
  // The table was made on the script's thread and is used here from another.
  EXPECT_EQ(run.at(5)["result"].dump(), R"({"type":"I4","value":1})");
}

TEST(PluHostRaw, EscapingExceptionsAreReported) {
  // With --raw an error is shown as an exception object in place of the block's fields. The script
  // goes on after each one, and a call that raises nothing still prints an ordinary block.
  HostRun run = RunScript("call ВернутьКод i:6\ncall Нечто\ncall Сбой\ncall ВернутьКод i:0\n",
                          {"--lang", "en", "--raw"});
  ASSERT_EQ(run.objects.size(), 4u);
  EXPECT_EQ(run.at(1).dump(),
            R"({"n":1,"line":1,"exception":{"code":6,"description":"Неизвестная ошибка"}})")
      << "code 6 with the device list's text";
  EXPECT_EQ(run.at(2)["exception"]["code"].integer(), 20036);
  EXPECT_EQ(run.at(3)["exception"].dump(), R"({"code":20000,"description":"Test failure"})");
  ExpectSuccess(run.at(4));
}

// A script that cannot be read is no usage error: its own status, with the system's reason, and
// the module is not loaded for it.
TEST(PluHostExit, UnreadableScriptGivesItsReason) {
  TempDir dir;
  // The two paths fail differently: the first cannot be opened, while the second exists but is a
  // folder.
  struct Case {
    std::string script;
    const char* reason;
  } const cases[] = {
      {dir.file("missing.txt"), "No such file or directory"},
      {dir.path(), "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // The module's path does not exist either. If it were loaded first, the status would be 1, as
    // in the next test, so 3 shows that the script is read before that.
    HostRun run = RunHostCommand({"/nonexistent/module.plu", c.script}, false);
    EXPECT_EQ(run.status, 3);
    // Compares the whole error output, so a usage text or a second message would fail the test.
    EXPECT_EQ(run.err, "plu-host: cannot read the script " + c.script + ": " + c.reason + "\n");
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

// The statuses tell apart a module that cannot be used, 1, and a script that is wrong, 2.
TEST(PluHostExit, StatusTellsWhatFailed) {
  HostRun missing = RunHost("info\n", {}, "/nonexistent/module.plu");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.objects.empty());
  // This file exists but is no plugin; the message has to mention "Query", so the reader learns
  // more than that loading failed.
  HostRun no_plugin = RunHost("info\n", {}, PLU_NOT_A_PLUGIN);
  EXPECT_EQ(no_plugin.status, 1);
  EXPECT_NE(no_plugin.err.find("Query"), std::string::npos) << no_plugin.err;

  struct Case {
    const char* script;
    const char* line;
  } const cases[] = {
      {"info\ncall X i:\n", "line 2:"},
      {"# note\n\nbogus\n", "line 3:"},
      {"chain\ninfo\nend\n", "line 2:"},
      {"chain\ncall X\n", "line 1:"},
      {"invoke $1 X\n", "line 1:"},
      {"task TInternalTask not-a-guid\n", "line 1:"},
      {"end\n", "line 1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    HostRun run = RunHost(c.script);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
  }
}

} // namespace
} // namespace plu::test
