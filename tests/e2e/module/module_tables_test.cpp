// Tables that hold tables, through plu-host: as the host sees them printed, and as a storage file
// brings them back.
#include <gtest/gtest.h>

#include <string>

#include "module_host.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

// Builds `levels` tables over a table of one cell, each holding the one before it in both its
// cells, and saves the last to `file`: the file holds every path, 2^levels leaves.
std::string DoublingScript(int levels, const std::string& file) {
  // "$N" in a script names the Nth object the host prints, so this counter must grow with each
  // line that prints one; a line added here without its ++printed would shift the references after
  // it.
  std::string script = "call СоздатьПараметры i:1 i:1\n";
  int printed = 1;
  int previous = 1;
  for (int level = 0; level < levels; ++level) {
    // Level 0 makes table $2 and fills it with $1, three printed objects in all, so level 1 makes
    // $5 and the last of 15 levels makes $44.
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
  // The innermost table, three lines for each level and the save: 1 + 15 * 3 + 1 = 47.
  ASSERT_EQ(saved.size(), 47u);
  for (const auto& o : saved)
    ASSERT_TRUE(o["ok"].boolean()) << o.dump();
  const std::string file = dir.read("deep.sa");
  // The bound is half a byte per leaf: 16384 bytes against 2^15 = 32768 leaves.
  EXPECT_LT(file.size(), 16u * 1024) << "a few kilobytes on disk";

  // RunHost is called directly because its result carries the peak memory too. The load runs in a
  // process of its own, so building the tables adds nothing to the figure.
  HostRun load = RunHost("call СоздатьПараметры i:1 i:1\n"
                         "invoke $1 LoadFromFile s:deep.sa\n"
                         "invoke $1 ColCount\n",
                         {"--lang", "ru"}, PLU_MODULE, dir.path());
  ASSERT_EQ(load.status, 0) << load.err;
  ASSERT_EQ(load.objects.size(), 3u) << load.out;
  EXPECT_TRUE(load.objects[1]["ok"].boolean()) << load.objects[1].dump();
  // $1 was made with one column, so an answer of 2 shows that the load gave it the shape of the
  // saved outer table.
  EXPECT_EQ(load.objects[2]["result"].dump(), R"({"type":"I4","value":2})");
#if defined(__SANITIZE_ADDRESS__)
  // The checks above have already run by now; the skip leaves out just the memory bound.
  GTEST_SKIP() << "peak " << load.peak_rss_kb / 1024
               << " MB not judged: the sanitizer's allocator keeps what was freed";
#else
  // A separate table for each path would mean 2^16 - 1 = 65535 tables, about 1600 bytes apiece
  // within 100 MB, the program's own memory included.
  EXPECT_LT(load.peak_rss_kb, 100 * 1024) << "peak resident memory of plu-host in KB";
#endif
}

// A table is printed once in an answer; where it comes again it is a reference to its first place.
TEST(ModuleTables, TableMetAgainPrintsAsReferenceToItsFirstPlace) {
  // The numbers at the line ends count printed objects. These scripts print one object per line,
  // so they serve both as "$N" and as `line` in the cases below.
  constexpr char kSelfTwice[] = "call СоздатьПараметры i:1 i:2\n"      // 1
                                "invoke $1 SetValue i:0 i:0 $1\n"      // 2
                                "invoke $1 SetValue i:0 i:1 $1\n"      // 3
                                "invoke $1 GetValue i:0 i:1\n"         // 4
                                "invoke $1 SetBounds i:0 i:0\n";       // 5: lets the table go
  constexpr char kOneInTwoCells[] = "call СоздатьПараметры i:1 i:1\n"  // 1
                                    "call СоздатьПараметры i:1 i:2\n"  // 2
                                    "invoke $2 SetValue i:0 i:0 $1\n"  // 3
                                    "invoke $2 SetValue i:0 i:1 $1\n"  // 4
                                    "call СоздатьПараметры i:1 i:1\n"  // 5
                                    "invoke $5 SetValue i:0 i:0 $2\n"; // 6
  // $1 and $2 have equal contents but are made by separate calls, so this script tells a
  // comparison by identity from one by contents.
  constexpr char kEqualButTwo[] = "call СоздатьПараметры i:1 i:1\n"    // 1
                                  "call СоздатьПараметры i:1 i:1\n"    // 2
                                  "call СоздатьПараметры i:1 i:2\n"    // 3
                                  "invoke $3 SetValue i:0 i:0 $1\n"    // 4
                                  "invoke $3 SetValue i:0 i:1 $2\n"    // 5
                                  "call СоздатьПараметры i:1 i:1\n"    // 6
                                  "invoke $6 SetValue i:0 i:0 $3\n";   // 7
  const std::string empty_1x1 =
      R"({"type":"TABLE","rows":1,"cols":1,"cells":[[{"type":"EMPTY"}]]})";
  // `line` is the 1-based object to look at and `field` the part of it compared with `shown`. A
  // reference spells the way from the object's root with 0-based steps: "/args/2/cells/0/0" is the
  // third argument's first cell.
  struct Case {
    const char* what;
    const char* script;
    int line;
    const char* field;
    std::string shown;
  } const cases[] = {
      {"itself twice, as the result", kSelfTwice, 4, "result",
       R"({"type":"TABLE","rows":1,"cols":2,"cells":[[{"type":"TABLE","ref":"/result"},)"
       R"({"type":"TABLE","ref":"/result"}]]})"},
      {"itself once and Empty, as an argument", kSelfTwice, 2, "args",
       R"([{"type":"I4","value":0},{"type":"I4","value":0},{"type":"TABLE","rows":1,"cols":2,)"
       R"("cells":[[{"type":"TABLE","ref":"/args/2"},{"type":"EMPTY"}]]}])"},
      {"one table in two cells", kOneInTwoCells, 6, "args",
       R"([{"type":"I4","value":0},{"type":"I4","value":0},{"type":"TABLE","rows":1,"cols":2,)"
       R"("cells":[[)" +
           empty_1x1 + R"(,{"type":"TABLE","ref":"/args/2/cells/0/0"}]]}])"},
      {"two tables alike are two", kEqualButTwo, 7, "args",
       R"([{"type":"I4","value":0},{"type":"I4","value":0},{"type":"TABLE","rows":1,"cols":2,)"
       R"("cells":[[)" +
           empty_1x1 + "," + empty_1x1 + "]]}]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto objects = RunModule(c.script);
    ASSERT_GE(objects.size(), static_cast<size_t>(c.line));
    // The lines after the judged one must succeed as well, such as the SetBounds that ends the
    // self-holding table.
    for (const auto& o : objects)
      EXPECT_TRUE(o["ok"].boolean()) << o.dump();
    EXPECT_EQ(objects[c.line - 1][c.field].dump(), c.shown);
  }
}

} // namespace
} // namespace plu::test
