// Template printing through the driver's methods: where the template file is found, the one
// template all devices share, and the receipt laid out at the device's row length.
#include "src/driver/teTemplatePrinting.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "platform/automation/safearray.h"
#include "src/base/kvGlobal.h"
#include "src/templates/template_values.h"
#include "support/scoped_cwd.h"

namespace plu {
namespace {

using test::I4;
using test::Number;
using test::Pairs;
using test::Text;
using test::Variant;

constexpr const char* kTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<Template Number="5" Description="Чек продажи">
  <Section Name="Шапка"><CompositeString MinRows="1" MaxRows="1">
    <CompositeField Resizable="True" Length="1"><Field IsParameter="False" Value="МАГАЗИН"/>
    </CompositeField></CompositeString></Section>
  <Section Name="Строка"><CompositeString MinRows="1" MaxRows="1">
    <CompositeField Length="12"><Field Name="Товар" IsParameter="True"/></CompositeField>
    <CompositeField Resizable="True" Length="1" HorizontalAlign="1">
      <Field Name="Сумма" Type="1" Format="NFD=2" IsParameter="True"/></CompositeField>
  </CompositeString></Section>
</Template>)";

// The print argument: a one-element array holding the document data.
Variant Document(std::string_view item, double sum) {
  const Variant data = Pairs(
      {{"Шапка", Variant()},
       {"Строка", Pairs({{"Товар", Text(std::string(item).c_str())}, {"Сумма", Number(sum)}})}});
  return test::ArrayOf({data});
}

size_t Characters(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A row of Width characters: Left at the start, Right at the end.
std::string Row(std::string_view left, std::string_view right, size_t width) {
  return std::string(left) + std::string(width - Characters(left) - Characters(right), ' ') +
         std::string(right);
}

class TemplatePrinting : public test::PrintingDriverTest {
protected:
  // A file of the module folder, removed with the test.
  std::string ModuleFolderFile(const std::string& name, std::string_view text) {
    module_file_ = ThisModuleDir() + name;
    std::FILE* f = std::fopen(module_file_.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    return module_file_;
  }
  void TearDown() override {
    if (!module_file_.empty()) std::filesystem::remove(module_file_);
    PrintingDriverTest::TearDown();
  }
  std::string module_file_;
};

TEST_F(TemplatePrinting, NothingLoadedAnswersSix) {
  TManagerP_Quorel2* device = AddSwitchedOnPrinter();
  const test::Outcome outcome = Call("ПечатьДокументаПоШаблону", {Document("Хлеб", 1)});
  EXPECT_EQ(outcome.code, 6);
  EXPECT_EQ(outcome.description, "Шаблон не найден");
  EXPECT_EQ(device->CustomErrorText, "Шаблон не найден");
  EXPECT_TRUE(Jobs().empty());
  EXPECT_EQ(Drawer(), "");
}

TEST_F(TemplatePrinting, LoadedTemplatePrintsAtTheRowLengthOnEveryDevice) {
  TManagerP_Quorel2* first = AddSwitchedOnPrinter();
  dir_.write("receipt.xml", kTemplate);
  ASSERT_TRUE(Call("ЗагрузитьШаблон", {Text(dir_.file("receipt.xml")), Variant()}).ok);
  EXPECT_EQ(Result().lVal, 0);
  EXPECT_EQ(test::TextOf(Arg(1)), dir_.file("receipt.xml"));
  const Variant tmpl = Arg(2);
  ASSERT_EQ(tmpl.vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(test::At(tmpl, {0}).lVal, 0); // the file's own number is not taken
  EXPECT_EQ(test::TextOf(test::At(tmpl, {1})), "Чек продажи");

  ASSERT_TRUE(Call("ПечатьДокументаПоШаблону", {Document("Хлеб", 61)}).ok);
  EXPECT_EQ(first->PrintLines,
            (std::vector<std::string>{Row("МАГАЗИН", "", 32), Row("Хлеб", "61,00", 32)}));
  auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].title, "Чек");
  EXPECT_NE(test::pdfText(jobs[0].document).find("Хлеб"), std::string::npos);
  EXPECT_EQ(Drawer(), test::kDrawerCode);
  // The template's description stands as the text of the device's code 6.
  ASSERT_TRUE(Call("ОписаниеОшибки", {I4(6)}).ok);
  EXPECT_EQ(test::TextOf(Result()), "Чек продажи");

  // A second device prints the same template at its own row length.
  TManagerP_Quorel2* second = AddSwitchedOnPrinter("drawer2.bin");
  second->SetParamText("ДлинаСтроки", "40");
  ASSERT_TRUE(Call("ПечатьДокументаПоШаблону", {Document("Молоко", 5.5)}).ok);
  EXPECT_EQ(second->PrintLines,
            (std::vector<std::string>{Row("МАГАЗИН", "", 40), Row("Молоко", "5,50", 40)}));
  EXPECT_EQ(Jobs().size(), 2u);
  EXPECT_EQ(Drawer("drawer2.bin"), test::kDrawerCode);
}

TEST_F(TemplatePrinting, WhereTheTemplateFileIsFound) {
  (void)AddPrinter(); // loading needs no switched-on device
  const std::string name = "tpl_" + std::to_string(::getpid()) + ".xml";
  (void)ModuleFolderFile(name, kTemplate);
  const std::string here = "here_" + name;
  dir_.write(here, R"(<Template Description="Из текущей папки"><Section/></Template>)");
  // The template after 17 MiB of comments: it would load but for its size.
  std::string big;
  while (big.size() < (size_t{17} << 20))
    big += "<!--" + std::string(1017, ' ') + "-->";
  const std::string_view root(kTemplate);
  big += root.substr(root.find("<Template"));
  dir_.write("big.xml", big);
  test::ScopedCwd cwd(dir_.path());
  struct Case {
    std::string file_name;
    int32_t code;
    const char* description = "Чек продажи";
  } const cases[] = {
      {here, 0, "Из текущей папки"},         // a bare name of a file here: that file
      {"./" + here, 0, "Из текущей папки"},  //
      {name, 0},                             // a bare name of none here: the module folder
      {"/nonexistent/folder/" + name, 0},    // the file-name part in the module folder
      {"C:\\Windows\\" + name, 0},           //   after a backslash
      {"D:" + name, 0},                      //   after a drive colon
      {"/nonexistent/folder/other.xml", 10}, // nowhere
      {"big.xml", 10},                       // above 16 MiB: refused unread
      {kTemplate, 10},                       // XML text is not read as a template
      {"", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name.substr(0, 80));
    EXPECT_EQ(Call("ЗагрузитьШаблон", {Text(c.file_name), Variant()}).code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(test::TextOf(test::At(Arg(2), {1})), c.description);
    }
  }
}

TEST_F(TemplatePrinting, FailedLoadKeepsTheTemplateInUse) {
  TManagerP_Quorel2* device = AddSwitchedOnPrinter();
  dir_.write("receipt.xml", kTemplate);
  ASSERT_TRUE(Call("ЗагрузитьШаблон", {Text(dir_.file("receipt.xml")), Variant()}).ok);
  dir_.write("broken.xml", "<Template Description=\"x\"><Section");
  EXPECT_EQ(Call("ЗагрузитьШаблон", {Text(dir_.file("broken.xml")), Variant()}).code, 10);
  ASSERT_TRUE(Call("ПечатьДокументаПоШаблону", {Document("Сыр", 2)}).ok);
  EXPECT_EQ(device->PrintLines.size(), 2u);
}

TEST_F(TemplatePrinting, SwitchedOffDeviceRendersThenAnswersThree) {
  TManagerP_Quorel2* device = AddPrinter();
  dir_.write("receipt.xml", kTemplate);
  ASSERT_TRUE(Call("ЗагрузитьШаблон", {Text(dir_.file("receipt.xml")), Variant()}).ok);
  device->PrintBuffer = {"в буфере"};
  EXPECT_EQ(Call("ПечатьДокументаПоШаблону", {Document("Хлеб", 1)}).code, 3);
  EXPECT_EQ(device->PrintBuffer, std::vector<std::string>{"в буфере"});
  // Rendering comes first: document data that is no table fails before the device is asked.
  const test::Outcome bad = Call("ПечатьДокументаПоШаблону", {test::ArrayOf({Text("данные")})});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.code, 3);
  EXPECT_TRUE(Jobs().empty());
}

TEST_F(TemplatePrinting, BadInputFailsAndPrintsNothing) {
  TManagerP_Quorel2* device = AddSwitchedOnPrinter();
  dir_.write("receipt.xml", kTemplate);
  ASSERT_TRUE(Call("ЗагрузитьШаблон", {Text(dir_.file("receipt.xml")), Variant()}).ok);

  EXPECT_FALSE(Call("ПечатьДокументаПоШаблону", {test::ArrayOf({})}).ok);

  device->SetParamText("ДлинаСтроки", "широко");
  EXPECT_FALSE(Call("ПечатьДокументаПоШаблону", {Document("Хлеб", 1)}).ok);
  EXPECT_TRUE(Jobs().empty());
  EXPECT_EQ(Drawer(), "");
}

} // namespace
} // namespace plu
