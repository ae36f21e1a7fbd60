// Tables that hold tables, through plu-host: as a storage file brings them back.
#include <gtest/gtest.h>

#include <string>

#include "module_host.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

// Builds `levels` tables over a table of one cell, each holding the one before it in both its
// cells, and saves the last to `file`: the file holds every path, 2^levels leaves.
std::string DoublingScript(int levels, const std::string& file) {
  std::string script = "call СоздатьПараметры i:1 i:1\n";
  int printed = 1;
  int previous = 1;
  for (int level = 0; level < levels; ++level) {
    const int table = ++printed;
    script += "call СоздатьПараметры i:1 i:2\n";
    for (const char* col : {"i:0", "i:1"}) {
      script += "invoke $" + std::to_string(table) + " SetValue i:0 " + col + " $" +
                std::to_string(previous) + "\n";
      ++printed;
    }
    previous = table;
  }
  return script + "invoke $" + std::to_string(previous) + " SaveToFile s:" + file + "\n";
}

TEST(ModuleTables, TableHeldTwiceOnEveryLevelLoadsWithinItsBound) {
  TempDir dir;
  const auto saved = RunModule(DoublingScript(15, "deep.sa"), dir.path());
  ASSERT_EQ(saved.size(), 47u);
  for (const auto& o : saved)
    ASSERT_TRUE(o["ok"].boolean()) << o.dump();
  const std::string file = dir.read("deep.sa");
  EXPECT_LT(file.size(), 16u * 1024) << "a few kilobytes on disk";

  HostRun load = RunHost("call СоздатьПараметры i:1 i:1\n"
                         "invoke $1 LoadFromFile s:deep.sa\n"
                         "invoke $1 ColCount\n",
                         {"--lang", "ru"}, PLU_MODULE, dir.path());
  ASSERT_EQ(load.status, 0) << load.err;
  ASSERT_EQ(load.objects.size(), 3u) << load.out;
  EXPECT_TRUE(load.objects[1]["ok"].boolean()) << load.objects[1].dump();
  EXPECT_EQ(load.objects[2]["result"].dump(), R"({"type":"I4","value":2})");
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "peak " << load.peak_rss_kb / 1024
               << " MB not judged: the sanitizer's allocator keeps what was freed";
#else
  EXPECT_LT(load.peak_rss_kb, 100 * 1024) << "peak resident memory of plu-host in KB";
#endif
}

} // namespace
} // namespace plu::test
