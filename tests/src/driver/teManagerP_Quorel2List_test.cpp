// The printer device list: its texts for result codes, its base model and the parameter
// definitions a new printer device starts with.
#include "src/driver/teManagerP_Quorel2List.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_fixture.h"

namespace plu {
namespace {

// Looks at what the printer list supplies to its devices, without printing anything. Result texts
// are read both straight from the list and through the dispatcher, which must agree. A new device
// is then compared with the definitions it was built from, in order and by value, and two devices
// in a row show how the base model's display name turns into numbered device names.
class PrinterList : public test::DriverTest {};

TEST_F(PrinterList, ErrorTexts) {
  struct Case {
    int32_t code;
    const char* text;
  } const cases[] = {
      {0, "Операция выполнена успешно"}, {3, "Устройство не обнаружено"},
      {4, "Неверный тип параметра"},     {6, "Ошибка устройства"},
      {10, "Файл шаблона не найден"},    {11, "Ошибка системы"},
      {12, "Неопределенная ошибка"},     {-1, "Неопределенная ошибка"},
      {21011, "Неопределенная ошибка"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(List().GetErrorText(c.code), c.text);
  }
}

TEST_F(PrinterList, ResultDescriptionWithNoDevice) {
  // Runs one step past each end of the codes 0 to 11, so -1 and 12 must both give the general
  // text.
  for (int32_t code = -1; code <= 12; ++code) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(Call("ОписаниеОшибки", {test::I4(code)}).ok);
    // The range is tested before the cast: -1 turned into size_t would be a huge index into the
    // table.
    const std::string expected = code >= 0 && code <= 11
                                     ? std::string(PrinterErrorTexts[static_cast<size_t>(code)])
                                     : "Неопределенная ошибка";
    EXPECT_EQ(test::TextOf(Result()), expected);
  }
}

TEST_F(PrinterList, NewDeviceParametersInOrder) {
  TManagerP_Quorel2* device = AddPrinter();
  std::vector<std::string> names;
  for (int32_t i = 0; i < device->Params.Count(); ++i)
    names.push_back(device->Params.GetItem(i)->Def().Name);
  // A fatal check, because names[1] and end() - 3 below would reach outside a shorter vector.
  ASSERT_EQ(names.size(), 32u);
  EXPECT_EQ(names[0], "Использовать");
  EXPECT_EQ(names[1], "Неразделяемое");
  const auto fr = FRPropertyTable();
  // The fiscal properties start at index 2, after the two general ones, and keep the order of
  // their table under their Russian names.
  for (size_t i = 0; i < fr.size(); ++i)
    EXPECT_EQ(names[2 + i], fr[i].RuName);
  EXPECT_EQ((std::vector<std::string>(names.end() - 3, names.end())),
            (std::vector<std::string>{"ИмяФайлаШаблонаЧека", "WinPrinter", "WinPrinterFont"}));

  const TPropItem* slip = device->Params.FindPropItem("ДлинаСтрокиПодкладнойПечати");
  ASSERT_NE(slip, nullptr);
  EXPECT_EQ(slip->Def().Default, "40");
  // A new device takes the definition's default as its starting value, so both read 40.
  EXPECT_EQ(slip->Value, "40");
  EXPECT_EQ(slip->Def().ReadOnly, 0);
  EXPECT_EQ(device->GetString("WinPrinterFont"), "Lucida Console;10");
  // The same 32 comes back as a number under the Russian name and as text under the English one.
  EXPECT_EQ(device->GetInt("ДлинаСтроки"), 32);
  EXPECT_EQ(device->GetString("RowLength"), "32");
  // The fiscal table itself keeps its own default.
  EXPECT_EQ(fr[3].Default, "100");
}

TEST_F(PrinterList, BaseModelNamesTheDevices) {
  TManagerP_Quorel2* first = AddPrinter();
  TManagerP_Quorel2* second = AddPrinter();
  const std::string stem = std::string(kPrinterDisplayName) + " №";
  // Numbering starts at 1 and is added to the stem; the model's display name alone ends at the
  // number sign.
  EXPECT_EQ(first->Name, stem + "1");
  EXPECT_EQ(second->Name, stem + "2");
  const TModelPluItem* model = List().Models->GetItem(0);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->ModelId, kBaseModelId);
  EXPECT_EQ(model->ClassIdentif, "СервисныйПринтер");
  EXPECT_EQ(List().GetModelDisplayName(), stem);
}

} // namespace
} // namespace plu
