// Member look-up, context operations, instance mutex and the boundary objects of the driver object.
#include <gtest/gtest.h>

#include <optional>

#include "platform/automation/bstr.h"
#include "platform/automation/error_info.h"
#include "src/base/kvGlobal.h"
#include "src/base/kvModuleState.h"
#include "src/host/tePluginControl.h"
#include "tests/src/host/host_fixture.h"

namespace plu::test {
namespace {

namespace pa = platform::automation;

// Checks how the driver object finds methods, properties and devices, and what it publishes to its
// host while it lives. The HostTest tests get a fresh driver object in the module's slot from
// SetUp, and TearDown destroys it. The PluginControlExport tests go without the fixture because
// they need the state before a driver object exists. Look-ups return one number that encodes both
// table and offset, and calls arrive through a TCallContext made from either the driver object or
// a task.
TEST_F(HostTest, FindMethodSearchesTablesInOrderIgnoringCase) {
  struct Case {
    const char* name;
    // The index tells the table: the driver's own methods count from 0, the base methods from
    // 10000 and the FR methods from 20000. OpenDay is record 1 of the FR table, hence 20001. The
    // halves of a record's name are compared separately, so the joined pair finds nothing. Печать
    // has no comma and so no empty half, which is why the empty name passes it by.
    int32_t index;
  } const cases[] = {
      {"Включить", 10009},
      {"sWiTcHoN", 10009},
      {"вКЛЮЧИТЬ", 10009},
      {"OpenDay", 20001},
      {"ОписаниеОшибки", 10000},
      {"ResultDescription", 10000},
      {"Печать", 4},
      {"", 20000},                  // the first record with an empty half
      {"ПолучитьНастройкиХML", -1}, // Cyrillic Х is no Latin X
      {"Включить,SwitchOn", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Dll().FindMethod(c.name), c.index);
  }
  // The result points into the table itself, so a change made through it or in the table is seen
  // by both sides.
  EXPECT_EQ(Dll().FindMethodRecord("switchoff"), &BaseMethodTable()[10]);
  EXPECT_EQ(Dll().GetMethodRecord(17 + kBaseMethodsBase), nullptr);
  EXPECT_EQ(Dll().GetMethodRecord(30000), nullptr);
}

TEST_F(HostTest, FindPropertyReachesTheListDefinitionsWithoutARecord) {
  EXPECT_EQ(Dll().FindProperty("devicename"), kBasePropertiesBase + 2);
  EXPECT_EQ(Dll().FindProperty("TapeWidth"), kFRPropertiesBase);
  // The second FR property has an empty English name, and that is what the empty search text
  // matches.
  EXPECT_EQ(Dll().FindProperty(""), kFRPropertiesBase + 1);
  // A property defined by the device list has an index but no record, so a caller must expect null
  // from GetPropertyRecord even after a successful FindProperty.
  const int32_t usable = Dll().FindProperty("usable");
  EXPECT_GE(usable, kListPropertiesBase);
  EXPECT_EQ(Dll().GetPropertyRecord(usable), nullptr);
  EXPECT_EQ(Dll().FindProperty("НетТакого"), -1);
}

TEST_F(HostTest, CurrentDeviceComesFromTheNumberOrTheTask) {
  HostTestDevice* first = List().Add("Первая");
  List().Add("Вторая");
  const TCallContext self(&Dll());
  // The list holds two devices and still accepts 3; the miss shows up at look-up, as a null device
  // and a non-zero answer. Numbers start at 1, so 1 selects the first device and the answer is 0.
  List().SetCurrentDevice(3);
  EXPECT_EQ(Dll().GetCurrentDevice(self), nullptr);
  TBaseDllObj* dll = nullptr;
  TDeviceItem* device = nullptr;
  EXPECT_EQ(TBaseDllObj::GetDllAndDevice(self, dll, device), 3);
  List().SetCurrentDevice(1);
  EXPECT_EQ(TBaseDllObj::GetDllAndDevice(self, dll, device), 0);
  EXPECT_EQ(device, first);
  EXPECT_EQ(dll, &Dll());

  // The class name is what marks the object as a task, so it has to be one of the names
  // IsTaskClassName accepts.
  static const TTaskClass task_class{"TTaskThread", {}};
  TTaskObject task{};
  task.ClassRef = &task_class;
  task.DeviceId = NewGlobalId();
  task.DriverObject = &Dll();
  const TCallContext by_task(&task);
  EXPECT_EQ(Dll().GetCurrentDevice(by_task), nullptr); // no fall-back to the current device
  // Once the task carries the Id of a listed device, the look-up finds it and also stores the task
  // in the device's Task field, so it is more than a read.
  task.DeviceId = first->Id;
  EXPECT_EQ(Dll().GetCurrentDevice(by_task), first);
  EXPECT_EQ(first->Task, &task);
  EXPECT_EQ(&TBaseDllObj::GetBaseDll(by_task), &Dll());
}

TEST_F(HostTest, GetBaseDllRefusesAContextWithoutDriver) {
  static const TTaskClass task_class{"TInternalTask", {}};
  TTaskObject task{};
  task.ClassRef = &task_class;
  for (const TCallContext& context : {TCallContext(), TCallContext(&task)}) {
    // Handlers are tried in order, so the coded type stands first; a coded error then fails the
    // test and is not taken for the plain one expected here.
    try {
      (void)TBaseDllObj::GetBaseDll(context);
      ADD_FAILURE() << "no driver object";
    } catch (const EKvException&) {
      ADD_FAILURE() << "a plain exception, not a coded one";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Вызов метода GetBaseDll с очень плохим параметром!");
    }
  }
}

TEST_F(HostTest, ConstructionPublishesTheBoundary) {
  EXPECT_EQ(GetHostKind(), HostKind::Standard);
  EXPECT_EQ(RegisteredPluginControl(), static_cast<IPluginControl*>(Dll().PluginControl()));
  EXPECT_EQ(DispatcherCallback(), &CallEntry);
  EXPECT_TRUE(Dll().ErrorsAsExceptions);
  EXPECT_EQ(List().DriverObject, &Dll());
  EXPECT_EQ(Dll().InstanceMutexName(), "Global\\");
  EXPECT_TRUE(Dll().InstanceMutex.valid());
  EXPECT_FALSE(Dll().ModuleFileName.empty());
  EXPECT_EQ(Dll().VersionText, "");
  EXPECT_EQ(Dll().BuildNumber, 0);

  // Destroying the driver object withdraws its plugin control. TearDown resets the same slot
  // again, which does nothing on an empty pointer.
  ModuleDllObject().reset();
  EXPECT_EQ(RegisteredPluginControl(), nullptr);
}

// One declared a.b.c.d: the driver object shows all four, a device record a.b.d.
TEST_F(HostTest, DeclaredVersionServesDriverAndDeviceRecords) {
  struct Case {
    std::optional<ModuleVersion> declared;
    const char* text;
    uint16_t release;
    uint16_t build;
    const char* record;
  } const cases[] = {
      {ModuleVersion{1, 2, 3, 4, ""}, "1.2.3.4", 3, 4, "1.2.4"},
      {ModuleVersion{2, 0, 7, 15, "2.0 beta"}, "2.0 beta", 7, 15, "2.0.15"},
      {std::nullopt, "", 0, 0, "0.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SetModuleVersionResource(c.declared);
    // The driver object was built in SetUp, before this version was declared, so it has to read
    // the module's data again. The device is added after the declaration for the same reason.
    Dll().ReadModuleInfo();
    EXPECT_EQ(Dll().VersionText, c.text);
    EXPECT_EQ(Dll().BuildNumber, c.build);
    EXPECT_EQ(Dll().GetRelease(), c.release);
    EXPECT_EQ(FormatVersion(List().Add("Касса")->Info), c.record);
  }
  // The declared version belongs to the module and not to the driver object; left set, it would
  // reach later tests that expect an empty version text.
  SetModuleVersionResource(std::nullopt);
}

TEST(PluginControlExport, IsEmptyBeforeRegistrationAndCountsNoReferences) {
  IPluginControl* control = nullptr;
  PluginControl(&control);
  EXPECT_EQ(control, nullptr);

  InitBaseDllObj();
  ModuleDllObject() = std::make_unique<TestDllObj>(&ModuleDllObject());
  PluginControl(&control);
  ASSERT_NE(control, nullptr);
  // One AddRef against two Releases would destroy a counted object. The control keeps answering
  // because its life is tied to the driver object.
  control->AddRef();
  control->Release();
  control->Release();
  void* again = nullptr;
  EXPECT_EQ(control->QueryInterface(IID_IPluginControl, &again), S_OK);
  EXPECT_EQ(again, control);

  TCallEntry entry = nullptr;
  EXPECT_EQ(control->GetCallback(&entry), S_OK);
  EXPECT_EQ(entry, &CallEntry);
  IPluInfo* info = nullptr;
  EXPECT_EQ(control->GetPluInfo(&info), S_OK);
  EXPECT_EQ(info, ModuleDllObject()->PluInfo());

  auto* object = static_cast<TPluginControl*>(control);
  EXPECT_EQ(object->ApplicationObject, -1);
  // The value passed in is not kept: ApplicationObject goes from -1 to the module's own constant,
  // not to 12345.
  EXPECT_EQ(control->SetApplication(12345), S_OK);
  EXPECT_EQ(object->ApplicationObject, kModuleApplicationObject);
  EXPECT_EQ(control->ReservedControlMethod1(7), S_OK);
  BeforeFreeLibrary();
  EXPECT_EQ(Query(), kPluginQueryValue);
  ModuleDllObject().reset();
}

TEST(PluginControlExport, GetPluInfoWithoutDriverObjectFails) {
  std::unique_ptr<TBaseDllObj> empty;
  // The control gets the address of the slot, not the object in it, so it can exist while the slot
  // is empty and the failure comes at the call.
  TPluginControl control(&empty, &CallEntry);
  // Starts as a non-null pointer that is never followed, so the null seen afterwards proves that
  // the failing call cleared it.
  IPluInfo* info = reinterpret_cast<IPluInfo*>(&control);
  EXPECT_EQ(control.GetPluInfo(&info), E_UNEXPECTED);
  EXPECT_EQ(info, nullptr);
  auto error = pa::takeErrorInfo();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->description, "Обработчик GetDllObject не назначен");
}

} // namespace
} // namespace plu::test
