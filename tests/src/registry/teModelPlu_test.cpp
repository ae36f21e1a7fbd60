// Supported models: registration, catalogue models, their documents and IModelPlu.
#include "src/registry/teModelPlu.h"

#include <gtest/gtest.h>

#include "registry_fixture.h"
#include "src/base/kvTypes.h"

namespace plu::test {
namespace {

// Wraps Модель elements in the nesting that LoadModels is given. The text is inserted unescaped,
// so callers pass complete, well-formed elements.
std::string Catalogue(std::string_view models) {
  std::string text = "<Система><КлассыОборудования><КлассОборудования>" + std::string(models) +
                     "</КлассОборудования></КлассыОборудования></Система>";
  return text;
}

constexpr const char* kOther = "{33333333-0000-0000-0000-000000000003}";

TEST(ModelPlu, RecordFormatters) {
  TDeviceInfoStruct info;
  info.VersionMajor = 2;
  info.VersionRelease = 15;
  // The middle part is not set here and reads as 0, which gives 2.0.15 from 2 and 15.
  EXPECT_EQ(FormatVersion(info), "2.0.15");
  info.EMail = "e";
  info.Web = "w";
  info.Phone = "p";
  info.Address = "a";
  // Each field takes one line, with a tab after its label and a line break after the last one too.
  EXPECT_EQ(FormatContactInfo(info), "E-mail:\te\r\nWeb:\tw\r\nТел.:\tp\r\nАдрес:\ta\r\n");
}

TEST(ModelPlu, BaseModelAndFindModel) {
  TDevicesList unregistered([](TDevicesList& l) -> TDeviceItem* { return new TestDevice(&l); });
  // Without a registered model, an Id that matches nothing still gives model 0. In the registered
  // list below, the null Id gives nullptr, so callers there must handle null.
  EXPECT_EQ(unregistered.Models->FindModel(StrToGlobalId(std::string_view(kOther))),
            unregistered.Models->GetItem(0));
  TestList list;
  TModelPluItem* base = list.Models->GetItem(0);
  // The display name ends in the number sign because it is the stem to which the device list adds
  // numbers.
  EXPECT_EQ(base->DisplayName, "Тестовый принтер №");
  EXPECT_EQ(base->ClassIdentif, "СервисныйПринтер");
  EXPECT_EQ(base->Number2, 2);
  EXPECT_EQ(list.Models->FindModel(GUID_NULL), nullptr);
  // Only the base model exists here, so 0 is the one valid index and 1 is already out of range.
  EXPECT_EQ(ErrorOf([&] { list.Models->SetCurrent(1); }).second, "Недопустимый индекс модели");
}

TEST(ModelPlu, CatalogueModels) {
  TestList list;
  // The models of this module are those that name its own file, whatever it is called.
  const std::string self = "Библиотека=\"" + ThisModuleBaseName() + "\"";
  ASSERT_NE(ThisModuleBaseName(), "p_quorel2w.plu");
  const std::string models =
      "<Модель Код=\"\" Библиотека=\"other.plu\" Идентификатор=\"X\"/>"
      "<Модель Код=\"\" Библиотека=\"p_quorel2w.plu\" Идентификатор=\"Y\"/>"
      "<Модель Код=\"\" " +
      self + " Наименование=\"Без кода\" Идентификатор=\"Nc\"/><Модель Код=\"" + kOther + "\" " +
      self +
      " Наименование=\"Б\" Идентификатор=\"B\" ИспользуетZQ=\"1\"><Параметры><Параметр "
      "Идентификатор=\"P1\" ФлагТолькоЧтение=\"1\" ЗначениеПоУмолчанию=\"d\"/></Параметры>"
      "</Модель><Модель Код=\"" +
      GlobalIdToStr(kTestModelId) + "\" " + self +
      "><Параметры><Параметр Идентификатор=\"Нет\"/></Параметры></Модель>";
  list.LoadModels(Text(Catalogue(models)));
  ASSERT_EQ(list.Models->Count(), 3);
  EXPECT_EQ(list.Models->GetItem(1)->Identif, "Nc");
  EXPECT_EQ(list.Models->CurrentIndex, 0); // the base model's GlobalId makes model 0 current
  EXPECT_EQ(list.Models->GetItem(0)->Params.Count(), 2);
  const TModelPluItem* b = list.Models->GetItem(2);
  EXPECT_EQ(b->DisplayName, "B №");
  EXPECT_EQ(b->UseZQ, 1);
  EXPECT_EQ(b->DeviceType, "Принтер чеков");
  ASSERT_EQ(b->Params.Count(), 1);
  EXPECT_EQ(b->Params.GetItem(0)->Def().ReadOnly, 1);
  EXPECT_EQ(b->Params.GetItem(0)->Value, "d");
  // A second model of the same GlobalId adds to the earlier one's definitions.
  list.LoadModels(Text(Catalogue("<Модель Код=\"" + std::string(kOther) + "\" " + self +
                                 "><Параметры><Параметр Идентификатор=\"P2\"/></Параметры>"
                                 "</Модель>")));
  EXPECT_EQ(list.Models->Count(), 3);
  EXPECT_EQ(list.Models->CurrentIndex, 2);
  EXPECT_EQ(b->Params.Count(), 2);
}

TEST(ModelPlu, ParamsDocuments) {
  TestList list;
  TModelPluItem* model = list.Models->GetItem(0);
  model->Params.Clear();
  // An empty list is written as one self-closed element, still followed by a line break.
  EXPECT_EQ(model->ParamsXmlText(), "<Параметры/>\r\n");
  TPropItem* p = model->Params.Add();
  p->EditDef().Name = "Порт";
  p->EditDef().Caption = "Порт";
  p->EditDef().TypeName = "Integer";
  p->EditDef().ReadOnly = 1;
  p->EditDef().Default = "1";
  p->EditDef().Description = "a\r\nb";
  // Three conversions show here: Integer is written as Число, the line break in the description
  // becomes a backslash and n, and attribute names carry the digit 4 for ч.
  const std::string element =
      "<Параметр Идентификатор=\"Порт\" Наименование=\"Порт\" Тип=\"Число\" "
      "ФлагТолько4тение=\"1\" Зна4ениеПоУмол4анию=\"1\" Описание=\"a\\nb\"/>";
  EXPECT_EQ(model->ParamsXmlText(), "<Параметры>" + element + "</Параметры>\r\n");
  // The document form adds the declaration and a Модель root around the same parameters; only this
  // opening is checked.
  std::string doc = XmlOf(model->ParamsDocument());
  EXPECT_NE(doc.find("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Модель><Параметры>"),
            std::string::npos);

  BSTR text = nullptr;
  EXPECT_EQ(model->GetParamsXml(&text), S_OK);
  EXPECT_EQ(platform::automation::bstrToUtf8(text), "<Параметры>" + element + "</Параметры>\r\n");
  // The text returned through the interface belongs to the caller, who has to free it.
  platform::automation::bstrFree(text);
}

TEST(ModelPlu, AnswersBothIdentifiers) {
  TestList list;
  IUnknown* unknown = static_cast<IModelPlu*>(list.Models->GetItem(0));
  auto first = platform::automation::queryInterface<IModelPlu>(unknown, IID_IModelPlu);
  auto second = platform::automation::queryInterface<IModelPlu>(unknown, IID_IModelPlu2);
  ASSERT_TRUE(first);
  // One object answers both interface identifiers with the same pointer, so a host may ask by
  // either.
  EXPECT_EQ(first, second);
  int32_t value = 0;
  EXPECT_EQ(first->GetNumber1(&value), S_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(first->GetReservedValue(&value), S_OK);
  EXPECT_EQ(value, -1);
  GUID id{};
  EXPECT_EQ(first->GetModelId(&id), S_OK);
  EXPECT_EQ(id, kTestModelId);
}

} // namespace
} // namespace plu::test
