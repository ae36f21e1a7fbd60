// Runs the plu-host command on the test module with a script and parses what it prints.
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "loader/plu_host/json.h"
#include "support/temp_dir.h"

extern char** environ;

namespace plu::test {

struct HostRun {
  int status = -1;      // the exit status, -1 when the command did not exit normally
  long peak_rss_kb = 0; // the command's peak resident memory
  std::vector<loader::Json> objects;
  std::string out;
  std::string err;

  // The object made by the command on script line `line` (1-based).
  [[nodiscard]] const loader::Json& at(int line) const {
    for (const loader::Json& o : objects)
      if (o["line"].isInteger() && o["line"].integer() == line) return o;
    ADD_FAILURE() << "no object of script line " << line << " in:\n" << out;
    static const loader::Json none;
    return none;
  }
};

// Variables set (or, without a value, unset) for one command only, so that commands with
// different settings can run side by side.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

inline std::vector<std::string> EnvironmentWith(const EnvChanges& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool changed = false;
    for (const auto& change : changes)
      changed = changed || change.first == name;
    if (!changed) env.push_back(entry);
  }
  for (const auto& [name, value] : changes)
    if (value) env.push_back(name + "=" + *value);
  return env;
}

// Runs plu-host with the given arguments; what it prints is parsed as JSON lines when `json`.
// cwd: the folder the command runs in (this process's own when empty).
inline HostRun RunHostCommand(std::vector<std::string> args, bool json = true,
                              const std::string& cwd = {}, const EnvChanges& env = {}) {
  TempDir dir;
  args.insert(args.begin(), PLU_HOST);
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, dir.file("out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, dir.file("err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> env_entries = EnvironmentWith(env);
  std::vector<char*> envp;
  for (std::string& e : env_entries)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  HostRun run;
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return run;
  }
  int wait_status = 0;
  rusage usage{};
  wait4(pid, &wait_status, 0, &usage);
  if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  run.peak_rss_kb = usage.ru_maxrss;
  run.out = dir.read("out");
  run.err = dir.read("err");
  std::istringstream lines(run.out);
  for (std::string line; json && std::getline(lines, line);) {
    auto j = loader::Json::parse(line);
    if (!j) {
      ADD_FAILURE() << "not JSON: " << line << " (" << j.error().message << ")";
      continue;
    }
    run.objects.push_back(std::move(j).value());
  }
  return run;
}

inline HostRun RunHost(std::string_view script, std::vector<std::string> options = {},
                       std::string module = PLU_TEST_MODULE, const std::string& cwd = {},
                       const EnvChanges& env = {}) {
  TempDir dir;
  dir.write("script.txt", script);
  options.push_back(module);
  options.push_back(dir.file("script.txt"));
  return RunHostCommand(std::move(options), true, cwd, env);
}

// The text of a value in the output form, or of a typed object's "value".
inline std::string TextOf(const loader::Json& v) {
  const loader::Json& inner = v.isObject() ? v["value"] : v;
  return inner.isString() ? inner.string() : v.dump();
}

} // namespace plu::test
