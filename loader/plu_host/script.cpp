// Running plu-host scripts against a loaded module.
#include "loader/plu_host/script.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <thread>

#include "loader/plu_host/late_bound.h"
#include "loader/plu_host/module_exception.h"
#include "loader/plu_host/value_json.h"
#include "platform/automation/bstr.h"
#include "platform/automation/error_info.h"
#include "platform/automation/unknown.h"
#include "platform/text/variant_convert.h"

namespace plu::loader {

using platform::Error;
using platform::Result;
using namespace platform::automation;

namespace {

// Runs a script against a loaded module line by line: a line is split into words, the words become
// a call block or a late-bound call, the call is executed and its answer is printed as JSON. Each
// printed object also leaves an entry in printed_, through which later lines reach its values as
// $N and $N.K. A Step carries one call from preparation through execute to report, so that execute
// alone can run on another thread. Values given with ref: point into ref_targets_, which has to
// stay untouched until the call has been reported. The first script error ends the run.
Error scriptError(std::string message) {
  return Error{2, std::move(message)};
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Succeeds only when the whole text is one number that fits T: "12x", "+5" and an empty text fail,
// and so does 40000 for a 16-bit T or -1 for an unsigned one.
template <class T> bool parseInteger(std::string_view text, T& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && p == text.data() + text.size();
}

// For the error fields of a block: a value that cannot be turned into text shows as an empty one
// and does not fail the report.
std::string variantText(const VARIANT& v) {
  if (v.vt == VT_BSTR) return bstrToUtf8(v.bstrVal);
  auto text = platform::text::varToText(v);
  return text ? text.value() : std::string();
}

std::string hresultText(HRESULT hr) {
  char buf[16];
  // The cast makes the negative failure codes print as eight hex digits, e.g. E_FAIL as
  // 0x80004005; with "0x" and the final zero that is 11 of the 16 bytes.
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(hr));
  return buf;
}

// The arguments of one printed answer, after its result.
Json valuesJson(std::span<const Variant> values, PrintedTables& printed) {
  Json::Array out;
  // The path is a JSON pointer and counts from 0, while $N.K counts from 1: "/args/0" is what a
  // script calls $N.1. Sharing printed with the result lets a table already shown there be shown
  // here by its pointer.
  for (size_t k = 0; k < values.size(); ++k)
    out.push_back(variantToJson(values[k], printed, "/args/" + std::to_string(k)));
  return Json(std::move(out));
}

// A deep copy that follows a by-reference value, for later $N.K use.
Variant settled(const VARIANT& v) {
  Variant out;
  // A plain copy of a by-reference value would still point into ref_targets_, which run clears
  // before the next line.
  variantCopyInd(out, v);
  return out;
}

// The last field tells whether block() builds the command, which also decides whether it may stand
// in a chain. A new command needs an entry here and a branch in line() or block().
const ScriptCommand kCommands[] = {
    {"call", "call NAME [ARG...]", "calls the method NAME with the arguments", true},
    {"get", "get NAME", "reads the property NAME", true},
    {"set", "set NAME VALUE", "sets the property NAME", true},
    {"kind", "kind K NAME [ARG...]", "a call block of kind K (a number or a value word)", true},
    {"cmd", "cmd NAME", "a reserved command: NAME in the block's Name field, no values", true},
    {"chain", "chain", "the call blocks up to \"end\" go to the module as one chain", false},
    {"end", "end", "ends a chain and sends it", false},
    {"task", "task CLASS GUID",
     "later calls carry a task object of class CLASS for the device GUID", false},
    {"notask", "notask", "later calls carry no task object", false},
    {"thread", "thread COMMAND...",
     "runs call, get, set, kind, cmd or invoke on a thread of its own", false},
    {"invoke", "invoke $N[.K] NAME [ARG...]",
     "a late-bound call of NAME on the object that $N or $N.K holds", false},
    {"info", "info", "prints the module's plug-in information", false},
};

const ScriptCommand* findCommand(std::string_view word) {
  for (const ScriptCommand& c : kCommands)
    if (word == c.name) return &c;
  return nullptr;
}

bool isBlockCommand(std::string_view word) {
  const ScriptCommand* c = findCommand(word);
  return c && c->block;
}

// The text of one name check of the module's IMethodNames, by its method name.
std::optional<bool> askMethodNames(IMethodNames* names, std::string_view method, BSTR name) {
  if (method == "IsPropertyName") return names->IsPropertyName(name);
  if (method == "IsMethodName") return names->IsMethodName(name);
  if (method == "IsBaseMethodName") return names->IsBaseMethodName(name);
  if (method == "IsSwitchOnName") return names->IsSwitchOnName(name);
  if (method == "IsSwitchOffName") return names->IsSwitchOffName(name);
  // execute turns this into DISP_E_UNKNOWNNAME, so a wrong method name shows in the printed answer
  // and does not stop the script.
  return std::nullopt;
}

} // namespace

// The table is static, so the span stays valid for the whole run of the program.
std::span<const ScriptCommand> scriptCommands() {
  return kCommands;
}

// Reads from left to right and takes a backslash together with the character after it, so \\s
// gives a backslash and an s, while \s gives a blank.
Result<std::string> unescapeText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Steps onto the character after the backslash; the loop's own increment then steps past it.
    if (++i == text.size()) return scriptError("a text ends in a lone backslash");
    switch (text[i]) {
    case 'r':
      out += '\r';
      break;
    case 'n':
      out += '\n';
      break;
    case 't':
      out += '\t';
      break;
    case 's':
      out += ' ';
      break;
    case '\\':
      out += '\\';
      break;
    default:
      return scriptError(std::string("unknown escape \\") + text[i]);
    }
  }
  return out;
}

// Blanks separate words except inside a json: value, which runs to the end of its brackets: "call
// X json:[1, 2] i:3" gives four words, the third being "json:[1, 2]".
Result<std::vector<std::string>> splitWords(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (i < line.size()) {
    if (blank(line[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    size_t head = i;
    // Looks behind any ref: prefixes, so that ref:json:[1, 2] stays one word as well. Only head
    // moves; the word is cut from start and keeps its prefixes.
    while (startsWith(line.substr(head), "ref:"))
      head += 4;
    size_t end;
    if (startsWith(line.substr(head), "json:")) {
      size_t n = Json::valueLength(line.substr(head + 5));
      if (n == 0) return scriptError("unbalanced json: value");
      // The 5 is the length of "json:", so end is the position right after the value, where only a
      // blank or the end of the line may follow.
      end = head + 5 + n;
      if (end < line.size() && !blank(line[end]))
        return scriptError("text right after a json: value");
    } else {
      end = i;
      while (end < line.size() && !blank(line[end]))
        ++end;
    }
    words.emplace_back(line.substr(start, end - start));
    i = end;
  }
  return words;
}

// One call on its way through the runner. Either the chain fields or the late-bound fields are in
// use, as is_invoke says.
struct ScriptRunner::Step {
  bool is_invoke = false;
  // Null when no task is set; the call then gets a null context and the answer has no keepalive.
  std::shared_ptr<TaskObject> task;
  // A chain of blocks.
  BlockPtr head;
  // Counted before the call, as the module may free blocks during it.
  size_t block_count = 0;
  bool ok = false;
  // Set only with the raw option, when an exception came out of the module's entry.
  std::optional<EscapedException> escaped;
  std::vector<int> lines; // the script line of each block, or of the late-bound call
  // A late-bound call, or a name check on the module's IMethodNames.
  ComPtr<IDispatch> target;
  // Used when the object has no IDispatch. Not owned: the object is held by the printed value that
  // the script named.
  IMethodNames* names = nullptr;
  std::string member;
  std::vector<Variant> args;
  LateBoundResult invoke;
};

ScriptRunner::ScriptRunner(PluginModule& module, std::ostream& out, ScriptOptions options)
    : module_(module), out_(out), options_(options), events_(HostEventSupport::create()) {}

ScriptRunner::~ScriptRunner() {
  releaseValues();
}

// The unsent chain goes before ref_targets_, because its blocks may hold values that point there.
void ScriptRunner::releaseValues() {
  printed_.clear();
  chain_.reset();
  ref_targets_.clear();
}

// Lines count from 1 in each script, whereas the numbers behind $N go on over several runs of one
// runner, since printed_ is not cleared here.
std::optional<ScriptError> ScriptRunner::run(std::istream& script) {
  std::string text;
  int number = 0;
  while (std::getline(script, text)) {
    current_line_ = ++number;
    if (auto r = line(text); !r) return ScriptError{number, r.error().message};
    // A chain's ref: targets must live until the chain is sent.
    if (!chain_) ref_targets_.clear();
  }
  // Names the line of the "chain" command and not the last line, which would say nothing about
  // where the open chain began.
  if (chain_) return ScriptError{chain_line_, "\"chain\" without \"end\""};
  return std::nullopt;
}

std::optional<ScriptError> ScriptRunner::run(std::string_view script) {
  std::istringstream in{std::string(script)};
  return run(in);
}

Result<void> ScriptRunner::line(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos || text[first] == '#') return {};
  auto split = splitWords(text);
  if (!split) return split.error();
  std::vector<std::string> words = std::move(split).value();
  // The line has at least one character that is no blank, so there is a first word.
  const std::string& command = words[0];
  if (!findCommand(command)) return scriptError("unknown command \"" + command + "\"");

  // While a chain is open, lines only add blocks; nothing is sent or printed before "end".
  if (chain_) {
    if (command == "end") {
      if (words.size() != 1) return scriptError("\"end\" takes nothing");
      if (chain_->empty()) return scriptError("an empty chain");
      // The chain is closed before it is sent, so run is free to clear the ref: targets once this
      // line is done.
      std::vector<BlockPtr> blocks = std::move(*chain_);
      chain_.reset();
      sendChain(linkChain(std::move(blocks)), std::move(chain_lines_), false);
      chain_lines_.clear();
      return {};
    }
    if (!isBlockCommand(command))
      return scriptError("only call, get, set, kind and cmd may stand in a chain");
    // The test comes before the block is added: the 1000th is still taken and the 1001st is
    // refused.
    if (chain_->size() >= 1000) return scriptError("a chain of more than 1000 blocks");
    auto b = block(words);
    if (!b) return b.error();
    chain_->push_back(std::move(b).value());
    // Kept in step with chain_, one line number for each block; report reads them by the block's
    // index.
    chain_lines_.push_back(current_line_);
    return {};
  }

  bool on_thread = false;
  // A view into words, which lives until the function returns. For "thread call X" it is moved on
  // by one, so the code below sees the same words as for "call X".
  std::span<const std::string> rest(words);
  if (command == "thread") {
    on_thread = true;
    rest = rest.subspan(1);
    if (rest.empty()) return scriptError("\"thread\" needs a command");
    // "thread" itself is not in this list, so "thread thread call X" is refused.
    if (!isBlockCommand(rest[0]) && rest[0] != "invoke")
      return scriptError("\"thread\" runs call, get, set, kind, cmd or invoke");
  }
  const std::string& verb = rest[0];
  if (isBlockCommand(verb)) {
    auto b = block(rest);
    if (!b) return b.error();
    sendChain(std::move(b).value(), {current_line_}, on_thread);
    return {};
  }
  if (verb == "invoke") {
    Step step;
    step.is_invoke = true;
    step.lines = {current_line_};
    if (auto r = prepareInvoke(rest, step); !r) return r;
    // The thread is joined at once: the call runs on a foreign thread but never beside the runner,
    // which is why step can be captured by reference and reported without a lock.
    if (on_thread)
      std::thread([&] { execute(step); }).join();
    else
      execute(step);
    report(step);
    return {};
  }
  if (verb == "chain") {
    if (words.size() != 1) return scriptError("\"chain\" takes nothing");
    // An empty but present chain_ is what marks the chain as open for the following lines.
    chain_.emplace();
    chain_lines_.clear();
    chain_line_ = current_line_;
    return {};
  }
  if (verb == "end") return scriptError("\"end\" without \"chain\"");
  if (verb == "task") {
    if (words.size() != 3) return scriptError("task CLASS GUID");
    GUID id{};
    if (!parseGuid(words[2], id)) return scriptError("\"" + words[2] + "\" is no GUID");
    auto name = unescapeText(words[1]);
    if (!name) return name.error();
    // Replaces an earlier task; the calls from the next one on carry the new object until
    // "notask".
    task_ = std::make_shared<TaskObject>(name.value(), id);
    return {};
  }
  if (verb == "notask") {
    if (words.size() != 1) return scriptError("\"notask\" takes nothing");
    task_.reset();
    return {};
  }
  if (verb == "info") {
    if (words.size() != 1) return scriptError("\"info\" takes nothing");
    printInfo();
    return {};
  }
  // Reached only if kCommands lists a command that has no branch here, as unknown words were
  // refused at the top.
  return scriptError("unknown command \"" + verb + "\"");
}

// Resolves $N or $N.K: "$3.2" gives n = 3 and k = 2, the second argument of the third printed
// object. Returns a copy, so the kept value does not change when the word is used in a new call.
Result<Variant> ScriptRunner::reference(std::string_view word) {
  std::string_view digits = word.substr(1);
  size_t dot = digits.find('.');
  size_t n = 0, k = 0;
  // Without a dot, substr(0, npos) takes all the digits and k is not read.
  if (!parseInteger(digits.substr(0, dot), n) ||
      (dot != std::string_view::npos && !parseInteger(digits.substr(dot + 1), k)))
    return scriptError("bad reference \"" + std::string(word) + "\"");
  if (n < 1 || n > printed_.size())
    return scriptError("\"" + std::string(word) + "\" names no printed object yet");
  const Printed& p = printed_[n - 1];
  // True for info answers and freed blocks, which take a number but have nothing to refer to.
  if (!p.has_values) return scriptError("\"" + std::string(word) + "\" holds no values");
  if (dot == std::string_view::npos) return p.result;
  // Arguments count from 1, so $N.0 is refused; the result is reached by $N alone.
  if (k < 1 || k > p.args.size())
    return scriptError("\"" + std::string(word) + "\": block " + std::to_string(n) + " has " +
                       std::to_string(p.args.size()) + " arguments");
  return p.args[k - 1];
}

// Turns one word into a value. A ref: value is stored in ref_targets and the returned Variant only
// points at it, so the caller must keep that deque as long as the value is used. A deque serves
// because emplace_back leaves its earlier elements where they are; a vector could move them and
// break the pointers.
Result<Variant> parseValue(std::string_view word, std::deque<Variant>& ref_targets,
                           const ReferenceLookup& lookup) {
  auto bad = [&] { return scriptError("bad value \"" + std::string(word) + "\""); };
  if (word == "empty") return Variant();
  if (word == "null") return Variant::null();
  if (startsWith(word, "$")) return lookup(word);
  if (startsWith(word, "ref:")) {
    if (startsWith(word.substr(4), "ref:")) return bad();
    auto target = parseValue(word.substr(4), ref_targets, lookup);
    if (!target) return target;
    Variant& stored = ref_targets.emplace_back(std::move(target).value());
    // An empty or null value has no data to point at, and one that is by reference already cannot
    // take the flag twice; these are passed as a reference to the whole Variant, into which the
    // module can then put a value of any type.
    if (stored.vt == VT_EMPTY || stored.vt == VT_NULL || (stored.vt & VT_BYREF))
      return Variant::byRef(VT_VARIANT, static_cast<VARIANT*>(&stored));
    // The value members of a VARIANT share one address, so llVal serves whatever the type is:
    // ref:i:5 gives a by-reference VT_I4 that points at the 5.
    return Variant::byRef(stored.vt, &stored.llVal);
  }
  if (startsWith(word, "json:")) {
    auto j = Json::parse(word.substr(5));
    if (!j) return scriptError("json: " + j.error().message);
    auto v = jsonToVariant(j.value());
    if (!v) return scriptError("json: " + v.error().message);
    return v;
  }
  // Only the first colon separates, so s:10:30 is the text "10:30".
  size_t colon = word.find(':');
  if (colon == std::string_view::npos) return bad();
  std::string_view prefix = word.substr(0, colon), body = word.substr(colon + 1);
  if (prefix == "s") {
    auto text = unescapeText(body);
    if (!text) return text.error();
    return Variant::fromText(text.value());
  }
  if (prefix == "i") {
    int32_t i = 0;
    // Numbers out of range are refused and not cut: i:2147483648 is a bad value, as is i2:32768
    // below.
    if (!parseInteger(body, i)) return bad();
    return Variant::fromI4(i);
  }
  if (prefix == "i2") {
    int16_t i = 0;
    if (!parseInteger(body, i)) return bad();
    return Variant::fromI2(i);
  }
  if (prefix == "d") {
    double d = 0;
    // from_chars does not look at the locale, so the decimal sign is a point whatever language was
    // chosen; the whole body must be used up, which refuses "1,5".
    auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
    if (body.empty() || ec != std::errc() || p != body.data() + body.size()) return bad();
    return Variant::fromR8(d);
  }
  if (prefix == "cy") {
    auto scaled = parseCurrency(body);
    if (!scaled)
      return scriptError("bad value \"" + std::string(word) + "\": " + scaled.error().message);
    return Variant::fromCy(scaled.value());
  }
  if (prefix == "b") {
    if (body == "1" || body == "true") return Variant::fromBool(true);
    if (body == "0" || body == "false") return Variant::fromBool(false);
    return bad();
  }
  if (prefix == "file") {
    // Unescaped so that a path can hold a blank, written \s; a literal backslash in it has to be
    // doubled.
    auto path = unescapeText(body);
    if (!path) return path.error();
    std::ifstream in(path.value(), std::ios::binary);
    if (!in) return scriptError("cannot read \"" + path.value() + "\"");
    std::ostringstream bytes;
    // Inserting an empty file sets the failure bit of bytes, but str() still gives the empty text
    // that is wanted.
    bytes << in.rdbuf();
    return Variant::fromText(bytes.str());
  }
  return bad();
}

// Stops at the first bad word. The ref: targets stored before it stay in ref_targets_, which does
// no harm to later values.
Result<std::vector<Variant>> ScriptRunner::values(std::span<const std::string> words) {
  std::vector<Variant> out;
  for (const std::string& w : words) {
    auto v = value(w);
    if (!v) return v.error();
    out.push_back(std::move(v).value());
  }
  return out;
}

// Builds an unsent block from the words of call, get, set, kind or cmd, with words[0] as the verb.
// All checks are made here, so nothing reaches the module when a line is wrong.
Result<BlockPtr> ScriptRunner::block(std::span<const std::string> words) {
  const std::string& verb = words[0];
  auto memberName = [&](size_t at) -> Result<std::string> {
    if (words.size() <= at) return scriptError("\"" + verb + "\" needs a name");
    std::string_view w = words[at];
    // The s: prefix is optional for names: "call s:Name" and "call Name" mean the same, and
    // escapes work in both.
    return unescapeText(startsWith(w, "s:") ? w.substr(2) : w);
  };
  if (verb == "cmd") {
    if (words.size() != 2) return scriptError("cmd NAME");
    auto name = memberName(1);
    if (!name) return name.error();
    BlockPtr b = makeCommand(name.value());
    setEventSupport(*b, events_.get());
    return b;
  }
  // In "kind K NAME" the kind comes first and moves the name from the second word to the third.
  size_t name_at = verb == "kind" ? 2 : 1;
  Variant kind;
  if (verb == "call")
    kind = Variant::fromI4(kCallMethod);
  else if (verb == "get")
    kind = Variant::fromI4(kGetProperty);
  else if (verb == "set")
    kind = Variant::fromI4(kSetProperty);
  else {
    if (words.size() < 3) return scriptError("kind K NAME ARG...");
    int32_t k = 0;
    // A bare number becomes a 32-bit kind; anything else is read as a value word, so "kind i2:1
    // NAME" sends the kind as a 16-bit integer.
    if (parseInteger(std::string_view(words[1]), k))
      kind = Variant::fromI4(k);
    else if (auto v = value(words[1]))
      kind = std::move(v).value();
    else
      return v.error();
  }
  // Has to come before subspan: it fails when there is no word at name_at, and so guarantees that
  // name_at + 1 is within words.
  auto name = memberName(name_at);
  if (!name) return name.error();
  std::span<const std::string> arg_words = words.subspan(name_at + 1);
  if (verb == "get" && !arg_words.empty()) return scriptError("get NAME");
  if (verb == "set" && arg_words.size() != 1) return scriptError("set NAME VALUE");
  // The slots before kFirstArgumentSlot are not free for arguments; the result, for one, is in
  // slot 0. Checked before the values are read, so no file is opened for a call that cannot be
  // made.
  if (arg_words.size() > static_cast<size_t>(kParamsStoreCapacity - kFirstArgumentSlot))
    return scriptError("more arguments than a call block holds");
  auto args = values(arg_words);
  if (!args) return args.error();
  return makeRequest(name.value(), kind, args.value());
}

Result<void> ScriptRunner::prepareInvoke(std::span<const std::string> words, Step& step) {
  if (words.size() < 3) return scriptError("invoke REF NAME ARG...");
  if (!startsWith(words[1], "$")) return scriptError("invoke needs $N or $N.K");
  auto held = reference(words[1]);
  if (!held) return held.error();
  // Refers into held or to what held points at, so held must stay alive until the interface has
  // been taken.
  const VARIANT& v = variantDeref(held.value());
  IUnknown* object = nullptr;
  if ((v.vt & ~VT_BYREF) == VT_DISPATCH || (v.vt & ~VT_BYREF) == VT_UNKNOWN)
    object = (v.vt & VT_BYREF) ? *v.ppunkVal : v.punkVal;
  if (!object) return scriptError("\"" + words[1] + "\" holds no object");
  // IDispatch comes first; the name checks are tried only when the object does not offer it.
  step.target = queryInterface<IDispatch>(object, IID_IDispatch);
  if (!step.target) {
    void* names = nullptr;
    // The module's name-check interface counts no references.
    if (Succeeded(object->QueryInterface(IID_IMethodNames, &names)))
      step.names = static_cast<IMethodNames*>(names);
    if (!step.names) return scriptError("\"" + words[1] + "\" holds no automation object");
  }
  auto member = unescapeText(words[2]);
  if (!member) return member.error();
  step.member = member.value();
  auto args = values(words.subspan(3));
  if (!args) return args.error();
  step.args = std::move(args).value();
  // execute reads args[0].bstrVal without looking at the count or type, and relies on this test.
  if (step.names && (step.args.size() != 1 || step.args[0].vt != VT_BSTR))
    return scriptError("a name check takes one s: text");
  return {};
}

// Makes the call and stores the outcome in step, without touching out_ or printed_. That keeps it
// fit to run on another thread, with numbering and output left to report.
void ScriptRunner::execute(Step& step) {
  if (step.is_invoke) {
    if (step.names) {
      // Removes what an earlier call may have left, as any information found after the check is
      // taken as its failure.
      clearErrorInfo();
      auto answer = askMethodNames(step.names, step.member, step.args[0].bstrVal);
      if (!answer) {
        step.invoke.hr = DISP_E_UNKNOWNNAME;
        step.invoke.description = "IMethodNames has no method \"" + step.member + "\"";
        return;
      }
      step.invoke.result = Variant::fromBool(*answer);
      // A name check returns only a bool, so a failure can be seen only here. The information
      // belongs to the thread, so it must be read on the one that made the check.
      if (auto info = takeErrorInfo()) {
        step.invoke.hr = E_FAIL;
        step.invoke.description = info->description;
      }
      return;
    }
    // The arguments are passed as a span over step.args, so the callee's changes are there when
    // report prints them.
    step.invoke = invokeByName(step.target.get(), step.member, step.args);
    return;
  }
  TTaskObject* context = step.task ? step.task->get() : nullptr;
  if (!options_.raw) {
    step.ok = module_.call(step.head.get(), context, false);
    return;
  }
  // The exception must be caught here and not in the caller: one that leaves the function of a
  // std::thread ends the whole process.
  try {
    step.ok = module_.call(step.head.get(), context, true);
  } catch (...) {
    step.escaped = describeCurrentException();
  }
}

// Prints the outcome and keeps its values: one object for a late-bound call, one for each block of
// a chain.
void ScriptRunner::report(Step& step) {
  if (step.is_invoke) {
    Json o = startObject(step.lines.front());
    o.set("ok", Succeeded(step.invoke.hr));
    o.set("hresult", hresultText(step.invoke.hr));
    o.set("description", step.invoke.description);
    PrintedTables printed;
    o.set("result", variantToJson(step.invoke.result, printed, "/result"));
    o.set("args", valuesJson(step.args, printed));
    // The result is moved only after its JSON has been made. The arguments are copied with their
    // references followed, as their targets are cleared before the next line.
    Printed p{true, std::move(step.invoke.result), {}};
    for (const Variant& a : step.args)
      p.args.push_back(settled(a));
    print(o, std::move(p));
    return;
  }
  // The module may have freed the blocks after a reserved command.
  std::vector<TParams*> alive = chainBlocks(step.head.get());
  // Runs over the number of blocks sent, not those still there, so the numbering does not depend
  // on what the module freed.
  for (size_t i = 0; i < step.block_count; ++i) {
    Json o = startObject(step.lines[i]);
    // One exception ends the call of the whole chain, so it is shown once, with the first block.
    if (i == 0 && step.escaped) {
      Json e;
      e.set("code", step.escaped->code);
      e.set("description", step.escaped->description);
      o.set("exception", std::move(e));
    }
    if (i >= alive.size()) {
      o.set("ok", step.ok);
      o.set("freed", true);
      // Kept without values: if this is object 3, a later $3 is refused with "holds no values",
      // and the next object is still number 4.
      print(o, {});
      continue;
    }
    const TParams& b = *alive[i];
    const int32_t count = valueCount(b);
    Printed p;
    p.has_values = true;
    // Slot 0 holds the result; a block without values leaves the result empty.
    if (count > 0) p.result = settled(valueAt(b, 0));
    for (int32_t k = kFirstArgumentSlot; k < count; ++k)
      p.args.push_back(settled(valueAt(b, k)));
    // After an exception the first object shows only that. The other blocks still print their
    // fields, with ok false, because the call never gave an answer.
    if (!(i == 0 && step.escaped)) {
      o.set("ok", step.ok);
      o.set("flag", static_cast<int32_t>(b.ErrorFlag ? 1 : 0));
      o.set("code", b.ErrorCode);
      o.set("source", variantText(b.ErrorSource));
      o.set("description", variantText(b.ErrorDescription));
      // New for each object, because the pointers to repeated tables are valid only within one
      // object.
      PrintedTables printed;
      o.set("result", variantToJson(p.result, printed, "/result"));
      o.set("args", valuesJson(p.args, printed));
      if (step.task) o.set("keepalive", step.task->keepAliveCount());
    }
    print(o, std::move(p));
  }
}

void ScriptRunner::sendChain(BlockPtr head, std::vector<int> lines, bool on_thread) {
  Step step;
  step.head = std::move(head);
  // A single block counts as a chain of one, so both kinds take the same path from here.
  step.block_count = chainBlocks(step.head.get()).size();
  step.lines = std::move(lines);
  step.task = task_;
  if (on_thread)
    std::thread([&] { execute(step); }).join();
  else
    execute(step);
  report(step);
}

void ScriptRunner::printInfo() {
  Json o = startObject(current_line_);
  IPluInfo* info = module_.info();
  // Without the interface the object still gets a number, with the module's reason in "error".
  if (!info) {
    o.set("info", nullptr);
    o.set("error", module_.infoError());
    print(o, {});
    return;
  }
  // Calls a getter that hands over a BSTR and frees it after the copy to UTF-8. A failed getter
  // leaves its field without a text, and the other fields are still read.
  auto text = [](auto getter) -> Json {
    BSTR s = nullptr;
    HRESULT hr = getter(&s);
    Json out = Succeeded(hr) ? Json(bstrToUtf8(s)) : Json();
    bstrFree(s);
    return out;
  };
  // zero fixes the type whose address the getter receives: uint16_t for GetBuild, int32_t for the
  // others.
  auto number = [](auto getter, auto zero) -> Json {
    auto n = zero;
    return Succeeded(getter(&n)) ? Json(static_cast<int64_t>(n)) : Json();
  };
  Json i;
  i.set("GetFileName", text([&](BSTR* s) { return info->GetFileName(s); }));
  i.set("GetVersionText", text([&](BSTR* s) { return info->GetVersionText(s); }));
  i.set("GetBuild", number([&](uint16_t* n) { return info->GetBuild(n); }, uint16_t{0}));
  i.set("GetDriverCode", number([&](int32_t* n) { return info->GetDriverCode(n); }, 0));
  i.set("GetFrameworkCode", number([&](int32_t* n) { return info->GetFrameworkCode(n); }, 0));
  Json::Array models;
  // The models end at the first index that fails or gives no object; the limit ends the loop for a
  // module that answers every index.
  for (int32_t index = 0; index < 1000; ++index) {
    IModelPlu* raw = nullptr;
    if (Failed(info->GetModel(index, &raw)) || !raw) break;
    // Takes over the reference that GetModel returned without adding one, and releases it at the
    // end of each round.
    auto model = ComPtr<IModelPlu>::adopt(raw);
    Json m;
    GUID id{};
    m.set("GetModelId", Succeeded(model->GetModelId(&id)) ? Json(guidToText(id)) : Json());
    m.set("GetIdentif", text([&](BSTR* s) { return model->GetIdentif(s); }));
    m.set("GetModelName", text([&](BSTR* s) { return model->GetModelName(s); }));
    m.set("GetClassIdentif", text([&](BSTR* s) { return model->GetClassIdentif(s); }));
    m.set("GetDeviceType", text([&](BSTR* s) { return model->GetDeviceType(s); }));
    m.set("GetNumber1", number([&](int32_t* n) { return model->GetNumber1(n); }, 0));
    m.set("GetNumber2", number([&](int32_t* n) { return model->GetNumber2(n); }, 0));
    m.set("GetNumber3", number([&](int32_t* n) { return model->GetNumber3(n); }, 0));
    m.set("GetNumber4", number([&](int32_t* n) { return model->GetNumber4(n); }, 0));
    m.set("GetUseZQ", number([&](int32_t* n) { return model->GetUseZQ(n); }, 0));
    m.set("GetParamsXml", text([&](BSTR* s) { return model->GetParamsXml(s); }));
    m.set("GetReservedValue", number([&](int32_t* n) { return model->GetReservedValue(n); }, 0));
    models.push_back(std::move(m));
  }
  i.set("GetModel", Json(std::move(models)));
  IMethodNames* names = nullptr;
  // Only the presence of the interface is printed; the pointer is not released, as it counts no
  // references.
  info->GetMethodNames(&names);
  i.set("GetMethodNames", names != nullptr);
  // Getters that failed may have left error information, which must not be taken for that of a
  // later call.
  clearErrorInfo();
  o.set("info", std::move(i));
  print(o, {});
}

Json ScriptRunner::startObject(int line) const {
  Json o;
  // The number the object will have once print adds its entry, so each startObject must be
  // followed by its print before the next one begins.
  o.set("n", static_cast<int64_t>(printed_.size() + 1));
  o.set("line", line);
  return o;
}

void ScriptRunner::print(const Json& object, Printed printed) {
  // Flushed after each line, so the answers so far are out even if the next call brings the
  // process down.
  out_ << object.dump() << '\n' << std::flush;
  // Added for every printed object, with or without values, since $N finds its entry by position N
  // - 1.
  printed_.push_back(std::move(printed));
}

} // namespace plu::loader
