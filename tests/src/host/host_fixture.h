// A driver object of the tests' own over the framework tables, with a device class whose opening,
// settings dialog and error texts a test decides, and helpers that build call blocks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "src/base/kvParams.h"
#include "src/host/teBaseDllObj.h"
#include "src/host/teBaseMethods.h"
#include "src/host/teBaseProperties.h"
#include "src/host/teEntryPoints.h"
#include "src/host/teHandlerArgs.h"
#include "src/registry/teDeviceItem.h"
#include "src/registry/teDevicesList.h"

namespace plu::test {

using platform::automation::Variant;

class HostTestDevice : public TDeviceItem {
public:
  using TDeviceItem::TDeviceItem;
  bool OpenDevice() override {
    if (open_code) SetDeviceError(open_code);
    return open_code == 0;
  }
  int32_t ShowSettings() override { return settings_answer; }
  std::string GetErrorText(int32_t code) const override {
    return "Устройство: " + std::to_string(code);
  }
  int32_t open_code = 0;
  int32_t settings_answer = 0;
};

class HostTestList : public TDevicesList {
public:
  explicit HostTestList(DeviceFactory item_class) : TDevicesList(std::move(item_class)) {
    Models->RegisterBaseModel(
        MakeBaseModelDescriptor("Тестовый принтер", "TestPrinter", "Принтер чеков"));
  }
  std::string GetErrorText(int32_t code) const override {
    return "Список: " + std::to_string(code);
  }
  HostTestDevice* Device(int32_t i) const { return static_cast<HostTestDevice*>(GetDevice(i)); }
  HostTestDevice* Add(std::string_view name) {
    auto* device = static_cast<HostTestDevice*>(NewDevice());
    device->Name = std::string(name);
    return device;
  }
};

// Driver methods of the test: each answers what a test wants to see of the dispatcher.
inline void ReturnArgHandler(const TCallContext&, SAFEARRAY* arguments, VARIANT& result) {
  AssignVariant(result, HandlerArgument(arguments, 0));
}
// Appends "!" to both of its text arguments.
inline void MarkArgsHandler(const TCallContext&, SAFEARRAY* arguments, VARIANT& result) {
  for (int32_t i = 0; i < 2; ++i) {
    Variant v = HandlerArgument(arguments, i);
    PutHandlerArgument(arguments, i,
                       Variant::fromText(platform::automation::bstrToUtf8(v.bstrVal) + "!"));
  }
  AssignVariant(result, 0);
}
inline void NoArgsHandler(const TCallContext&, SAFEARRAY*, VARIANT& result) {
  AssignVariant(result, 0);
}
// Deletes device 1 while the dispatcher holds it as the block's device.
inline void DeleteFirstHandler(const TCallContext& context, SAFEARRAY*, VARIANT& result) {
  TDevicesList& list = *TBaseDllObj::GetBaseDll(context).DevicesList;
  int32_t ignored = 0;
  (void)list.GetDevice(0)->Remove(&ignored);
  AssignVariant(result, 0);
}

inline const std::array<TMethodInfoStruct, 6> kTestDriverMethods{{
    {"ВыбратьУстройство,ChoiceDevice", 1, ChoiceDeviceHandler, 1},
    {"ВернутьКод,ReturnCode", 1, ReturnArgHandler, 1},
    {"ЗагрузитьШаблон,LoadTemplate", 2, MarkArgsHandler, 1},
    {"НачатьПечать,BeginPrint", 0, NoArgsHandler, 1},
    {"Печать", 0, NoArgsHandler, 1},
    {"УдалитьПервое,DeleteFirst", 0, DeleteFirstHandler, 1},
}};
inline const std::array<TMethodInfoStruct, 3> kTestFRMethods{{
    {"НачатьСмену,", 1, ReturnArgHandler, 1},
    {"OpenDay", 3, NoArgsHandler, 1},
    {"PrintTemplateDocument", 0, NoArgsHandler, 1},
}};
inline std::array<TPropInfoStruct, 2> kTestFRProperties{{
    {"ШиринаЛенты", "TapeWidth", "", "Integer", 0, "", "", TablePropertyHandler},
    {"ЧислоСтрок", "", "", "Integer", 0, "", "", TablePropertyHandler},
}};

class TestDllObj : public TBaseDllObj {
public:
  explicit TestDllObj(DllObjectSlot* var)
      : TBaseDllObj(
            {kTestDriverMethods, BaseMethodTable(), BasePropertyTable()},
            DevicesListClassOf<HostTestList>(),
            [](TDevicesList& list) -> TDeviceItem* { return new HostTestDevice(&list); }, var,
            &CallEntry) {
    FRMethods = kTestFRMethods;
    FRProperties = kTestFRProperties;
  }
  HostTestList& List() const { return static_cast<HostTestList&>(*DevicesList); }
};

// The module's driver object for one test, made and destroyed the way the module does.
class HostTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The hand-over of the event interface makes this flag stick for the life of the module.
    for (TPropInfoStruct& record : BasePropertyTable())
      if (record.RuName == kDeviceIsOnPropertyName) record.ReadOnly = 0;
    InitBaseDllObj();
    ModuleDllObject() = std::make_unique<TestDllObj>(&ModuleDllObject());
  }
  void TearDown() override {
    ModuleDllObject().reset();
    DoneBaseDllObj();
  }
  TestDllObj& Dll() const { return static_cast<TestDllObj&>(*ModuleDllObject()); }
  HostTestList& List() const { return Dll().List(); }
};

// A block with its own store: value 0 the result, 1 the name, 2 the kind, then the arguments.
inline ParamsPtr Block(const VARIANT& member, const VARIANT& kind,
                       std::initializer_list<Variant> args = {}) {
  ParamsPtr block(CreateParams());
  params::AllocateStore(*block);
  params::Add(*block, Variant());
  params::Add(*block, member);
  params::Add(*block, kind);
  for (const Variant& a : args)
    params::Add(*block, a);
  return block;
}
inline ParamsPtr Block(std::string_view member, int32_t kind,
                       std::initializer_list<Variant> args = {}) {
  return Block(Variant::fromText(member), Variant::fromI4(kind), args);
}
inline ParamsPtr Command(std::string_view name) {
  ParamsPtr block(CreateParams());
  params::AllocateStore(*block);
  params::SetName(*block, name);
  return block;
}
// Chains the blocks in order; the first owns the rest.
inline ParamsPtr Chain(std::initializer_list<TParams*> blocks) {
  TParams* first = nullptr;
  TParams* last = nullptr;
  for (TParams* b : blocks) {
    if (last)
      last->Next = b;
    else
      first = b;
    last = b;
  }
  return ParamsPtr(first);
}

inline std::string TextOf(const VARIANT& v) {
  return v.vt == VT_BSTR ? platform::automation::bstrToUtf8(v.bstrVal) : std::string("<not text>");
}
inline Variant Value(const TParams& block, int32_t i) {
  return params::GetItem(block, i);
}
inline Variant I4(int32_t x) {
  return Variant::fromI4(x);
}
inline Variant R8(double x) {
  return Variant::fromR8(x);
}
inline Variant Text(std::string_view s) {
  return Variant::fromText(s);
}

// The safe entry's verdict on a block.
struct Outcome {
  bool ok;
  int32_t code;
  std::string source;
  std::string description;
};
inline Outcome Safe(TParams* block, TTaskObject* task = nullptr) {
  const bool ok = SafeCallEntry(block, task);
  return {ok, block->ErrorFlag ? block->ErrorCode : 0, TextOf(block->ErrorSource),
          TextOf(block->ErrorDescription)};
}

} // namespace plu::test
