// A host that chose its print server through libcups itself (cupsSetServer) and drives the module
// through the loader library in its own process: with CUPS_SERVER unset the module prints on the
// host's server; a set CUPS_SERVER still names the server.
// A program of its own: linking libcups would put the print server's client into the process
// that checks the module maps none.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <ostream>
#include <string>
#include <vector>

#include "loader/call_block.h"
#include "loader/plugin_module.h"
#include "module/module_host.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

using platform::automation::Variant;

// The module's answer to one request: its code, 0 when the call succeeded.
struct Answer {
  bool ok = false;
  int code = 0;
};

Answer Call(const loader::PluginModule& module, const char* name, int32_t kind,
            const std::vector<Variant>& args) {
  const loader::BlockPtr block = loader::makeRequest(name, Variant::fromI4(kind), args);
  const bool ok = module.call(block.get(), nullptr);
  return {ok && block->ErrorFlag == 0, block->ErrorCode};
}

// Undoes the host's choice, so libcups reads its configuration again.
struct HostServer {
  explicit HostServer(const std::string& server) { cupsSetServer(server.c_str()); }
  ~HostServer() { cupsSetServer(nullptr); }
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;
};

struct ServerCase {
  const char* what;
  bool host_chooses_private; // else the host's choice is a socket nothing listens on
  bool env_names_private;    // else CUPS_SERVER is unset
  int switch_on_code;
};

void PrintTo(const ServerCase& c, std::ostream* os) {
  *os << c.what;
}

class HostChosenServer : public ::testing::TestWithParam<ServerCase> {};

TEST_P(HostChosenServer, DeviceSwitchesOnAndPrintsOnTheServerThatApplies) {
  const ServerCase& c = GetParam();
  TempDir dir;
  const std::string private_server = printServer().socket(); // sets CUPS_SERVER
  const std::string queue = printServer().queueForCurrentTest();
  const std::string line = std::string("Чек хоста: ") + c.what;
  const std::size_t jobs_before = printServer().jobs(queue).size();

  ScopedEnv env("CUPS_SERVER", c.env_names_private ? private_server.c_str() : nullptr);
  const HostServer chosen(c.host_chooses_private ? private_server : dir.file("nothing.sock"));

  auto module = loader::PluginModule::load(PLU_MODULE);
  ASSERT_TRUE(module) << module.error().message;
  loader::PluginModule& m = *module.value();
  const PrinterSettings printer{"Касса", queue, dir.file("drawer.bin"), 32};
  ASSERT_TRUE(
      Call(m, "ДобавитьУстройство", kCallMethod, {Variant::fromText(DeviceXml(printer))}).ok);
  ASSERT_TRUE(Call(m, "НомерУстройства", kSetProperty, {Variant::fromI4(1)}).ok);
  EXPECT_EQ(Call(m, "Включить", kCallMethod, {Variant::fromI4(1)}).code, c.switch_on_code);
  if (c.switch_on_code == 0) {
    EXPECT_TRUE(Call(m, "Печать", kCallMethod, {Variant::fromText(line)}).ok);
    EXPECT_TRUE(Call(m, "ВыполнитьПечать", kCallMethod, {}).ok);
  }
  m.unload();

  const std::vector<PrintedJob> jobs = printServer().jobs(queue);
  if (c.switch_on_code != 0) {
    EXPECT_EQ(jobs.size(), jobs_before);
    return;
  }
  ASSERT_EQ(jobs.size(), jobs_before + 1);
  const auto done = printServer().waitForJob(jobs.back().id);
  ASSERT_TRUE(done && !done->document.empty());
  const std::string text = pdfText(done->document);
  EXPECT_NE(text.find(line), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostChosenServer,
                         ::testing::Values(
                             // The host's own choice is the server when the variable is unset...
                             ServerCase{"HostsChoice", true, false, 0},
                             ServerCase{"HostsDeadServer", false, false, 3},
                             // ...and the variable, where it is set, names the server over it.
                             ServerCase{"VariableOverHostsChoice", false, true, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace plu::test
