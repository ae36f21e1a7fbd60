// The device list: names, selection, the thread rule, and the loader's add/insert/update/find.
#include "src/registry/teDevicesList.h"

#include <gtest/gtest.h>

#include <thread>

#include "registry_fixture.h"
#include "src/base/kvTypes.h"

namespace plu::test {
namespace {

// Generated names are this stem plus a number, so the checks below differ only in the number.
constexpr const char* kStem = "Тестовый принтер №";

// The arguments go into the markup unescaped, so they must hold no quotes or markup characters. An
// empty id is accepted by the loader, while a malformed one such as abc makes it throw.
std::string DeviceDoc(std::string_view id, std::string_view name, std::string_view params = "") {
  return "<Устройство Код=\"" + std::string(id) + "\" Наименование=\"" + std::string(name) +
         "\"><Параметры>" + std::string(params) + "</Параметры></Устройство>";
}

// The number is the lowest free one, not the count plus one: with 1, 2 and 3 in use, deleting 2
// makes the next name end in 2.
TEST(DevicesList, UniqueNamesReuseTheFirstFreeNumber) {
  TestList list;
  list.Add();
  list.Add();
  list.Add();
  EXPECT_EQ(list.Device(0)->Name, std::string(kStem) + "1");
  EXPECT_EQ(list.Device(1)->Name, std::string(kStem) + "2");
  EXPECT_EQ(list.Device(2)->Name, std::string(kStem) + "3");
  EXPECT_EQ(list.DeleteDeviceById(list.Device(1)->Id), 0);
  EXPECT_EQ(list.Add()->Name, std::string(kStem) + "2");
  // No device here has the null Id, and -1 reports that nothing was deleted.
  EXPECT_EQ(list.DeleteDeviceById(GUID_NULL), -1);
}

// The list indexes names and Ids: every way a device changes them or leaves is seen by the next
// name it makes and the next look-up.
TEST(DevicesList, NamesAndIdsFollowEveryChange) {
  TestList list;
  TestDevice* a = list.Add();
  TestDevice* b = list.Add();
  a->Name = "Касса";
  EXPECT_EQ(list.Add()->Name, std::string(kStem) + "1"); // the renamed device freed 1
  b->Name = "ТЕСТОВЫЙ ПРИНТЕР №4";                       // taken ignoring case
  list.Device(2)->Name = std::string(kStem) + "3";
  // Names in use are now Касса, number 4 in capitals and number 3. The next three devices
  // therefore get 1, 2 and 5, stepping over 3 and 4.
  EXPECT_EQ(list.Add()->Name, std::string(kStem) + "1");
  EXPECT_EQ(list.Add()->Name, std::string(kStem) + "2");
  EXPECT_EQ(list.Add()->Name, std::string(kStem) + "5");
  EXPECT_EQ(list.MakeUniqueName("тестовый принтер №1"), std::string(kStem) + "1");

  const GUID id = StrToGlobalId(std::string_view("{00000000-0000-4000-8000-0000000000AA}"));
  // Looking up the Id before any device has it checks that the miss is not remembered once loading
  // gives that Id to b.
  EXPECT_EQ(list.FindDeviceById(id), nullptr);
  (void)b->LoadDeviceXml(Text(DeviceDoc("{00000000-0000-4000-8000-0000000000AA}", "Склад")));
  EXPECT_EQ(list.FindDeviceById(id), b);
  EXPECT_EQ(b->Name, "Склад");
  EXPECT_EQ(list.Add()->Name, std::string(kStem) + "4"); // b's old name is free again
  // A repeated Id finds the first device in the list.
  list.Device(0)->Id = id;
  EXPECT_EQ(list.FindDeviceById(id), list.Device(0));
  int32_t ignored = 0;
  // A device can also leave through its own Remove. The index has to notice this, so that the next
  // look-up passes on to b, which holds the same Id further down the list.
  EXPECT_EQ(list.Device(0)->Remove(&ignored), S_OK);
  EXPECT_EQ(list.FindDeviceById(id), b);
  EXPECT_EQ(list.DeleteDeviceById(id), 0);
  EXPECT_EQ(list.FindDeviceById(id), nullptr);
  // Clearing has to empty the name index as well, or numbers of devices that are gone would still
  // count as taken.
  list.ClearDevices();
  EXPECT_EQ(list.Add()->Name, std::string(kStem) + "1");
}

// New devices share the list's definitions; a change to one device's definition or to the
// list's stays where it was made, and every device keeps its own values.
TEST(DevicesList, DevicesShareDefinitionsCopyOnWrite) {
  TestList list;
  TestDevice* a = list.Add();
  TestDevice* b = list.Add();
  TPropItem* usable_a = a->Params.FindPropItem("Usable");
  TPropItem* usable_b = b->Params.FindPropItem("Usable");
  ASSERT_TRUE(usable_a && usable_b);
  // Addresses are compared, not contents: both devices point at one definition object until one of
  // them is edited.
  EXPECT_EQ(&usable_a->Def(), &usable_b->Def());
  usable_a->Value = "0";
  EXPECT_EQ(usable_b->Value, "1");
  // EditDef separates this device's definition from the shared one before the write, which is why
  // b still shows the old caption.
  usable_a->EditDef().Caption = "Своё";
  EXPECT_EQ(usable_b->Def().Caption, "Использовать");
  // The new default reaches devices made afterwards, which start with the value 7. Device b keeps
  // default 1 and stays writable, since its definition is no longer the list's.
  list.SetPropertyDefault("Использовать", Variant::fromI4(7), true);
  EXPECT_EQ(usable_b->Def().Default, "1");
  EXPECT_EQ(usable_b->Def().ReadOnly, 0);
  EXPECT_EQ(list.Add()->Params.FindPropItem("Usable")->Value, "7");
  // A renamed definition is found by its new name only.
  usable_a->EditDef().Name = "Другое";
  // The English name has to go too, because look-up accepts either name and Usable would otherwise
  // still lead here.
  usable_a->EditDef().EnName = "";
  EXPECT_EQ(a->Params.FindPropItem("Другое"), usable_a);
  EXPECT_EQ(a->Params.FindPropItem("Usable"), nullptr);
  EXPECT_EQ(b->Params.FindPropItem("usable"), usable_b);
}

TEST(DevicesList, SelectDevice) {
  TestList list;
  list.Add();
  list.Add()->Name = "Касса Ёлка";
  struct Case {
    Variant key;
    int32_t result;
    int32_t current_after; // a failed selection keeps the one before
  };
  // The rows run in order on one list, since a failed row expects the number left by the row
  // before. Devices count from 1, so with two of them 0 and 3 fail. The real 2.0 works as a
  // number, text is matched to a name ignoring case even in Cyrillic, and a Boolean is refused
  // with 3.
  const Case cases[] = {
      {Variant::fromI4(0), 3, 0},      {Variant::fromI4(3), 3, 0}, {Text("нет такого"), 3, 0},
      {Variant::fromR8(2.0), 0, 2},    {Variant::fromI4(1), 0, 1}, {Text("касса ёлка"), 0, 2},
      {Variant::fromBool(true), 3, 2},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(row++);
    // Both devices get an error before each row, so a zero after a successful selection proves
    // that selecting cleared it. Failed rows are not checked for this, because in the first three
    // no device is current.
    list.Device(0)->SetDeviceError(5);
    list.Device(1)->SetDeviceError(5);
    EXPECT_EQ(list.SelectDevice(c.key), c.result);
    EXPECT_EQ(list.CurrentNumber, c.current_after);
    if (c.result == 0) {
      EXPECT_EQ(list.CurrentDevice()->LastError, 0);
    }
  }
}

TEST(DevicesList, CurrentNumberOutsideNamesNoDevice) {
  TestList list;
  list.Add();
  list.Add();
  // Unlike SelectDevice, this stores the number unchecked, here 5 with two devices. Code that uses
  // the current device must cope: reading its name gives empty text and setting it changes
  // nothing.
  list.SetCurrentDevice(5);
  EXPECT_EQ(list.CurrentNumber, 5);
  EXPECT_EQ(list.GetCurrentDeviceName(), "");
  list.SetCurrentDeviceName("x");
  EXPECT_EQ(list.Device(0)->Name, std::string(kStem) + "1");
  // SelectDevice and the numbering of new names do fold Cyrillic letters, so a name they treat as
  // equal can still be missed by this search.
  EXPECT_EQ(list.FindDeviceByName("ТЕСТОВЫЙ ПРИНТЕР №2"), nullptr); // only a..z fold
  EXPECT_EQ(list.FindDeviceByName("Тестовый принтер №2"), list.Device(1));
}

TEST(DevicesList, BaseDefinitionsAndErrorText) {
  auto defs = BaseListPropertyDefs();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[1].Description,
            "Поведение оборудования при нескольких запушенных копий продукта на одной машине или в "
            "терминальной сессии\r\nЗначение: 0 – Оборудование создается только на главной "
            "сессии;\r\n1 – Каждый экземпляр точки доступа создает свое локальное оборудование");
  TestList list;
  EXPECT_EQ(list.GetPropertyDefs().Count(), 2);
  EXPECT_EQ(list.GetErrorText(7), "Ошибка. Код №7");
  EXPECT_EQ(list.Info.DeviceType, "Unknown");
}

// Devices made by another thread during a configuration call are released at its end; the
// list's own thread keeps everything.
TEST(DevicesList, ReleaseThreadDevices) {
  TestList list;
  list.Add();
  list.ReleaseThreadDevices();
  EXPECT_EQ(list.Count(), 1);
  std::thread other([&] {
    // Devices are released by the thread that made them, so the guard has to be created inside the
    // worker. Its destructor runs as the lambda ends, and the count of 3 falls back to the one
    // device of the list's own thread.
    ThreadDevicesGuard guard(list);
    list.Add();
    list.Add();
    EXPECT_EQ(list.Count(), 3);
  });
  other.join();
  EXPECT_EQ(list.Count(), 1);
}

TEST(DevicesList, AddDeviceReturnsDocumentTextOrRemovesOnCancel) {
  TestList list;
  // The variant is both input and output: the device is loaded from it, then the call replaces it
  // with the text of the device's own document.
  Variant xml = Text(DeviceDoc("", "Касса"));
  EXPECT_EQ(list.AddDevice(xml, false), 0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Device(0)->Name, "Касса");
  ASSERT_EQ(xml.vt, VT_BSTR);
  EXPECT_NE(platform::automation::bstrToUtf8(xml.bstrVal).find("Наименование=\"Касса\""),
            std::string::npos);

  // The cancelling dialog belongs to the device class, so make one whose answer is -1.
  Variant doc = Text(DeviceDoc("", "Касса"));
  TDevicesList::DeviceFactory factory = [](TDevicesList& l) -> TDeviceItem* {
    auto* d = new TestDevice(&l);
    d->settings_answer = -1;
    return d;
  };
  TDevicesList with_dialog(factory);
  // A copy is taken first because the call may overwrite its argument; after a cancel the caller
  // must get its text back unchanged.
  const Variant before = doc;
  // The dialog's -1 becomes the result, and the device made for the dialog is taken out of the
  // list again.
  EXPECT_EQ(with_dialog.AddDevice(doc, true), -1);
  EXPECT_EQ(with_dialog.Count(), 0);
  EXPECT_EQ(platform::automation::bstrToUtf8(doc.bstrVal),
            platform::automation::bstrToUtf8(before.bstrVal));
}

// The two documents fail at different depths: the first parses but has a malformed id, the second
// does not parse at all. In both cases the exception reaches the caller and the list stays empty.
TEST(DevicesList, FailedAddLeavesNoHalfLoadedDevice) {
  TestList list;
  Variant bad = Text(DeviceDoc("abc", "Касса"));
  EXPECT_EQ(ErrorOf([&] { (void)list.AddDevice(bad, false); }).second,
            "Значение не является идентификатором объекта.");
  EXPECT_EQ(list.Count(), 0);
  Variant broken = Text("<Устройство");
  EXPECT_EQ(ErrorOf([&] { (void)list.AddDevice(broken, false); }).first, 20000);
  EXPECT_EQ(list.Count(), 0);
}

TEST(DevicesList, InsertPutsTheDeviceFirst) {
  TestList list;
  list.Add();
  // The old device is selected before the insertion, yet afterwards the new one is current,
  // because position 1 now belongs to it.
  list.SetCurrentDevice(1);
  DeviceItemPtr inserted = list.InsertDevice(Text(DeviceDoc("", "Первый")), 0);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.CurrentDevice()->Name, "Первый");
  EXPECT_EQ(static_cast<IDeviceItem*>(list.Device(0)), inserted.get());
}

// Devices moved up by an insert stay found by Id and name, and their names stay taken.
TEST(DevicesList, InsertKeepsTheOthersInOrderAndIndexed) {
  TestList list;
  const char* const ids[] = {"{00000000-0000-4000-8000-00000000000A}",
                             "{00000000-0000-4000-8000-00000000000B}",
                             "{00000000-0000-4000-8000-00000000000C}"};
  (void)list.UpdateDevice(Text(DeviceDoc(ids[0], std::string(kStem) + "1")), 0);
  (void)list.InsertDevice(Text(DeviceDoc(ids[1], "Б")), 0);
  (void)list.InsertDevice(Text(DeviceDoc(ids[2], "В")), 0);
  // A document that fails to load leaves the list as it was.
  EXPECT_EQ(ErrorOf([&] { (void)list.InsertDevice(Text("<Устройство Код=\"abc\"/>"), 0); }).second,
            "Значение не является идентификатором объекта.");
  ASSERT_EQ(list.Count(), 3);
  const std::string order[] = {"В", "Б", std::string(kStem) + "1"};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list.Device(i)->Name, order[i]);
    EXPECT_EQ(list.Device(i)->Index(), i);
    EXPECT_EQ(list.FindDeviceById(StrToGlobalId(std::string_view(ids[2 - i]))), list.Device(i));
    EXPECT_EQ(list.FindDeviceByName(order[i]), list.Device(i));
  }
  EXPECT_EQ(list.MakeUniqueName(""), std::string(kStem) + "2");
}

TEST(DevicesList, UpdateFindsByIdForTextAndDocument) {
  TestList list;
  const std::string id = "{11111111-2222-3333-4444-555555555555}";
  // An unknown Id adds a device, while a known one reloads the existing object. Two calls with one
  // Id therefore leave one device, return the same pointer and change its name from А to Б.
  DeviceItemPtr first = list.UpdateDevice(Text(DeviceDoc(id, "А")), 0);
  DeviceItemPtr second = list.UpdateDevice(Text(DeviceDoc(id, "Б")), 0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(list.Device(0)->Name, "Б");

  auto doc = XmlDocument::create();
  ASSERT_TRUE(doc.loadXml(DeviceDoc(id, "В")));
  Variant doc_variant = platform::xml::toVariant(doc);
  EXPECT_EQ(list.FindDevice(doc_variant, 0), first);
  EXPECT_EQ(list.Device(0)->Name, "Б"); // find loads nothing
  // The same content passed as text finds nothing here, although UpdateDevice accepts text;
  // FindDevice needs a document object.
  EXPECT_FALSE(list.FindDevice(Text(DeviceDoc(id, "В")), 0));
}

TEST(DevicesList, DevicesOfAnotherThreadAreReplacedOnUpdate) {
  TestList list;
  const std::string id = "{11111111-2222-3333-4444-555555555555}";
  // No ThreadDevicesGuard is used, so the device outlives its thread and stays in the list for the
  // main thread to meet.
  std::thread other([&] { (void)list.UpdateDevice(Text(DeviceDoc(id, "Чужой")), 0); });
  other.join();
  ASSERT_EQ(list.Count(), 1);
  auto doc = XmlDocument::create();
  ASSERT_TRUE(doc.loadXml(DeviceDoc(id, "Свой")));
  // The Id matches, but the device belongs to another thread. It is removed and an empty pointer
  // returned, so a search can shorten the list.
  EXPECT_FALSE(list.FindDevice(platform::xml::toVariant(doc), 0));
  EXPECT_EQ(list.Count(), 0);
}

TEST(DevicesList, ListHandleLeadsBackWhileTheListLives) {
  uint32_t handle = 0;
  {
    // The inner scope destroys the list while the handle number lives on, so the last look-up must
    // give null and not a dangling pointer.
    TestList list;
    handle = list.GetListHandle();
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(list.GetListHandle(), handle);
    EXPECT_EQ(FindDevicesListByHandle(handle), &list);
  }
  EXPECT_EQ(FindDevicesListByHandle(handle), nullptr);
}

TEST(DevicesList, ModelInterfaceReachesTheList) {
  TestList list;
  IModelPlu* model = list.Models->GetItem(0);
  const std::string id = "{11111111-2222-3333-4444-555555555555}";
  platform::automation::ComPtr<IDeviceItem> device;
  EXPECT_EQ(model->UpdateDevice(Text(DeviceDoc(id, "А")), device.put()), S_OK);
  ASSERT_TRUE(device);
  // Starting at 5 shows whether the method really writes its result, since 5 is not an expected
  // answer.
  int32_t result = 5;
  EXPECT_EQ(model->SetSettingsXml(Text("<Система/>"), &result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(list.SettingsText, "<Система/>");
  EXPECT_EQ(model->DeleteDeviceById(StrToGlobalId(id), &result), S_OK);
  EXPECT_EQ(result, 0);
  // Deleting again still returns S_OK because the call itself worked; that no device had the Id is
  // told by the -1 in the result.
  EXPECT_EQ(model->DeleteDeviceById(StrToGlobalId(id), &result), S_OK);
  EXPECT_EQ(result, -1);
}

} // namespace
} // namespace plu::test
