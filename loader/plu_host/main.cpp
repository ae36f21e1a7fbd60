// plu-host: loads a plug-in module and runs a script of calls against it, printing one JSON
// object a line. Exit status 0 when the script ran, 1 when the module could not be loaded or
// did not answer Query, 2 for a usage or script error.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "loader/plu_host/script.h"
#include "loader/plugin_module.h"

namespace {

constexpr int kScriptRan = 0;
constexpr int kNotLoaded = 1;
constexpr int kScriptError = 2;

constexpr std::string_view kUsage = "usage: plu-host [--lang ru|en] [--raw] MODULE [SCRIPT]\n";

int usage(std::string_view why) {
  std::cerr << "plu-host: " << why << "\n" << kUsage;
  return kScriptError;
}

constexpr std::string_view kDescription =
    R"(Loads the plug-in module MODULE and runs the script SCRIPT (standard input when it is missing or
"-") against it: one command a line; blank lines and lines starting with # are skipped.
)";

struct OptionLine {
  std::string_view option;
  std::string_view meaning;
};

constexpr OptionLine kOptions[] = {
    {"--lang ru|en", "the language the module speaks (sets LC_ALL before it loads)"},
    {"--raw", "sends through the module's raw entry and reports the exceptions that escape it"},
    {"--help", "this text"},
    {"--version", "the version of plu-host"},
};

// A part of the help after the commands: a lead in prose and lines laid out in columns.
struct TextSection {
  std::string_view title;
  std::string_view lead;
  std::string_view columns;
};

constexpr TextSection kSections[] = {
    {"Values", "one word each; a blank inside s: and file: is written \\s", R"(
  i:N           a 32-bit integer              i2:N  a 16-bit integer
  d:X           a double                      b:1 b:0 b:true b:false  a boolean
  cy:X          a currency amount: at most four decimals, from -922337203685477.5808
                to 922337203685477.5807
  s:TEXT        a text; \s blank, \t tab, \r carriage return, \n line feed, \\ backslash
  file:PATH     the file's bytes as a text (PATH escaped as in s:)
  json:VALUE    a JSON value, to the end of its brackets: numbers, texts, true, false, null,
                [arrays], typed values {"type":"I4","value":5} (I2 I4 I8 UI1 UI2 R4 R8 CY DATE
                BOOL BSTR EMPTY NULL), arrays {"type":"ARRAY","dims":2,"value":[[...],[...]]},
                tables {"type":"TABLE","rows":R,"cols":C,"cells":[[...]]},
                XML documents {"type":"XML","xml":"..."}
  ref:VALUE     the value by reference; the module may write to it
  empty  null   the empty and the null value
  $N  $N.K      the result, or argument K, of the N-th printed object
)"},
    {"Output",
     "one JSON object a line for every call block, late-bound call and info command, e.g.", R"(
  {"n":1,"line":3,"ok":true,"flag":0,"code":0,"source":"","description":"",
   "result":{"type":"EMPTY"},"args":[{"type":"I4","value":1}]}
  n            the object's number, which $N names
  line         the script line of the command that made it (in a chain, each block's own line)
  ok           the entry's answer; flag, code, source, description: the block's error fields
  result args  the block's result and its arguments after the call, in the value form above;
               each table is shown once in an object: where it comes again, or inside itself, it
               shows as {"type":"TABLE","ref":"/result/cells/0/1"}, the JSON pointer of its
               first place in the object
  keepalive    the task's keep-alive count, when a task is set
  freed        true when the module freed the block
  exception    code and description of an exception that escaped the raw entry
  hresult      (invoke) the call's HRESULT, with description, result and args
  info         (info) the module's plug-in information, or null with error
)"},
    {"Exit status",
     "0 the script ran, 1 the module could not be loaded or is no plug-in, 2 a usage or\n"
     "script error.",
     ""},
};

std::string padded(std::string_view text, size_t width) {
  std::string out(text);
  out.resize(std::max(out.size() + 2, width), ' ');
  return out;
}

int help() {
  std::cout << kUsage << "\n" << kDescription << "\nOptions:\n";
  for (const OptionLine& o : kOptions)
    std::cout << "  " << padded(o.option, 14) << o.meaning << "\n";
  std::cout << "\nCommands:\n";
  for (const plu::loader::ScriptCommand& c : plu::loader::scriptCommands())
    std::cout << "  " << padded(c.synopsis, 30) << c.meaning << "\n";
  for (const TextSection& s : kSections)
    std::cout << "\n"
              << s.title << ": " << s.lead << "\n"
              << s.columns.substr(s.columns.empty() ? 0 : 1);
  return kScriptRan;
}

// Text as roff takes it: backslashes and minus signs escaped, no line read as a request.
std::string roff(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

// The manual page, from the same tables as --help; the build installs it as plu-host(1).
int manPage() {
  std::cout << ".TH PLU-HOST 1 \"\" \"plu-host " << PLU_VERSION << "\" \"User Commands\"\n"
            << ".SH NAME\nplu-host \\- runs a script of calls against a plug-in module\n"
            << ".SH SYNOPSIS\n"
            << roff(kUsage.substr(kUsage.find("plu-host"))) << ".SH DESCRIPTION\n"
            << roff(kDescription) << ".SH OPTIONS\n";
  for (const OptionLine& o : kOptions)
    std::cout << ".TP\n\\fB" << roff(o.option) << "\\fR\n" << roff(o.meaning) << "\n";
  std::cout << ".SH COMMANDS\n";
  for (const plu::loader::ScriptCommand& c : plu::loader::scriptCommands())
    std::cout << ".TP\n\\fB" << roff(c.synopsis) << "\\fR\n" << roff(c.meaning) << "\n";
  for (const TextSection& s : kSections) {
    std::string title(s.title);
    for (char& c : title)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string lead = roff(s.lead);
    lead[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(lead[0])));
    std::cout << ".SH " << title << "\n" << lead << "\n";
    if (!s.columns.empty()) std::cout << ".nf\n" << roff(s.columns.substr(1)) << ".fi\n";
  }
  return kScriptRan;
}

} // namespace

int main(int argc, char** argv) {
  using namespace plu::loader;
  ScriptOptions options;
  std::string module_path, script_path;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help") return help();
    if (arg == "--man") return manPage();
    if (arg == "--version") {
      std::cout << "plu-host " << PLU_VERSION << "\n";
      return kScriptRan;
    }
    if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--lang") {
      if (++i == argc) return usage("--lang needs ru or en");
      std::string_view lang = argv[i];
      if (lang != "ru" && lang != "en") return usage("--lang needs ru or en");
      // Before the module loads, so that it reads the language it is to speak.
      ::setenv("LC_ALL", lang == "ru" ? "ru_RU.UTF-8" : "en_US.UTF-8", 1);
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return usage("unknown option " + std::string(arg));
    } else if (module_path.empty()) {
      module_path = arg;
    } else if (script_path.empty()) {
      script_path = arg;
    } else {
      return usage("too many arguments");
    }
  }
  if (module_path.empty()) return usage("no module given");

  std::ifstream script_file;
  if (!script_path.empty() && script_path != "-") {
    script_file.open(script_path);
    if (!script_file) return usage("cannot read the script " + script_path);
  }
  std::istream& script = script_file.is_open() ? script_file : std::cin;

  auto module = PluginModule::load(module_path);
  if (!module) {
    std::cerr << "plu-host: " << module.error().message << "\n";
    return kNotLoaded;
  }
  std::optional<ScriptError> failed;
  {
    ScriptRunner runner(*module.value(), std::cout, options);
    failed = runner.run(script);
  } // the runner lets go of the module's objects before the module goes
  module.value()->unload();
  if (failed) {
    std::cerr << "plu-host: line " << failed->line << ": " << failed->message << "\n";
    return kScriptError;
  }
  return kScriptRan;
}
