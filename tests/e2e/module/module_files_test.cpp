// Files the host names to the module's tables: a bare name lies in the host's current folder.
#include <gtest/gtest.h>

#include "module_host.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

// Table $1 has two columns and $4 only one, so reading column 1 of $4 at the end works only if
// loading also takes over the size stored in the file. The temporary folder is handed over as the
// host's current folder, which is how the bare name used in both steps reaches it.
TEST(ModuleTableFiles, BareNameSavesInTheCurrentFolderAndLoadsBackFromThere) {
  TempDir dir;
  const auto objects = RunModule("call СоздатьПараметры i:1 i:2\n"                    // 1
                                 "invoke $1 SetValue i:0 i:1 s:в\\sтекущей\\sпапке\n" // 2
                                 "invoke $1 SaveToFile s:table.sa\n"                  // 3
                                 "call СоздатьПараметры i:1 i:1\n"                    // 4
                                 "invoke $4 LoadFromFile s:table.sa\n"                // 5
                                 "invoke $4 GetValue i:0 i:1\n",                      // 6
                                 dir.path());
  ASSERT_EQ(objects.size(), 6u);
  for (const auto& o : objects)
    EXPECT_TRUE(o["ok"].boolean()) << o.dump();
  EXPECT_TRUE(dir.exists("table.sa"));
  // The ten characters compared are one byte of value 9 and the nine letters after it.
  EXPECT_EQ(dir.read("table.sa").substr(0, 10), "\x09SaFeArRaY");
  EXPECT_EQ(TextOf(objects[5]["result"]), "в текущей папке");
}

// Files of other programs that look like a save's temporary ones stay where a save finds them.
TEST(ModuleTableFiles, SaveLeavesOtherProgramsTemporaryFiles) {
  TempDir dir;
  const char* const others[] = {".x.tmp-1-1", ".notes.txt.tmp-4000000-1",
                                ".table.sa.tmp-4000000-1"};
  for (const char* name : others)
    dir.write(name, "another program's");
  const auto objects = RunModule("call СоздатьПараметры i:1 i:1\n"
                                 "invoke $1 SaveToFile s:table.sa\n",
                                 dir.path());
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_TRUE(objects[1]["ok"].boolean()) << objects[1].dump();
  EXPECT_EQ(dir.read("table.sa").substr(0, 10), "\x09SaFeArRaY");
  for (const char* name : others)
    EXPECT_EQ(dir.read(name), "another program's") << name;
}

} // namespace
} // namespace plu::test
