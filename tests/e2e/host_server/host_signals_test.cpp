// A host with a SIGPIPE handler of its own: a receipt, a print server that drops the connection on
// the way and a drawer write to a port nobody reads any more leave the handler installed and
// never call it. Each case runs in a new process of this program: libcups touches the signal on
// the first connection of a process only.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "loader/call_block.h"
#include "loader/plugin_module.h"
#include "module/module_host.h"
#include "support/fifo_reader.h"
#include "support/socket_relay.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

using platform::automation::Variant;

std::atomic<int> host_sigpipes{0};
void OnHostSigpipe(int) {
  host_sigpipes.fetch_add(1);
}

bool HostHandlerInstalled() {
  struct sigaction now {};
  return sigaction(SIGPIPE, nullptr, &now) == 0 && now.sa_handler == &OnHostSigpipe;
}

// The code of one call, 0 when it succeeded.
int Call(const loader::PluginModule& module, const char* name, int32_t kind,
         const std::vector<Variant>& args = {}) {
  const loader::BlockPtr block = loader::makeRequest(name, Variant::fromI4(kind), args);
  const bool ok = module.call(block.get(), nullptr);
  return ok && block->ErrorFlag == 0 ? 0 : block->ErrorCode;
}

enum class Peer { Present, PrintServerDrops, DrawerReaderGone };

struct SignalCase {
  const char* what;
  Peer peer;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.what;
}

// Everything after the last print leaves the host's handler installed and uncalled; else the
// process ends with a failure status and says what went wrong.
[[noreturn]] void RunAsHost(const SignalCase& c) {
  struct sigaction mine {};
  mine.sa_handler = &OnHostSigpipe;
  sigemptyset(&mine.sa_mask);
  sigaction(SIGPIPE, &mine, nullptr);
  int failures = 0;
  auto expect = [&failures](bool holds, const std::string& what) {
    if (holds) return;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
  };

  const TempDir dir;
  const std::string queue = printServer().queueForCurrentTest();
  const std::string fifo = dir.makeFifo("usb0");
  FifoReader drawer(fifo);
  const PrinterSettings printer{"Касса", queue, "", 32};
  const PortSettings port{
      {"InterfaceType", "2"}, {"USBPrinter", fifo}, {"IsOpen", "1"}, {"TimeOutWrite", "1"}};

  auto loaded = loader::PluginModule::load(PLU_MODULE);
  expect(loaded.ok(), "the module loads");
  if (!loaded) std::_Exit(1);
  loader::PluginModule& module = *loaded.value();
  expect(Call(module, "ДобавитьУстройство", kCallMethod,
              {Variant::fromText(DeviceXml(printer, port))}) == 0,
         "the device is added");
  expect(Call(module, "НомерУстройства", kSetProperty, {Variant::fromI4(1)}) == 0,
         "the device is chosen");
  expect(Call(module, "Включить", kCallMethod, {Variant::fromI4(1)}) == 0, "the device is on");

  std::optional<SocketRelay> relay;
  std::optional<ScopedEnv> via;
  std::string receipt = "Чек";
  if (c.peer == Peer::PrintServerDrops) {
    relay.emplace(dir.file("relay.sock"), printServer().socket(), SocketRelay::Break::Drop, 8192);
    via.emplace("CUPS_SERVER", relay->path());
    // Long enough that the document is still on its way when the connection is gone.
    for (int i = 0; i < 3000; ++i)
      receipt += "\r\nСтрока " + std::to_string(i * 7919 % 100003);
  }
  expect(Call(module, "Печать", kCallMethod, {Variant::fromText(receipt)}) == 0, "Печать");
  const int printed = Call(module, "ВыполнитьПечать", kCallMethod);
  expect(printed == (c.peer == Peer::PrintServerDrops ? 20000 : 0),
         "ВыполнитьПечать answered " + std::to_string(printed));
  if (c.peer == Peer::DrawerReaderGone) {
    expect(drawer.read(kDrawerCode.size()) == kDrawerCode, "the drawer code after the receipt");
    drawer.close();
    const int opened = Call(module, "ОткрытьДенежныйЯщик", kCallMethod, {Variant::fromI4(0)});
    expect(opened == 6, "ОткрытьДенежныйЯщик answered " + std::to_string(opened));
  }
  module.unload();

  expect(HostHandlerInstalled(), "the host's SIGPIPE handler is still installed");
  expect(host_sigpipes.load() == 0,
         "the host's handler was called " + std::to_string(host_sigpipes.load()) + " times");
  std::_Exit(failures == 0 ? 0 : 1);
}

class HostSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(HostSignals, TheHostsSigpipeHandlerStaysAndIsNeverCalled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // a new process, not a copy of this one
  EXPECT_EXIT(RunAsHost(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostSignals,
    ::testing::Values(SignalCase{"AReceipt", Peer::Present},
                      SignalCase{"APrintServerThatDrops", Peer::PrintServerDrops},
                      SignalCase{"ADrawerPortNobodyReads", Peer::DrawerReaderGone}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace plu::test
