// The model catalogue: which models and parameter definitions a catalogue document gives.
#include "src/base/teCatalogue.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/automation/variant.h"
#include "platform/xml/dom_object.h"
#include "src/base/kvTypes.h"

namespace plu {
namespace {

using platform::automation::Variant;

// Loads a small catalogue document through CreateModelList and checks the list it returns, from
// the models and their parameters down to the single fields. The first tests cover loading: which
// models pass the filters, how lookups resolve duplicates and letter case, and what malformed
// input gives. Later ones change loaded items and follow the effect through the modified flags,
// the change log and the removal of deleted models. Most tests build a list of their own from the
// same text, so a change made in one does not reach another.
constexpr const char* kG1 = "{11111111-1111-1111-1111-111111111111}";
constexpr const char* kG2 = "{22222222-2222-2222-2222-222222222222}";

// Two classes; a deleted model, one of another library, two sharing a Код, one in other case.
const std::string kCatalogue =
    std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Система><КлассыОборудования>"
                "<КлассОборудования Идентификатор=\"Принтер\">"
                "<Модель Код=\"") +
    kG1 +
    "\" Идентификатор=\"P1\" Библиотека=\"Drv.plu\" Наименование=\"Первая\" "
    "Версия=\"3\" ИспользуетZQ=\"1\" ВерсияPLU=\"1.2\" Релиз=\"7\">"
    "<Параметры>"
    "<Параметр Идентификатор=\"Port\" Наименование=\"Порт\" Тип=\"Число\" "
    "Зна4ениеПоУмол4анию=\"1\" "
    "Описание=\"Номер порта\" ФлагТолько4тение=\"1\"/>"
    "<Параметр Идентификатор=\"Font\" ФлагТолько4тение=\"да\"/>"
    "</Параметры></Модель>"
    "<Модель Код=\"" +
    kG2 +
    "\" Идентификатор=\"P2\" Библиотека=\"drv.PLU\" Состояние=\"1\"/>"
    "<Модель Код=\"" +
    kG2 +
    "\" Идентификатор=\"P3\" Библиотека=\"Other.plu\"/>"
    "</КлассОборудования>"
    "<КлассОборудования Идентификатор=\"Сканер\">"
    "<Модель Код=\"" +
    kG1 +
    "\" Идентификатор=\"P4\" Библиотека=\"DRV.PLU\" Состояние=\"0\"/>"
    "</КлассОборудования>"
    "</КлассыОборудования></Система>";

// Keeps the list's order, so the comparisons below check document order as well as membership.
std::vector<std::string> identifiers(const TModelList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.Count(); ++i)
    out.push_back(list.Items(i)->Identifier);
  return out;
}

TEST(ModelCatalogue, ModelsOfThisDriverThatAreNotDeleted) {
  // The library name is matched without regard to case, so "DRV.PLU" lets P4 in. The last argument
  // keeps state 0, which P1 has by carrying no Состояние at all. P2 fits the library but has state
  // 1, and P3 fails on the library.
  auto list = CreateModelList(Variant::fromText(kCatalogue), "", "", "Drv.plu", "", "", "0");
  EXPECT_EQ(identifiers(*list), (std::vector<std::string>{"P1", "P4"}));
  EXPECT_FALSE(list->IsModified());
  // The values passed to the call choose models during loading and are not left behind in Filter.
  EXPECT_TRUE(list->Filter.empty());

  TModelItem* p1 = list->Items(0);
  EXPECT_EQ(GlobalIdToStr(p1->Guid), kG1);
  // The class comes from the enclosing КлассОборудования element; the model element itself has no
  // such attribute.
  EXPECT_EQ(p1->ClassIdentifier, "Принтер");
  EXPECT_EQ(p1->Library, "Drv.plu");
  EXPECT_EQ(p1->ModelName, "Первая");
  EXPECT_EQ(p1->Version, 3);
  EXPECT_EQ(p1->UseZQ, 1);
  EXPECT_EQ(p1->PluVersion, "1.2");
  EXPECT_EQ(p1->Release, 7);
  EXPECT_EQ(list->Items(1)->ClassIdentifier, "Сканер");

  // The later of two models with one Код is found first.
  EXPECT_EQ(FindModelByGuid(*list, StrToGlobalId(kG1)), list->Items(1));
  // Both models with this Код, P2 and P3, were filtered out, so the lookup has nothing to find.
  EXPECT_EQ(FindModelByGuid(*list, StrToGlobalId(kG2)), nullptr);

  const TParameterList& params = p1->Parameters();
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params.OwnerItem, p1);
  // The lookup ignores case, while the item keeps the spelling of the document, "Port".
  TParameterItem* port = FindParameter(params, "PORT");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->FParamName, "Port");
  EXPECT_EQ(port->FParamDescription, "Порт");
  EXPECT_EQ(port->FParamType, "Число");
  EXPECT_EQ(port->FParamDefault, "1");
  // The document gives only a default; the current value starts as a copy of it. Font has no
  // default, so both of its texts are empty.
  EXPECT_EQ(port->FParamValue, "1");
  EXPECT_EQ(port->FParamHint, "Номер порта");
  EXPECT_EQ(port->FParamReadOnly, 1);
  TParameterItem* font = FindParameter(params, "font");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FParamDefault, "");
  EXPECT_EQ(font->FParamValue, "");
  // "да" is not a number, and such text reads as 0 instead of failing the load.
  EXPECT_EQ(font->FParamReadOnly, 0);
  EXPECT_EQ(FindParameter(params, "Nothing"), nullptr);
  // P4 has no Параметры element and still gets a parameter list, an empty one.
  EXPECT_EQ(list->Items(1)->Parameters().Count(), 0);
}

TEST(ModelCatalogue, FiltersAndFallbacks) {
  // Without any filter value: every model, deleted ones included, and a deleted model has no
  // parameters.
  auto all = CreateModelList(Variant::fromText(kCatalogue), "", "", "", "", "", "");
  EXPECT_EQ(identifiers(*all), (std::vector<std::string>{"P1", "P2", "P3", "P4"}));
  // P2 and P3 share this Код and the later one wins, even with the deleted P2 in the list.
  EXPECT_EQ(FindModelByGuid(*all, StrToGlobalId(kG2))->Identifier, "P3");
  // Writing the field directly marks P3 deleted but leaves it in the list. With IncludeDeleted
  // off, the search then passes over both holders of the Код.
  all->Items(2)->ItemState = 1;
  all->IncludeDeleted = false;
  EXPECT_EQ(FindModelByGuid(*all, StrToGlobalId(kG2)), nullptr);

  // Class and model name are filtered without regard to case, Cyrillic letters included: "сканер"
  // matches "Сканер" and leaves only P4.
  struct Case {
    const char* class_id;
    const char* model_name;
    std::vector<std::string> ids;
  } const cases[] = {
      {"сканер", "", {"P4"}},
      {"", "ПЕРВАЯ", {"P1"}},
      {"Весы", "", {}}, // a filter that matches nothing gives nothing, not every model
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.class_id);
    auto list =
        CreateModelList(Variant::fromText(kCatalogue), "", "", "", c.class_id, c.model_name, "");
    EXPECT_EQ(identifiers(*list), c.ids);
  }

  // A model document of another shape still gives its models when nothing is filtered.
  auto loose = CreateModelList(Variant::fromText("<Модель Код=\"\" Идентификатор=\"M\"/>"), "", "",
                               "", "", "", "");
  ASSERT_EQ(loose->Count(), 1);
  // An empty Код is accepted as the null identifier, unlike the malformed "nope" below, which
  // throws.
  EXPECT_EQ(loose->Items(0)->Guid, GUID_NULL);
  // The model is the root element, so there is no class element above it to name.
  EXPECT_EQ(loose->Items(0)->ClassIdentifier, "");

  // Text that is no XML, or a value that is neither text nor a document: an empty catalogue.
  EXPECT_EQ(CreateModelList(Variant::fromText("<broken"), "", "", "", "", "", "")->Count(), 0);
  EXPECT_EQ(CreateModelList(Variant::fromI4(5), "", "", "", "", "", "")->Count(), 0);

  try {
    (void)CreateModelList(Variant::fromText("<Модель Код=\"nope\"/>"), "", "", "", "", "", "");
    // Reached only when nothing was thrown; without it the test would pass in that case.
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Значение не является идентификатором объекта.");
  }
}

TEST(ModelCatalogue, SharesADocumentObject) {
  XmlDocument doc = XmlDocument::create();
  ASSERT_TRUE(doc.loadXml(kCatalogue));
  auto list = CreateModelList(platform::xml::toVariant(doc), "", "", "Drv.plu", "", "", "0");
  // The list, a model's node and its parameter list must all refer to the document passed in, not
  // to a second one parsed from its text.
  EXPECT_EQ(list->Document, doc);
  EXPECT_EQ(list->Items(0)->Node.ownerDocument(), doc);
  EXPECT_EQ(list->Items(0)->Parameters().Document, doc);
}

TEST(ModelCatalogue, FieldChangesAndStates) {
  auto list = CreateModelList(Variant::fromText(kCatalogue), "", "", "Drv.plu", "", "", "0");
  list->TrackChanges = true;
  TModelItem* model = list->Items(0);

  model->SetModelName("ПЕРВАЯ"); // case only: stored, nothing changed
  EXPECT_EQ(model->ModelName, "ПЕРВАЯ");
  EXPECT_FALSE(list->IsModified());
  EXPECT_EQ(list->ChangeLog.Count(), 0);

  model->SetModelName("Вторая");
  model->SetRelease(8);
  EXPECT_TRUE(list->IsModified());
  // An entry is found by the XML attribute name together with the model's Код.
  auto* entry = list->ChangeLog.FindChange("Наименование", kG1);
  ASSERT_NE(entry, nullptr);
  // The old value is the spelling stored by the case-only change above, not the "Первая" that was
  // loaded.
  EXPECT_EQ(entry->OldValue, "ПЕРВАЯ");
  EXPECT_EQ(entry->NewValue, "Вторая");
  EXPECT_EQ(entry->ObjectDescription, "Drv.plu, ПЕРВАЯ"); // taken before the field changes
  EXPECT_EQ(list->ChangeLog.FindChange("Релиз", kG1)->OldValue, "7");

  // A parameter compares with regard to case, and its change reaches the model.
  list->ClearModified(false);
  TParameterItem* port = FindParameter(model->Parameters(), "Port");
  // The value is already "1", taken from the default, so setting it again modifies nothing.
  port->SetParamValue("1");
  EXPECT_FALSE(model->IsModified());
  port->SetParamName("PORT");
  EXPECT_TRUE(model->IsModified());

  // A deleted model drops its parameters and reads none.
  EXPECT_EQ(model->SetItemState(1), teCollections::ItemStateResult::Kept);
  EXPECT_EQ(model->Parameters().Count(), 0);
  EXPECT_TRUE(OwnerDeleted(model->Parameters()));
  // The model's node came with two parameters, so an empty list here shows that the deleted state
  // stops the reading.
  model->LoadChildren();
  EXPECT_EQ(model->Parameters().Count(), 0);

  // Never stored and deleted: it leaves the list.
  TModelItem* other = list->Items(1);
  // Version -1 stands for a model never stored. The first model has version 3, which is why
  // deleting it gave Kept and left it in the list.
  other->Version = -1;
  EXPECT_EQ(other->SetItemState(1), teCollections::ItemStateResult::Released);
  EXPECT_EQ(list->Count(), 1);
}

TEST(ModelCatalogue, LoadSkipsAModelThatLeavesTheList) {
  // The model that drops out stands before the one that stays, so this also checks that loading
  // goes on to the next element after a removal.
  const std::string text =
      std::string("<Система><КлассыОборудования><КлассОборудования>"
                  "<Модель Идентификатор=\"gone\" Версия=\"-1\" Состояние=\"1\"/>"
                  "<Модель Идентификатор=\"kept\" Версия=\"-1\"/>"
                  "</КлассОборудования></КлассыОборудования></Система>");
  auto list = CreateModelList(Variant::fromText(text), "", "", "", "", "", "");
  EXPECT_EQ(identifiers(*list), (std::vector<std::string>{"kept"}));
}

TEST(ModelCatalogue, IntegerAttributesAreDecimal) {
  // The whole text must be a decimal number within int32_t, with a leading blank or a sign
  // allowed; anything else gives 0. "1a" does not yield its leading 1, and 2147483648, one above
  // the maximum, does not wrap to a negative number.
  struct Case {
    const char* text;
    int32_t value;
  } const cases[] = {
      {"1", 1},   {" 12", 12}, {"-3", -3}, {"+4", 4},         {"$1", 0},
      {"0x1", 0}, {"1a", 0},   {"", 0},    {"2147483648", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string v = c.text;
    const std::string text = "<Модель Идентификатор=\"M\" Версия=\"" + v + "\" ИспользуетZQ=\"" +
                             v + "\" Релиз=\"" + v +
                             "\"><Параметры><Параметр Идентификатор=\"P\" ФлагТолько4тение=\"" + v +
                             "\"/></Параметры></Модель>";
    auto list = CreateModelList(Variant::fromText(text), "", "", "", "", "", "");
    ASSERT_EQ(list->Count(), 1);
    const TModelItem* m = list->Items(0);
    EXPECT_EQ(m->Version, c.value);
    EXPECT_EQ(m->UseZQ, c.value);
    EXPECT_EQ(m->Release, c.value);
    EXPECT_EQ(m->Parameters().Items(0)->FParamReadOnly, c.value);
  }

  // A hexadecimal state is no state 1: a model never stored stays in the list.
  for (const char* state : {"$1", "0x1"}) {
    SCOPED_TRACE(state);
    const std::string text =
        std::string("<Модель Идентификатор=\"M\" Версия=\"-1\" Состояние=\"") + state + "\"/>";
    auto list = CreateModelList(Variant::fromText(text), "", "", "", "", "", "");
    // If "$1" were read as 1, state 1 with version -1 would take the model out during loading and
    // the count would be 0.
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Items(0)->ItemState, 0);
  }
}

} // namespace
} // namespace plu
