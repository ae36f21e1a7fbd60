// The plu-host script language: one command a line (call, get, set, kind, cmd, chain/end,
// task/notask, thread, invoke, info), values in the loader's value syntax, one JSON object
// printed a line for every call block, late-bound call and info request.
#pragma once

#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loader/call_block.h"
#include "loader/host_events.h"
#include "loader/plu_host/json.h"
#include "loader/plugin_module.h"
#include "loader/task_object.h"
#include "platform/automation/variant.h"
#include "platform/result.h"

namespace plu::loader {

struct ScriptOptions {
  bool raw = false; // send through the raw entry and report escaping exceptions
};

// One command of the script language: the parser's table, which --help shows too.
struct ScriptCommand {
  std::string_view name;
  std::string_view synopsis; // the command with its operands
  std::string_view meaning;
  bool block = false; // makes one call block, so it may stand in a chain
};
[[nodiscard]] std::span<const ScriptCommand> scriptCommands();

struct ScriptError {
  int line = 0;
  std::string message;
};

// "s:" text escapes: \r \n \t \\ and \s for a blank.
[[nodiscard]] platform::Result<std::string> unescapeText(std::string_view text);
// The words of a line; a json: value (also after ref:) runs to the end of its balanced value.
[[nodiscard]] platform::Result<std::vector<std::string>> splitWords(std::string_view line);

// Answers a $N or $N.K word with the value it names.
using ReferenceLookup = std::function<platform::Result<Variant>(std::string_view word)>;
// One value word: i: i2: d: cy: b: s: file: ref: json: empty null $N $N.K. The variables that
// ref: values point at are kept in ref_targets, which must outlive every use of the value.
[[nodiscard]] platform::Result<Variant>
parseValue(std::string_view word, std::deque<Variant>& ref_targets, const ReferenceLookup& lookup);

class ScriptRunner {
public:
  ScriptRunner(PluginModule& module, std::ostream& out, ScriptOptions options = {});
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Runs the lines in order; stops at the first script error.
  [[nodiscard]] std::optional<ScriptError> run(std::istream& script);
  [[nodiscard]] std::optional<ScriptError> run(std::string_view script);
  // Drops every value held for $N, before the module that made them goes away.
  void releaseValues();
  [[nodiscard]] HostEventSupport& events() { return *events_; }

private:
  struct Printed {
    bool has_values = false;
    Variant result;
    std::vector<Variant> args;
  };
  struct Step; // one command, prepared on this thread and possibly run on another

  [[nodiscard]] platform::Result<void> line(std::string_view text);
  [[nodiscard]] platform::Result<Variant> value(std::string_view word) {
    return parseValue(word, ref_targets_, [this](std::string_view w) { return reference(w); });
  }
  [[nodiscard]] platform::Result<Variant> reference(std::string_view word);
  [[nodiscard]] platform::Result<std::vector<Variant>> values(std::span<const std::string> words);
  [[nodiscard]] platform::Result<BlockPtr> block(std::span<const std::string> words);
  [[nodiscard]] platform::Result<void> prepareInvoke(std::span<const std::string> words,
                                                     Step& step);
  void execute(Step& step);
  void report(Step& step);
  void sendChain(BlockPtr head, std::vector<int> lines, bool on_thread);
  void printInfo();
  // Starts an output object: its number and the script line that made it.
  [[nodiscard]] Json startObject(int line) const;
  void print(const Json& object, Printed printed);

  PluginModule& module_;
  std::ostream& out_;
  ScriptOptions options_;
  platform::automation::ComPtr<HostEventSupport> events_;
  std::shared_ptr<TaskObject> task_;
  std::vector<Printed> printed_;
  std::optional<std::vector<BlockPtr>> chain_; // open between "chain" and "end"
  std::vector<int> chain_lines_;               // the script line of each block of the chain
  int chain_line_ = 0;
  int current_line_ = 0;
  std::deque<Variant> ref_targets_; // what ref: values point at, for one command
};

} // namespace plu::loader
