// A print server that goes away between two receipts, refuses jobs or stops answering: the host
// is told, no drawer opens, and the receipt is kept and prints once the server takes jobs again.
// Each test runs a print server of its own, so the one the other tests share is never stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/printing/printer_list.h"
#include "src/driver/driver_fixture.h"
#include "support/print_server.h"
#include "support/scoped_env.h"
#include "support/socket_relay.h"
#include "support/temp_dir.h"

namespace plu {
namespace {

using namespace std::chrono_literals;
using test::Text;

class PrintServerFault : public test::DriverTest {
protected:
  void SetUp() override {
    DriverTest::SetUp();
    queue_ = server_.server().queueForCurrentTest();
    device_ = AddPrinter();
    device_->SetParamText("WinPrinter", queue_);
    device_->SetParamText("WinPrinterFont", "DejaVu Sans Mono;10");
    device_->SetParamText("InterfaceType", "5");
    device_->SetParamText("FileName", dir_.file("drawer.bin"));
    device_->SetParamText("ModelPrinter", "0");
    device_->SetParamText("ESCBeep", "27+112+0+50+50");
    device_->SwitchOn();
    ASSERT_TRUE(device_->GetOpened());
  }
  void TearDown() override {
    // The next test in this process waits for its server as long as the module does.
    platform::printing::setServerTimeout(platform::printing::kDefaultServerTimeout);
    DriverTest::TearDown();
  }

  // The texts of the jobs the queue received, oldest first, each once it has finished.
  [[nodiscard]] std::vector<std::string> printed() const {
    std::vector<std::string> texts;
    for (const auto& job : server_.server().jobs(queue_)) {
      const auto done = server_.server().waitForJob(job.id);
      EXPECT_TRUE(done && !done->document.empty()) << "job " << job.id;
      if (done && !done->document.empty()) texts.push_back(test::pdfText(done->document));
    }
    return texts;
  }

  // One buffered receipt through the host's methods; the outcome of "ВыполнитьПечать".
  test::Outcome receipt(std::string_view line) {
    EXPECT_TRUE(Call("Печать", {Text(line)}).ok);
    const auto started = std::chrono::steady_clock::now();
    test::Outcome outcome = Call("ВыполнитьПечать", {});
    // Five times what the slowest of them (a frozen server) takes on a quiet machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    return outcome;
  }

  test::OwnPrintServer server_{test::kPrintServerScript};
  test::TempDir dir_;
  std::string queue_;
  TManagerP_Quorel2* device_ = nullptr;
  const std::string bell_{"\x1b\x70\x00\x32\x32", 5};
};

TEST_F(PrintServerFault, StoppedBetweenTwoReceiptsKeepsTheSecondUntilItIsBack) {
  ASSERT_EQ(receipt("Первый чек").code, 0);
  ASSERT_EQ(printed().size(), 1u);

  ASSERT_TRUE(server_.run("stop"));
  const test::Outcome failed = receipt("Второй чек");
  EXPECT_EQ(failed.code, 3);
  EXPECT_EQ(failed.description, "Устройство не обнаружено");
  // Nothing reached the server: the receipt stays and opens no drawer.
  EXPECT_EQ(device_->PrintBuffer, std::vector<std::string>{"Второй чек"});
  EXPECT_EQ(dir_.read("drawer.bin"), bell_);

  ASSERT_TRUE(server_.run("start"));
  EXPECT_EQ(Call("ВыполнитьПечать", {}).code, 0);
  EXPECT_TRUE(device_->PrintBuffer.empty());
  const auto texts = printed();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("Первый чек"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("Второй чек"), std::string::npos) << texts[1];
  EXPECT_EQ(texts[1].find("Первый чек"), std::string::npos) << texts[1];
  EXPECT_EQ(dir_.read("drawer.bin"), bell_ + bell_);
}

TEST_F(PrintServerFault, QueueThatRefusesJobsKeepsTheReceiptUntilItAcceptsAgain) {
  ASSERT_TRUE(server_.admin("cupsreject", queue_));
  const test::Outcome failed = receipt("Отклонённый чек");
  // The server's refusal reaches the host as the call's exception, with the server's reason.
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.code, 20000);
  EXPECT_EQ(failed.description.rfind("Windows: creating the print job: ", 0), 0u)
      << failed.description;
  EXPECT_EQ(device_->PrintBuffer, std::vector<std::string>{"Отклонённый чек"});
  EXPECT_EQ(dir_.read("drawer.bin"), "");

  ASSERT_TRUE(server_.admin("cupsaccept", queue_));
  EXPECT_EQ(Call("ВыполнитьПечать", {}).code, 0);
  const auto texts = printed();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("Отклонённый чек"), std::string::npos) << texts[0];
  EXPECT_EQ(dir_.read("drawer.bin"), bell_);
}

TEST_F(PrintServerFault, ServerThatStopsAnsweringFailsTheReceiptInBoundedTime) {
  // Each exchange the receipt needs with the server waits this long.
  platform::printing::setServerTimeout(500ms);
  ASSERT_TRUE(server_.signal("STOP"));
  const test::Outcome failed = receipt("Чек при зависшем сервере");
  EXPECT_EQ(failed.code, 3);
  // The server never answered on the queue: the receipt waits for it, with no drawer.
  EXPECT_EQ(device_->PrintBuffer, std::vector<std::string>{"Чек при зависшем сервере"});
  EXPECT_EQ(dir_.read("drawer.bin"), "");

  ASSERT_TRUE(server_.signal("CONT"));
  EXPECT_EQ(Call("ВыполнитьПечать", {}).code, 0);
  const auto texts = printed();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("Чек при зависшем сервере"), std::string::npos) << texts[0];
  EXPECT_EQ(dir_.read("drawer.bin"), bell_);
}

} // namespace
} // namespace plu

namespace plu {
namespace {

// A receipt long enough that its document is still on its way when the connection breaks.
std::string LongReceipt() {
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += "Строка " + std::to_string(i * 7919 % 100003) + " чека\r\n";
  return text;
}

struct BreakCase {
  const char* what;
  test::SocketRelay::Break how;
  bool kill_server; // the real server killed while the relay holds the connection
  const char* text; // the failure's text after "Windows: sending the document: "
};

void PrintTo(const BreakCase& c, std::ostream* os) {
  *os << c.what;
}

// The document's connection broken on its way through a relay in front of the test's server.
// What libcups last said on the thread was the success of the request before, which is no
// reason for a failure.
class PrintServerBreak : public PrintServerFault,
                         public ::testing::WithParamInterface<BreakCase> {};

TEST_P(PrintServerBreak, TheFailureNamesWhatBrokeAndNoDrawerOpens) {
  const BreakCase& c = GetParam();
  const bool held_for_good = c.how == test::SocketRelay::Break::Hold && !c.kill_server;
  if (held_for_good) platform::printing::setServerTimeout(2s);
  // Every request of the receipt but the document's stays far below the mark.
  test::SocketRelay relay(dir_.file("relay.sock"), server_.server().socket(), c.how, 8192);
  test::ScopedEnv via("CUPS_SERVER", relay.path());
  ASSERT_TRUE(Call("Печать", {Text(LongReceipt())}).ok);
  test::Outcome failed;
  std::thread printing([&] { failed = Call("ВыполнитьПечать", {}); });
  if (c.kill_server) {
    EXPECT_TRUE(relay.waitForMark(30s));
    EXPECT_TRUE(server_.signal("KILL"));
    relay.release();
  }
  printing.join();
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.code, 20000);
  EXPECT_EQ(failed.description, std::string("Windows: sending the document: ") + c.text);
  // The receipt stays for another try.
  EXPECT_EQ(device_->PrintBuffer.size(), 1u);
  EXPECT_EQ(dir_.read("drawer.bin"), "");
}

using Break = test::SocketRelay::Break;
constexpr const char* kDropped = "the connection to the print server dropped";

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintServerBreak,
    ::testing::Values(BreakCase{"DroppedWhileTheDocumentIsSent", Break::Drop, false, kDropped},
                      // The server has the whole document (and makes the job) but its answer
                      // never arrives.
                      BreakCase{"DroppedAtTheAnswer", Break::DropAtAnswer, false, kDropped},
                      BreakCase{"ServerKilledWhileTheDocumentIsSent", Break::Hold, true, kDropped},
                      BreakCase{"ServerStopsReadingTheDocument", Break::Hold, false,
                                "the print server did not answer in time"},
                      // The server asked about the printer went away before the document.
                      BreakCase{"ServerGoneBeforeTheDocument", Break::GoneAfterFirst, false,
                                "the connection to the print server failed: Connection refused"}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace plu
