// plu-host: loads a plug-in module and runs a script of calls against it, printing one JSON
// object a line. Exit status 0 when the script ran, 1 when the module could not be loaded or
// did not answer Query, 2 for a usage or script error, 3 when the script file cannot be read.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <getopt.h>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "loader/plu_host/script.h"
#include "loader/plugin_module.h"

namespace {

// Parses the command line, opens the script, loads the module and lets a ScriptRunner run the
// script, with the answers on standard output and the messages on standard error. The help and the
// manual page print from the same constant tables and from scriptCommands(), so a text changed
// there changes in both. The steps in main depend on their order: the language is set before the
// module loads, the script is opened before that too, and the runner is gone before the module is
// unloaded.
constexpr int kScriptRan = 0;
constexpr int kNotLoaded = 1;
constexpr int kScriptError = 2;
constexpr int kScriptUnreadable = 3;

constexpr std::string_view kUsage = "usage: plu-host [--lang ru|en] [--raw] MODULE [SCRIPT]\n";

// Hands back the exit status, so that main can report a mistake and leave in one return statement.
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

// These lines only feed the help and the manual page; what is accepted is decided by kLongOptions
// and the switch in main, so a new option needs an entry in both places.
constexpr OptionLine kOptions[] = {
    {"--lang ru|en", "the language the module speaks (sets LC_ALL before it loads)"},
    {"--raw", "sends through the module's raw entry and reports the exceptions that escape it"},
    {"-h, --help", "prints the usage, options, commands, values, output and exit statuses"},
    {"--version", "prints the version of plu-host"},
    {"--", "ends the options: a MODULE or SCRIPT that begins with - follows"},
};

// A part of the help after the commands: a lead in prose and lines laid out in columns.
struct TextSection {
  // The help prints the title as it stands, while the manual page turns it into capitals.
  std::string_view title;
  std::string_view lead;
  // Either empty or starting with the line feed that follows the opening of the raw string; both
  // printers cut that first character off.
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
     "script error, 3 the script file could not be read (the reason follows the message).",
     ""},
};

// What the module and plu-host read from the environment.
constexpr OptionLine kEnvironment[] = {
    {"LC_ALL, LC_MESSAGES, LANG",
     "the first of them that is set chooses the language of the framework's error texts (codes "
     "20000 and up): Russian when it begins with ru, else English; --lang sets LC_ALL. The "
     "device's own texts are Russian always"},
    {"CUPS_SERVER",
     "the print server that receipts and printer queries go to, in place of the system's"},
    {"PLU_DEVICES", "a folder of links com1, lpt1 ... through which the ports COMn and LPTn are "
                    "found, and while it is set only there; else COMn is /dev/ttyS(n-1) and LPTn "
                    "/dev/lp(n-1)"},
    {"QT_QPA_PLATFORM, DISPLAY",
     "where a settings dialog shows (WAYLAND_DISPLAY too); with none of them set, a dialog "
     "answers as cancelled at once"},
};
constexpr std::string_view kEnvironmentLead = "what the module reads, and what each changes";

constexpr TextSection kExamples = {
    "Examples",
    "a script on standard input, run in a folder that holds the device's settings document\n"
    "receipt-device.xml; MODULE is the module's file, e.g. lib/plu/p_quorel2w.plu of the\n"
    "installed tree",
    R"(
  plu-host --lang ru MODULE - <<'END'
  # a device from its settings document, made current and switched on
  call ДобавитьУстройство file:receipt-device.xml
  set НомерУстройства i:1
  call Включить i:1
  # a receipt: each Печать adds a line, ВыполнитьПечать prints them as one job on the
  # queue the settings name and then sends the drawer code
  call Печать s:Хлеб\s45,50
  call Печать s:Итого\s45,50
  call ВыполнитьПечать
  # the drawer code alone, on the port the settings name
  call ОткрытьДенежныйЯщик i:0
  call Выключить i:1
  END
)"};

std::string padded(std::string_view text, size_t width) {
  std::string out(text);
  // Keeps at least two blanks after a text that is too long for its column: width 14 pads "--raw"
  // to 14 characters, but a text of 20 becomes 22.
  out.resize(std::max(out.size() + 2, width), ' ');
  return out;
}

// Text broken into lines of at most width characters at blanks, each indented by indent.
std::string wrapped(std::string_view text, size_t indent, size_t width) {
  std::string out, line;
  auto flush = [&] {
    out += std::string(indent, ' ') + line + "\n";
    line.clear();
  };
  for (size_t at = 0; at < text.size();) {
    // find gives npos after the last blank, and min turns that into the end of the text, so the
    // last word is taken like the others.
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    // The width counts the indent: with indent 16 and width 100 a line holds up to 84 characters
    // of text. A single longer word is not broken and stands on its own line.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) flush();
    line += (line.empty() ? "" : " ") + std::string(word);
    at = end + 1;
  }
  // The last line is still unwritten when the loop ends; an empty text gives no line at all.
  if (!line.empty()) flush();
  return out;
}

int help() {
  std::cout << kUsage << "\n" << kDescription << "\nOptions:\n";
  for (const OptionLine& o : kOptions)
    std::cout << "  " << padded(o.option, 14) << o.meaning << "\n";
  std::cout << "\nCommands:\n";
  for (const plu::loader::ScriptCommand& c : plu::loader::scriptCommands())
    std::cout << "  " << padded(c.synopsis, 30) << c.meaning << "\n";
  // The leading line feed of columns is skipped. The test for empty is needed because substr(1) on
  // an empty view throws, and the exit status section has no columns.
  auto section = [](const TextSection& s) {
    std::cout << "\n"
              << s.title << ": " << s.lead << "\n"
              << s.columns.substr(s.columns.empty() ? 0 : 1);
  };
  for (const TextSection& s : kSections)
    section(s);
  std::cout << "\nEnvironment: " << kEnvironmentLead << "\n";
  for (const OptionLine& e : kEnvironment) {
    // A name too long for its column stands on a line of its own.
    std::string text = wrapped(e.meaning, 16, 100);
    // Names of up to 12 characters fit. The first 16 characters of text are the indent from
    // wrapped, and two blanks plus a column of 14 replace exactly those, so the meaning stays
    // aligned.
    if (e.option.size() + 2 <= 14)
      text.replace(0, 16, "  " + padded(e.option, 14));
    else
      text.insert(0, "  " + std::string(e.option) + "\n");
    std::cout << text;
  }
  section(kExamples);
  return kScriptRan;
}

// Text as roff takes it: backslashes and minus signs escaped, no line read as a request.
std::string roff(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    // A period or an apostrophe at the start of a line marks a roff request; the zero-width \&
    // before it makes it plain text. The start of the argument counts as the start of a line, so
    // callers pass text that begins one.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      // Doubling the backslash would not do in every roff context; \e prints the escape character
      // itself.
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
  auto capitalised = [](std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // the bytes of non-ASCII text can be. A first character that is no letter, such as the 0 that
    // opens the exit statuses, stays as it is.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
  };
  auto section = [&](const TextSection& s) {
    std::string title(s.title);
    for (char& c : title)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::cout << ".SH " << title << "\n" << capitalised(roff(s.lead)) << "\n";
    // Between .nf and .fi roff does not refill the lines, which keeps the columns and the example
    // script as laid out.
    if (!s.columns.empty()) std::cout << ".nf\n" << roff(s.columns.substr(1)) << ".fi\n";
  };
  for (const TextSection& s : kSections)
    section(s);
  std::cout << ".SH ENVIRONMENT\n" << capitalised(roff(kEnvironmentLead)) << ".\n";
  // The meanings in kEnvironment end without a period, since the help prints them that way; here
  // one is added.
  for (const OptionLine& e : kEnvironment)
    std::cout << ".TP\n\\fB" << roff(e.option) << "\\fR\n" << capitalised(roff(e.meaning)) << ".\n";
  section(kExamples);
  std::cout << ".SH SEE ALSO\n"
            << "\\fBlpstat\\fR(1): whether the print server runs and has the queue; "
            << "\\fBlp\\fR(1): prints a file on a queue, as a test of the queue alone\n";
  return kScriptRan;
}

// The script as plu-host reads it: the named file, or standard input for none or "-".
class ScriptSource {
public:
  // False, with the system's reason in why, when the file cannot be opened for reading.
  bool open(const std::string& path, std::string& why) {
    // Leaves stream_ empty, which makes stream() fall back to standard input.
    if (path.empty() || path == "-") return true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A folder opens, but reads as nothing, which would run as an empty script.
    const int err = fd < 0                  ? errno
                    : ::fstat(fd, &st) != 0 ? errno
                    : S_ISDIR(st.st_mode)   ? EISDIR
                                            : 0;
    if (err != 0) {
      if (fd >= 0) ::close(fd);
      why = std::strerror(err);
      return false;
    }
    // From here the buffer closes the descriptor, so there is no close on the success path.
    file_.emplace(fd, std::ios::in);
    stream_.emplace(&*file_);
    return true;
  }
  std::istream& stream() { return stream_ ? *stream_ : std::cin; }

private:
  std::optional<__gnu_cxx::stdio_filebuf<char>> file_; // owns the descriptor
  // Reads through file_ and so is declared after it: members are destroyed in reverse order, and
  // the stream goes before its buffer.
  std::optional<std::istream> stream_;
};

} // namespace

int main(int argc, char** argv) {
  using namespace plu::loader;
  // Starts above the range of a character, so that these values cannot be mistaken for 'h', ':' or
  // '?' in the switch.
  enum : int { kLang = 256, kRaw, kMan, kVersion };
  static const option kLongOptions[] = {
      {"lang", required_argument, nullptr, kLang}, {"raw", no_argument, nullptr, kRaw},
      {"help", no_argument, nullptr, 'h'},         {"man", no_argument, nullptr, kMan},
      {"version", no_argument, nullptr, kVersion}, {nullptr, 0, nullptr, 0},
  };
  ScriptOptions options;
  opterr = 0; // the messages below name the option as it was written
  // The leading colon in ":h" makes getopt_long return ':' for a missing value, apart from the '?'
  // it returns for an unknown option.
  for (int c; (c = ::getopt_long(argc, argv, ":h", kLongOptions, nullptr)) != -1;) {
    switch (c) {
    case 'h':
      // Help, manual page and version leave at once, so the options after them are not looked at
      // and no module is needed.
      return help();
    case kMan:
      return manPage();
    case kVersion:
      std::cout << "plu-host " << PLU_VERSION << "\n";
      return kScriptRan;
    case kRaw:
      options.raw = true;
      break;
    case kLang: {
      const std::string_view lang = optarg;
      // Checked before the environment is touched; any other spelling, such as "RU", is a usage
      // error.
      if (lang != "ru" && lang != "en") return usage("--lang needs ru or en");
      // Before the module loads, so that it reads the language it is to speak.
      ::setenv("LC_ALL", lang == "ru" ? "ru_RU.UTF-8" : "en_US.UTF-8", 1);
      break;
    }
    case ':':
      // getopt_long has already moved past the option, so the one it complains about is at optind
      // - 1.
      return usage(std::string(argv[optind - 1]) + " needs a value");
    default:
      // A short option is named by optopt alone; a long one has been stepped past already.
      if (optopt >= kLang) return usage(std::string(argv[optind - 1]) + ": takes no value");
      return usage("unknown option " + (optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                                    : std::string(argv[optind - 1])));
    }
  }
  // The options are used up, and what is left from optind on is MODULE and, if given, SCRIPT.
  if (optind == argc) return usage("no module given");
  if (argc - optind > 2) return usage("too many arguments");
  const std::string module_path = argv[optind];
  const std::string script_path = optind + 1 < argc ? argv[optind + 1] : "";

  // Opened before the module loads, so an unreadable script ends with status 3 without any module
  // code having run, even when the module could not be loaded either.
  ScriptSource script;
  if (std::string why; !script.open(script_path, why)) {
    std::cerr << "plu-host: cannot read the script " << script_path << ": " << why << "\n";
    return kScriptUnreadable;
  }

  auto module = PluginModule::load(module_path);
  if (!module) {
    std::cerr << "plu-host: " << module.error().message << "\n";
    return kNotLoaded;
  }
  // Declared outside the block because the error has to outlive the runner; it is printed after
  // the module is unloaded.
  std::optional<ScriptError> failed;
  {
    ScriptRunner runner(*module.value(), std::cout, options);
    failed = runner.run(script.stream());
  } // the runner lets go of the module's objects before the module goes
  module.value()->unload();
  if (failed) {
    std::cerr << "plu-host: line " << failed->line << ": " << failed->message << "\n";
    return kScriptError;
  }
  // Calls that the module answered with a failure do not change the status; they show only in the
  // printed objects.
  return kScriptRan;
}
