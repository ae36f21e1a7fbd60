// What switching on, a receipt and a drawer code cost the print server, counted in the access log
// of a server of the test's own (the shared one also serves every other test).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/driver/driver_fixture.h"
#include "support/print_server.h"
#include "support/temp_dir.h"

namespace plu {
namespace {

using namespace std::chrono_literals;
using test::I4;
using test::Text;

class CountedPrintServer {
public:
  // The operations of the requests the server answered while `action` ran.
  [[nodiscard]] std::vector<std::string> requestsDuring(const std::function<void()>& action) {
    const std::size_t from = mark();
    action();
    const std::size_t to = mark();
    const std::vector<std::string> lines = logLines();
    std::vector<std::string> operations;
    for (std::size_t i = from + 1; i < to; ++i) {
      // ... "POST / HTTP/1.1" 200 123 Get-Printer-Attributes successful-ok
      std::istringstream words(lines[i]);
      std::vector<std::string> all;
      for (std::string w; words >> w;)
        all.push_back(w);
      // The operation is the last word but one, before the status. A line too short for that is
      // passed on whole, so that it shows up in the failed comparison.
      operations.push_back(all.size() >= 2 ? all[all.size() - 2] : lines[i]);
    }
    return operations;
  }

private:
  [[nodiscard]] std::vector<std::string> logLines() const {
    std::ifstream in(own_.server().folder() + "/log/access_log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }

  // A request of the test's own that the log names; the index of its line once it is logged.
  // Whatever the module asked before it is logged before it.
  std::size_t mark() {
    const std::string path = "/plu-mark-" + std::to_string(++marks_);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& socket_path = own_.server().socket();
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string request =
          "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
      EXPECT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
      char answer[512];
      while (::read(fd, answer, sizeof answer) > 0) {
      }
    } else {
      ADD_FAILURE() << "cannot reach the print server: " << std::strerror(errno);
    }
    if (fd >= 0) ::close(fd);
    const auto until = std::chrono::steady_clock::now() + 30s;
    do {
      const auto lines = logLines();
      for (std::size_t i = lines.size(); i-- > 0;)
        if (lines[i].find("\"GET " + path + " ") != std::string::npos) return i;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    ADD_FAILURE() << "the server never logged " << path;
    return 0;
  }

  test::OwnPrintServer own_{test::kPrintServerScript};
  int marks_ = 0;
};

class SpoolerRequests : public test::DriverTest {
protected:
  // The server's own queue, named in another case: the server finds it all the same.
  TManagerP_Quorel2* AddPrinter(std::string_view interface_type) {
    // The base method is hidden by this one, hence the qualified name.
    TManagerP_Quorel2* device = DriverTest::AddPrinter();
    device->SetParamText("WinPrinter", "rECEIPT");
    device->SetParamText("WinPrinterFont", "DejaVu Sans Mono;10");
    // With 5 the drawer code goes to the file named below, with 4 it goes to the spooler as a job.
    device->SetParamText("InterfaceType", interface_type);
    device->SetParamText("FileName", dir_.file("drawer.bin"));
    device->SetParamText("ModelPrinter", "0");
    device->SetParamText("ESCBeep", "27+112+0+50+50");
    return device;
  }

  // As a member it is started before SetUp creates the driver and stopped after TearDown has freed
  // it.
  CountedPrintServer server_;
  test::TempDir dir_;
  const std::vector<std::string> printed_{"Get-Printer-Attributes", "Print-Job"};
};

TEST_F(SpoolerRequests, SwitchingOnAndEachReceiptCostOneAndTwo) {
  TManagerP_Quorel2* device = AddPrinter("5"); // the drawer code goes to a file
  EXPECT_EQ(server_.requestsDuring([&] { device->SwitchOn(); }),
            std::vector<std::string>{"Get-Printer-Attributes"});
  ASSERT_TRUE(device->GetOpened());

  std::string long_receipt;
  for (int i = 0; i < 200; ++i)
    long_receipt += "Строка " + std::to_string(i) + "\r\n";
  // The count must not grow with the text: 200 lines cost the same two requests as one line.
  for (const std::string& text : {std::string("Строка чека"), long_receipt}) {
    SCOPED_TRACE(text.size());
    std::optional<test::Outcome> outcome;
    EXPECT_EQ(server_.requestsDuring([&] {
      EXPECT_TRUE(Call("Печать", {Text(text)}).ok);
      outcome = Call("ВыполнитьПечать", {});
    }),
              printed_);
    EXPECT_EQ(outcome->code, 0) << outcome->description;
  }
  // The code 27+112+0+50+50 is 5 bytes, and two receipts make 10.
  EXPECT_EQ(dir_.read("drawer.bin").size(), 10u); // the bell after each receipt
}

TEST_F(SpoolerRequests, DrawerCodeOnTheSpoolerIsOneJobOfTwoRequests) {
  TManagerP_Quorel2* device = AddPrinter("4");
  device->SwitchOn();
  ASSERT_TRUE(device->GetOpened());
  std::optional<test::Outcome> outcome;
  EXPECT_EQ(server_.requestsDuring([&] { outcome = Call("ОткрытьДенежныйЯщик", {I4(0)}); }),
            printed_);
  EXPECT_EQ(outcome->code, 0) << outcome->description;
}

TEST_F(SpoolerRequests, MissingPrinterCostsOneRequestAndStartsNoJob) {
  TManagerP_Quorel2* device = AddPrinter("5");
  device->SwitchOn();
  ASSERT_TRUE(device->GetOpened());
  // Changed after the device was opened, so the missing printer is met by the print call and not
  // by switching on.
  device->SetParamText("WinPrinter", "NoSuchReceiptPrinter");
  std::optional<test::Outcome> outcome;
  EXPECT_EQ(server_.requestsDuring([&] {
    EXPECT_TRUE(Call("Печать", {Text("x")}).ok);
    outcome = Call("ВыполнитьПечать", {});
  }),
            std::vector<std::string>{"Get-Printer-Attributes"});
  EXPECT_EQ(outcome->code, 3);
  // A receipt that was not printed is not followed by the bell.
  EXPECT_EQ(dir_.read("drawer.bin"), "");
}

} // namespace
} // namespace plu
