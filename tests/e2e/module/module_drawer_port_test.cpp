// The drawer code's port through plu-host on the module: what the host is told when the port's
// settings are bad, and what the printer at the other end sees.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include "module_host.h"
#include "support/loopback_listener.h"
#include "support/port_device_fake.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

TEST(ModuleDrawerPort, TcpWriteTimeOutThatIsNoNumberFailsEachDrawerAndClosesItsConnection) {
  LoopbackListener listener;
  const PrinterSettings printer{"Касса", printServer().queueForCurrentTest(), "", 32};
  Script script;
  script.addPrinter(printer, 1,
                    {{"InterfaceType", "3"},
                     {"IPAddress", "127.0.0.1"},
                     {"IPPort", listener.portText()},
                     {"TimeOutWrite", "abc"}});
  const int first = script.add("call ОткрытьДенежныйЯщик i:0");
  const int second = script.add("call ОткрытьДенежныйЯщик i:0");
  const auto out = RunModule(script.text());
  ASSERT_EQ(out.size(), static_cast<size_t>(script.blocks()));
  ExpectAnswer(out[2], 0, "");
  for (int block : {first, second}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(out[block - 1]["code"].integer(), 6) << out[block - 1].dump();
    EXPECT_EQ(out[block - 1]["description"].string(), "Ошибка открытия ящика. Неизвестная ошибка");
  }
  // The second drawer did not meet the first one's connection again: that was closed.
  ASSERT_TRUE(listener.waitForConnections(2));
  EXPECT_EQ(listener.connectionCount(), 2u);
  EXPECT_EQ(listener.openWhenAccepted(1), 0u);
  EXPECT_TRUE(Eventually([&] { return listener.peerClosed(1); }));
  EXPECT_EQ(listener.receivedAll(), "");
}

// With a device folder set, ports are found there only: a folder not made yet, or one without
// the port's link, is a port that is not available, never the system's port of that number.
TEST(ModuleDrawerPort, PortsResolveThroughTheDeviceFolderOnly) {
  TempDir dir;
  PtyPair pty;
  dir.link("com1", pty.slavePath());
  struct Case {
    const char* what;
    std::string folder;
    const char* interface_type;
    const char* port;
    int code;
    const char* description;
  } const cases[] = {
      {"COM: folder missing", dir.file("absent"), "0", "77", 6,
       "Ошибка открытия ящика. Порт недоступен"},
      {"LPT: folder missing", dir.file("absent"), "1", "77", 6,
       "Ошибка открытия ящика. Порт недоступен"},
      {"COM: no link", dir.path(), "0", "77", 6, "Ошибка открытия ящика. Порт недоступен"},
      {"LPT: no link", dir.path(), "1", "77", 6, "Ошибка открытия ящика. Порт недоступен"},
      {"COM: the link", dir.path(), "0", "1", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv devices("PLU_DEVICES", c.folder);
    Script script;
    script.addPrinter({"Касса", printServer().queueForCurrentTest(), "", 32}, 1,
                      {{"InterfaceType", c.interface_type},
                       {"PortNumber", c.port},
                       {"Baud", "9600"},
                       {"FlowControl", "2"}});
    const int drawer = script.add("call ОткрытьДенежныйЯщик i:0");
    const auto out = RunModule(script.text());
    ASSERT_EQ(out.size(), static_cast<size_t>(script.blocks()));
    ExpectAnswer(out[drawer - 1], c.code, c.description);
    EXPECT_EQ(pty.drain(), c.code == 0 ? std::string(kDrawerCode) : "");
  }
}

// Files may not grow past a size while the scope lasts, for this process and the commands it
// starts, as on a nearly full disk; a write past it fails instead of ending the process.
class ScopedFileSizeLimit {
public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old_), 0);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limited{bytes, old_.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  }
  ~ScopedFileSizeLimit() {
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &old_), 0);
    ::signal(SIGXFSZ, old_handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
  rlimit old_{};
  sighandler_t old_handler_ = SIG_DFL;
};

// A drawer code that does not fit on the disk goes into the drawer's file not at all: the host
// is told, and the file keeps only whole codes.
TEST(ModuleDrawerPort, FullDiskLeavesTheDrawerFileWithWholeCodes) {
  TempDir dir;
  std::string codes;
  for (int i = 0; i < 13107; ++i)
    codes += kDrawerCode;
  dir.write("drawer.bin", codes);
  const PrinterSettings printer{"Касса", printServer().queueForCurrentTest(),
                                dir.file("drawer.bin"), 32};
  Script script;
  script.addPrinter(printer, 1);
  const int drawer = script.add("call ОткрытьДенежныйЯщик i:0");
  std::vector<loader::Json> out;
  {
    // Room for one byte more: the host's own output stays far below it.
    ScopedFileSizeLimit limit(codes.size() + 1);
    out = RunModule(script.text());
  }
  ASSERT_EQ(out.size(), static_cast<size_t>(script.blocks()));
  ExpectAnswer(out[drawer - 2], 0, "");
  EXPECT_EQ(out[drawer - 1]["code"].integer(), 6) << out[drawer - 1].dump();
  EXPECT_EQ(out[drawer - 1]["description"].string(), "Ошибка открытия ящика. Неизвестная ошибка");
  const std::string after = dir.read("drawer.bin");
  EXPECT_EQ(after.size(), codes.size());
  EXPECT_TRUE(after == codes) << "the drawer file changed";
}

} // namespace
} // namespace plu::test
