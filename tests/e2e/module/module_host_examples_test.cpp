// The example of plu-host's help and manual page, run as written on the module: a device, a
// receipt on the private print server and the drawer code.
#include <gtest/gtest.h>

#include <sstream>

#include "module_host.h"
#include "support/sent_jobs.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

// The script between the example's "<<'END'" and "END" lines, as the help shows it.
std::string ExampleScript(const std::string& help) {
  std::istringstream in(help);
  std::string script;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("  plu-host ") && line.ends_with("<<'END'")) {
      inside = true;
    } else if (inside && line == "  END") {
      return script;
    } else if (inside) {
      script += line.substr(2) + "\n";
    }
  }
  ADD_FAILURE() << "no example script in:\n" << help;
  return {};
}

TEST(PluHostExamples, TheHelpsExampleRunsAsWritten) {
  const HostRun help = RunHostCommand({"--help"}, false);
  ASSERT_EQ(help.status, 0) << help.err;
  const std::string script = ExampleScript(help.out);

  TempDir dir;
  const PrinterSettings printer{"Касса", printServer().queueForCurrentTest(),
                                dir.file("drawer.bin")};
  dir.write("receipt-device.xml", DeviceXml(printer));
  SentJobs sent(printServer(), printer.queue);
  const auto out = RunModule(script, dir.path());
  ASSERT_FALSE(out.empty());
  for (const loader::Json& block : out)
    ExpectAnswer(block, 0, "");

  const PrintedJob job = sent.last();
  EXPECT_EQ(sent.jobs().size(), 1u);
  const std::string text = pdfText(job.document);
  EXPECT_NE(text.find("Хлеб 45,50"), std::string::npos) << text;
  EXPECT_NE(text.find("Итого 45,50"), std::string::npos) << text;
  // Once after the receipt, once on its own.
  EXPECT_EQ(dir.read("drawer.bin"), std::string(kDrawerCode) + std::string(kDrawerCode));
}

} // namespace
} // namespace plu::test
