// The settings document the module writes loads back in a fresh host with the same devices and
// values, control characters and NUL included.
#include <gtest/gtest.h>

#include "module_host.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

using loader::Json;

// Values as plu-host's JSON writes them: a name, a header text with the printer's ESC codes and
// a value set through the parameter table.
constexpr const char* kName = R"(b\u0001c\u0000d)";
constexpr const char* kHeader = R"(\u001bE\u0001Шапка\u0000|)"
                                "\xEF\xBF\xBE\xEF\xBF\xBF"; // U+FFFE U+FFFF
constexpr const char* kFooter = R"(\u001b!\u0008Подвал\t\r\n)";

std::string Value(const char* json) {
  return std::string(R"(json:{"type":"BSTR","value":")") + json + "\"}";
}

// The device's values as the host reads them, and the whole settings document's text.
struct Snapshot {
  std::string name, header, footer, table_footer, xml;
};

Snapshot Read(const std::vector<Json>& objects, size_t from) {
  EXPECT_GE(objects.size(), from + 5);
  if (objects.size() < from + 5) return {};
  for (size_t i = from; i < from + 5; ++i)
    ExpectAnswer(objects[i], 0, "");
  std::string table_footer;
  for (const Json& row : objects[from + 3]["args"][0]["cells"].array())
    if (TextOf(row[0]) == "ТекстПодвала") table_footer = row[4].dump();
  return {objects[from]["result"].dump(), objects[from + 1]["result"].dump(),
          objects[from + 2]["result"].dump(), table_footer,
          objects[from + 4]["args"][1]["xml"].string()};
}

constexpr const char* kReadBack = "get ИмяУстройства\n"
                                  "get ТекстШапки\n"
                                  "get ТекстПодвала\n"
                                  "call ПолучитьСвойства empty\n"
                                  "call ПолучитьНастройкиXML i:0 empty\n";

TEST(ModuleSettingsText, ControlCharactersAndNulLoadBackInAFreshHost) {
  TempDir dir;
  // The footer goes in through the parameter table: its row is found by name first.
  const std::vector<Json> probe =
      RunModule("call ДобавитьУстройство s:<Устройство/>\nset НомерУстройства i:1\n"
                "call ПолучитьСвойства empty\n");
  ASSERT_EQ(probe.size(), 3u);
  int footer_row = -1;
  const auto& rows = probe[2]["args"][0]["cells"].array();
  for (size_t r = 0; r < rows.size(); ++r)
    if (TextOf(rows[r][0]) == "ТекстПодвала") footer_row = static_cast<int>(r);
  ASSERT_GE(footer_row, 0);

  const std::string script = std::string("call ДобавитьУстройство s:<Устройство/>\n" // 1
                                         "set НомерУстройства i:1\n"                 // 2
                                         "set ИмяУстройства ") +
                             Value(kName) +                         // 3
                             "\nset ТекстШапки " + Value(kHeader) + // 4
                             "\ncall ПолучитьСвойства empty\n"      // 5
                             "invoke $5.1 SetValue i:" +
                             std::to_string(footer_row) + " i:4 " + Value(kFooter) + // 6
                             "\ncall УстановитьСвойства $5.1\n" +                    // 7
                             kReadBack;                                              // 8..12
  const std::vector<Json> first = RunModule(script);
  ASSERT_EQ(first.size(), 12u);
  ExpectAnswer(first[6], 0, "");
  const Snapshot written = Read(first, 7);
  EXPECT_EQ(written.name, std::string(R"({"type":"BSTR","value":")") + kName + "\"}");
  EXPECT_EQ(written.header, std::string(R"({"type":"BSTR","value":")") + kHeader + "\"}");
  EXPECT_EQ(written.footer, std::string(R"({"type":"BSTR","value":")") + kFooter + "\"}");
  EXPECT_NE(written.xml.find("Наименование=\"b&#x1;c&#x0;d\""), std::string::npos) << written.xml;

  // The host keeps the text and hands it to the next start.
  dir.write("settings.xml", written.xml);
  const std::vector<Json> second =
      RunModule("call НастроитьУстройства file:" + dir.file("settings.xml") +
                "\nget КоличествоУстройств\n"
                "set НомерУстройства i:1\n" +
                kReadBack);
  ASSERT_EQ(second.size(), 8u);
  ExpectAnswer(second[0], 0, "");
  EXPECT_EQ(second[1]["result"].dump(), R"({"type":"I4","value":1})");
  const Snapshot loaded = Read(second, 3);
  EXPECT_EQ(loaded.name, written.name);
  EXPECT_EQ(loaded.header, written.header);
  EXPECT_EQ(loaded.footer, written.footer);
  EXPECT_EQ(loaded.table_footer, written.table_footer);
  EXPECT_EQ(loaded.xml, written.xml);
}

} // namespace
} // namespace plu::test
