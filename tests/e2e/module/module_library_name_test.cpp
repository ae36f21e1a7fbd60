// Catalogues name the module by its file: a copy under another name serves the models of that name.
#include <gtest/gtest.h>

#include <filesystem>

#include "module_host.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

using loader::Json;

// Runs one and the same build under two file names and compares the answers: each test copies the
// module to other.plu in its own folder, then gives an equal script to the original and to the
// copy. One test puts both models into a device document, the other sends a plug-in catalogue
// first and then a device that names a model of it. Blanks inside an argument are written \s,
// since a plain blank parts the words of a script line.
constexpr const char* kOwnModel = "{11111111-0000-4000-8000-000000000001}";
constexpr const char* kOtherModel = "{11111111-0000-4000-8000-000000000002}";

// A device document carrying two catalogue models: one of the usual file name, one of other.plu.
std::string DeviceWithModels() {
  auto model = [](const char* code, const char* library, const char* param) {
    return std::string("<Модель\\sКод=\"") + code + "\"\\sБиблиотека=\"" + library +
           "\"\\sИдентификатор=\"M\"><Параметры><Параметр\\sИдентификатор=\"" + param +
           "\"\\sЗначениеПоУмолчанию=\"d\"/></Параметры></Модель>";
  };
  // Each model has one parameter of its own, so the parameter that comes back tells which model
  // the module took.
  return "call ДобавитьУстройство s:<Устройство\\sНаименование=\"Касса\"><КлассОборудования>" +
         model(kOwnModel, "p_quorel2w.plu", "Своё") + model(kOtherModel, "other.plu", "Чужое") +
         "</КлассОборудования></Устройство>\n";
}

// The catalogue of GetPlgInfo's eighth argument: a model of other.plu whose parameter "Скорость"
// has a type and caption that a device naming that model takes.
std::string PluginInfoWithCatalogue() {
  std::string call = "call ИнформацияОПлагине";
  // Seven empty words put the catalogue in eighth place; five more after it make thirteen
  // arguments.
  for (int i = 0; i < 7; ++i)
    call += " empty";
  call += std::string(" s:<Система><КлассыОборудования><КлассОборудования\\sИдентификатор=\"П\">") +
          "<Модель\\sКод=\"" + kOtherModel +
          "\"\\sБиблиотека=\"other.plu\"\\sСостояние=\"0\"><Параметры><Параметр\\s"
          "Идентификатор=\"Скорость\"\\sНаименование=\"Скорость\\sпорта\"\\sТип=\"Число\"/>"
          "</Параметры></Модель></КлассОборудования></КлассыОборудования></Система>";
  for (int i = 0; i < 5; ++i)
    call += " empty";
  // The device gives only the model's code and the value 9600, so a caption in the answer can come
  // from nowhere but the catalogue. With the first call this makes four blocks, the properties
  // being the last.
  return call + "\ncall ДобавитьУстройство s:<Устройство\\sКодМодели=\"" + kOtherModel +
         "\"><Параметры><Параметр\\sИдентификатор=\"Скорость\"\\sЗначение=\"9600\"/>"
         "</Параметры></Устройство>\nset НомерУстройства i:1\ncall ПолучитьСвойства empty\n";
}

TEST(ModuleLibraryName, ModelsOfACatalogueFollowTheModulesOwnFileName) {
  TempDir dir;
  const std::string copy = dir.file("other.plu");
  std::filesystem::copy_file(PLU_MODULE, copy);
  const std::string script = DeviceWithModels() + "call ПолучитьНастройкиXML i:0 empty\n";
  struct Case {
    std::string module;
    const char* model;
    const char* param;
    const char* not_param;
  } const cases[] = {
      {PLU_MODULE, kOwnModel, "Своё", "Чужое"},
      {copy, kOtherModel, "Чужое", "Своё"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    const HostRun run = RunHost(script, {"--lang", "ru"}, c.module);
    ASSERT_EQ(run.objects.size(), 2u) << run.err;
    ExpectAnswer(run.objects[0], 0, "");
    // The second argument goes in empty and comes back holding the settings.
    const std::string xml = run.objects[1]["args"][1]["xml"].string();
    EXPECT_NE(xml.find(std::string("КодМодели=\"") + c.model + "\""), std::string::npos) << xml;
    EXPECT_NE(xml.find(std::string("Идентификатор=\"") + c.param + "\""), std::string::npos);
    // Without this check a module that merged both models would pass too.
    EXPECT_EQ(xml.find(std::string("Идентификатор=\"") + c.not_param + "\""), std::string::npos);
  }
}

TEST(ModuleLibraryName, PluginCatalogueFollowsTheModulesOwnFileName) {
  TempDir dir;
  const std::string copy = dir.file("other.plu");
  std::filesystem::copy_file(PLU_MODULE, copy);
  struct Case {
    std::string module;
    const char* caption;
  } const cases[] = {
      {PLU_MODULE, ""}, // the catalogue names no model of this file
      {copy, "Скорость порта"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    const HostRun run = RunHost(PluginInfoWithCatalogue(), {"--lang", "ru"}, c.module);
    ASSERT_EQ(run.objects.size(), 4u) << run.err;
    ExpectAnswer(run.objects[1], 0, "");
    const Json& cells = run.objects[3]["args"][0]["cells"];
    // A table without the row would leave the loop with nothing checked, so finding it is an
    // expectation of its own.
    bool found = false;
    for (const Json& row : cells.array()) {
      if (TextOf(row[0]) != "Скорость") continue;
      found = true;
      EXPECT_EQ(TextOf(row[1]), c.caption) << row.dump();
    }
    EXPECT_TRUE(found) << cells.dump();
  }
}

} // namespace
} // namespace plu::test
