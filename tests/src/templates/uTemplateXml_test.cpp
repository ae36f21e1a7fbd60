// Reading template XML into the template value.
#include "src/templates/uTemplateXml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/text/variant_convert.h"
#include "src/base/kvGlobal.h"
#include "support/scoped_cwd.h"
#include "support/temp_dir.h"
#include "template_values.h"

namespace plu {
namespace {

using test::At;
using test::UpperBound;
using test::Variant;

// Loads templates from files and from XML text and checks the nested tables that come out.
// LoadTemplateXml takes both kinds of source through the same parameter and returns the number,
// the description and the template value. That value holds a sections table whose last column
// leads to groups, then columns, then fields. Further tests fix how file names are resolved, the
// size limit, what the outputs hold when nothing usable is found, and how attribute text becomes
// integers and Booleans.
const std::string kReceiptFile =
    std::string(PLU_SOURCE_DIR) + "/tests/src/templates/data/receipt.xml";

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A cell as "type:text", so one comparison shows both.
std::string shown(const VARIANT& v) {
  // The number is the variant type: 0 empty, 3 a 32-bit integer, 8 a string, 11 a Boolean. This
  // way the text "True" (8) and the Boolean True (11) stay distinguishable.
  return std::to_string(v.vt) + ":" + platform::text::varToText(v).value();
}

// In every table the first index is the attribute and the second the item, both from 0. The last
// attribute column of sections, groups and columns holds the table of the next level, or stays
// empty when there are no children. Fields are the innermost level and have no such column.
TEST(LoadTemplateXml, NestedTemplateCellByCell) {
  int32_t number = 0;
  std::string description;
  Variant tmpl;
  LoadTemplateXml(readFile(kReceiptFile), number, description, tmpl);
  ASSERT_EQ(tmpl.vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(UpperBound(tmpl, 1), 2);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(description, "Чек продажи ?"); // through the 8-bit code page
  EXPECT_EQ(shown(At(tmpl, {0})), "3:0");
  EXPECT_EQ(shown(At(tmpl, {1})), "8:Чек продажи ?");

  const Variant sections = At(tmpl, {2});
  // The bounds are checked first because At ignores a failed read and returns an empty variant,
  // which would look the same as the "0:" expected for an item without children.
  ASSERT_EQ(UpperBound(sections, 1), 3);
  ASSERT_EQ(UpperBound(sections, 2), 1);
  const Variant groups = At(sections, {3, 0});
  const Variant columns = At(groups, {3, 0});
  const Variant fields = At(columns, {11, 0});
  EXPECT_EQ(UpperBound(groups, 1), 4);
  EXPECT_EQ(UpperBound(columns, 1), 11);
  EXPECT_EQ(UpperBound(columns, 2), 1);
  EXPECT_EQ(UpperBound(fields, 1), 8);
  EXPECT_EQ(UpperBound(fields, 2), 1); // the Field inside <Group> is found too

  struct Case {
    const Variant* table;
    int32_t column, item;
    const char* cell;
  } const cases[] = {
      {&sections, 0, 0, "8:Header"},
      {&sections, 1, 0, "11:True"},
      {&sections, 2, 0, "11:False"},
      {&sections, 0, 1, "8:Footer"},
      {&sections, 3, 1, "0:"},
      {&groups, 0, 0, "11:True"},
      {&groups, 1, 0, "3:1"},
      {&groups, 2, 0, "3:0"},
      {&groups, 4, 0, "11:True"},
      {&columns, 0, 0, "11:False"},
      {&columns, 1, 0, "11:True"},
      {&columns, 2, 0, "3:12"},
      {&columns, 3, 0, "3:1"},
      {&columns, 4, 0, "3:2"},
      {&columns, 5, 0, "3:1"},
      {&columns, 6, 0, "3:3"},
      {&columns, 7, 0, "11:True"},
      {&columns, 8, 0, "11:False"},
      {&columns, 9, 0, "11:True"},
      {&columns, 10, 0, "11:False"},
      {&columns, 2, 1, "3:5"},
      {&columns, 11, 1, "0:"}, // no fields, after a sibling that had some
      {&fields, 0, 0, "8:Sum"},
      {&fields, 1, 0, "11:False"},
      {&fields, 2, 0, "11:True"},
      {&fields, 3, 0, "3:1"},
      {&fields, 4, 0, "8:ND=10;NFD=2"},
      {&fields, 5, 0, "8:True"},
      {&fields, 6, 0, "8:= "},
      {&fields, 7, 0, "8: р."},
      {&fields, 8, 0, "8:v"},
      {&fields, 0, 1, "8:Note"},
      {&fields, 1, 1, "11:True"},
      {&fields, 3, 1, "3:0"},
      {&fields, 5, 1, "8:"}, // IsParameter absent: empty text, left to the layout
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.item) + " " + c.cell);
    EXPECT_EQ(shown(At(*c.table, {c.column, c.item})), c.cell);
  }
}

// A negative number asks for the one in the file, here 7; zero and positive numbers are kept. The
// result goes both to the parameter and into element 0 of the template.
TEST(LoadTemplateXml, NumberReplacedOnlyWhenNegative) {
  for (const auto& [given, expected] : {std::pair{0, 0}, {-1, 7}, {3, 3}}) {
    SCOPED_TRACE(given);
    int32_t number = given;
    std::string description;
    Variant tmpl;
    LoadTemplateXml(kReceiptFile, number, description, tmpl); // from the file this time
    EXPECT_EQ(number, expected);
    EXPECT_EQ(shown(At(tmpl, {0})), "3:" + std::to_string(expected));
  }
}

TEST(LoadTemplateXml, FileNamesAreTakenAsGiven) {
  test::TempDir dir;
  // The process id keeps runs at the same time from using each other's file in the module folder.
  const std::string name = "tpl-" + std::to_string(::getpid()) + ".xml";
  const std::string module_file = ThisModuleDir() + name;
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // loader opens it.
  std::ofstream(module_file) << "<Template Description='в папке модуля'><Section/></Template>";
  dir.write(name, "<Template Description='в текущей папке'><Section/></Template>");
  std::filesystem::create_directory(dir.file("sub"));
  dir.write("sub/" + name, "<Template Description='во вложенной'><Section/></Template>");
  struct Case {
    std::string source;
    const char* description; // null: no template
  } const cases[] = {
      {name, "в текущей папке"},        {"sub/" + name, "во вложенной"},
      {"./" + name, "в текущей папке"}, {module_file, "в папке модуля"},
      {"other-" + name, nullptr}, // nothing of that name here; the module folder is not asked
  };
  {
    // The folder change lasts only for this block. Relative names are resolved against this
    // folder, and the module folder is reached only by its full path.
    test::ScopedCwd cwd(dir.path());
    for (const auto& c : cases) {
      SCOPED_TRACE(c.source);
      int32_t number = 0;
      std::string description;
      Variant tmpl;
      LoadTemplateXml(c.source, number, description, tmpl);
      EXPECT_EQ(tmpl.isEmpty(), c.description == nullptr);
      EXPECT_EQ(description, c.description ? c.description : "");
    }
  }
  // This file lies outside the temporary folder and has to be removed separately.
  std::filesystem::remove(module_file);
}

// A template padded with comments to exactly `size` bytes.
std::string paddedTemplate(size_t size) {
  // The requested size must at least cover this text and the closing tag, because the remainder is
  // computed with unsigned numbers.
  std::string text = "<Template Description='большой'><Section/>";
  const std::string end = "</Template>";
  // The delimiters take 4 + 3 = 7 bytes, so a comment cannot be shorter than that.
  auto comment = [](size_t bytes) { return "<!--" + std::string(bytes - 7, ' ') + "-->"; };
  while (size - text.size() - end.size() >= 2048)
    text += comment(1024);
  // After the loop fewer than 2048 bytes are left, and at least 1024 if it ran at all, so one last
  // comment closes the gap exactly. Plain blanks are used only when fewer than 7 bytes remain.
  const size_t rest = size - text.size() - end.size();
  text += rest >= 7 ? comment(rest) : std::string(rest, ' ');
  return text + end;
}

TEST(LoadTemplateXml, FilesAndTextsAbove16MiBAreRefused) {
  test::TempDir dir;
  // The limit is inclusive and the same for both kinds of source: exactly kMaxTemplateBytes loads,
  // 17 MiB does not.
  struct Case {
    const char* what;
    size_t size;
    bool file;
    bool loaded;
  } const cases[] = {
      {"file of 16 MiB", kMaxTemplateBytes, true, true},
      {"file of 17 MiB", size_t{17} << 20, true, false},
      {"text of 16 MiB", kMaxTemplateBytes, false, true},
      {"text of 17 MiB", size_t{17} << 20, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = paddedTemplate(c.size);
    if (c.file) dir.write("big.xml", text);
    int32_t number = 0;
    std::string description;
    Variant tmpl;
    LoadTemplateXml(c.file ? dir.file("big.xml") : text, number, description, tmpl);
    EXPECT_EQ(!tmpl.isEmpty(), c.loaded);
    EXPECT_EQ(description, c.loaded ? "большой" : "");
  }
}

TEST(LoadTemplateXml, AHugeFileIsNotReadAtAll) {
  test::TempDir dir;
  const std::string path = dir.file("huge.xml");
  {
    // The inner block closes the stream, so the text is written before the file is extended.
    std::ofstream out(path);
    out << "<Template Description='огромный'><Section/></Template>";
  }
  // 4 GiB of holes: reading it would take that much memory.
  std::filesystem::resize_file(path, uintmax_t{4} << 30);
  // ru_maxrss is the peak of the process and never falls, so only the growth between the two
  // readings says something about this load. Reading 4 GiB would add about 4 million kilobytes,
  // far above the 65536 allowed.
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  int32_t number = 0;
  std::string description;
  Variant tmpl;
  LoadTemplateXml(path, number, description, tmpl);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_TRUE(tmpl.isEmpty());
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes";
}

TEST(LoadTemplateXml, NoUsableTemplateGivesEmpty) {
  struct Case {
    const char* name;
    std::string source;
  } const cases[] = {
      {"missing file", "/nonexistent/receipt.xml"},
      {"no XML", "abc"},
      {"empty", ""},
      {"no Template", "<Doc><Section Name='A'/></Doc>"},
      {"no sections", "<Template Number='4' Description='пусто'><Field/></Template>"},
      {"malformed", "<Template><Section></Template>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A negative number would be replaced by one from the source, so -1 left over shows that no
    // number was taken.
    int32_t number = -1;
    std::string description = "before";
    // The template must be emptied even on failure, while number and description keep their old
    // values unless a Template element was read.
    Variant tmpl = Variant::fromI4(1);
    LoadTemplateXml(c.source, number, description, tmpl);
    EXPECT_TRUE(tmpl.isEmpty());
    if (std::string_view(c.name) == "no sections") {
      EXPECT_EQ(number, 4); // read before the sections are looked at
      EXPECT_EQ(description, "пусто");
    } else {
      EXPECT_EQ(number, -1);
      EXPECT_EQ(description, "before");
    }
  }
}

TEST(LoadTemplateXml, ExternalEntitiesStayOutside) {
  // The process id separates this folder from those of other runs.
  const auto dir = std::filesystem::temp_directory_path() / ("tpl-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto secret = dir / "secret.txt";
  // The entity points to a file that exists, so an unresolved reference cannot be explained by a
  // missing file.
  std::ofstream(secret) << "top-secret";
  const std::string doctype =
      "<!DOCTYPE Template [<!ENTITY x SYSTEM 'file://" + secret.string() + "'>]>";
  // In an attribute the reference is malformed; in content it is left unresolved.
  struct Case {
    std::string body;
    bool loads;
  } const cases[] = {
      {"<Template Description='&x;'><Section/></Template>", false},
      {"<Template Description='d'><Section><Note>&x;</Note></Section></Template>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    int32_t number = 0;
    std::string description;
    Variant tmpl;
    LoadTemplateXml(doctype + c.body, number, description, tmpl);
    EXPECT_EQ(!tmpl.isEmpty(), c.loads);
    EXPECT_EQ(description, c.loads ? "d" : "");
  }
  std::filesystem::remove_all(dir);
}

TEST(ReadAttr, IntegersDecimalOnlyAndBooleansTrueOnly) {
  auto doc = platform::xml::Document::create();
  ASSERT_TRUE(doc.loadXml("<a/>"));
  auto node = doc.documentElement();
  // An integer may have leading blanks and one sign, but the text must be a number to its end:
  // "12a" gives 0, not 12. 99999999999 exceeds 32 bits and also gives 0. A Boolean is true only
  // for the word "true" in any case, without blanks around it, so "1" is false.
  struct Case {
    const char* text;
    int32_t integer;
    bool boolean;
  } const cases[] = {
      {"12", 12, false}, {" 12", 12, false},        {"+5", 5, false},   {"-3", -3, false},
      {"abc", 0, false}, {"$1F", 0, false},         {"0x10", 0, false}, {"12a", 0, false},
      {"", 0, false},    {"99999999999", 0, false}, {"+-5", 0, false},  {"True", 0, true},
      {"TRUE", 0, true}, {"true", 0, true},         {"1", 1, false},    {" True", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Setting the attribute again replaces its value, so one node serves all cases.
    ASSERT_TRUE(node.setAttribute("v", c.text).ok());
    EXPECT_EQ(ReadAttrInt(node, "v", 0), c.integer);
    EXPECT_EQ(ReadAttrBool(node, "v"), c.boolean);
    // The text reader returns the attribute unchanged, blanks included.
    EXPECT_EQ(ReadAttrText(node, "v"), c.text);
  }
  // An absent attribute is no error: it reads as empty text, as the given default 0 and as false.
  EXPECT_EQ(ReadAttrText(node, "absent"), "");
  EXPECT_EQ(ReadAttrInt(node, "absent", 0), 0);
  EXPECT_FALSE(ReadAttrBool(node, "absent"));
}

} // namespace
} // namespace plu
