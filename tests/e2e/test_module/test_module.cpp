// A plug-in module for the loader's tests: the framework host over a driver object and device
// class of the tests' own. It is built like the real module (exports, version script, start-up
// and shut-down) but is not shipped.
#include <array>
#include <stdexcept>
#include <string>

#include "platform/xml/dom_object.h"
#include "src/base/kvDeviceTexts.h"
#include "src/base/kvErrors.h"
#include "src/base/kvGlobal.h"
#include "src/base/kvModuleState.h"
#include "src/base/kvSafeArray.h"
#include "src/host/teBaseDllObj.h"
#include "src/host/teBaseMethods.h"
#include "src/host/teBaseProperties.h"
#include "src/host/teEntryPoints.h"
#include "src/host/teHandlerArgs.h"
#include "src/registry/teDeviceItem.h"
#include "src/registry/teDevicesList.h"
#include "src/registry/teModelConsts.h"

namespace plu::testmodule {
namespace {

class TestDevice : public TDeviceItem {
public:
  using TDeviceItem::TDeviceItem;
};

class TestList : public TDevicesList {
public:
  explicit TestList(DeviceFactory item_class) : TDevicesList(std::move(item_class)) {
    Models->RegisterBaseModel(
        MakeBaseModelDescriptor("Тестовый принтер", "TestPrinter", "Принтер чеков"));
  }
  // The shared device texts, as a driver's list gives them.
  std::string GetErrorText(int32_t code) const override { return GetDeviceErrorMessage(code); }
};

// The argument as the result: a non-zero number becomes the result-code exception.
void ReturnCodeHandler(const TCallContext&, SAFEARRAY* arguments, VARIANT& result) {
  AssignVariant(result, HandlerArgument(arguments, 0));
}

// Calls the task's keep-alive as often as the argument says; the result tells whether the call
// carried a task (a text, so that no result code is raised).
void KeepAliveHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  const Variant times = HandlerArgument(arguments, 0);
  TTaskObject* task = TBaseDllObj::GetTask(context);
  for (int32_t i = 0; task && times.vt == VT_I4 && i < times.lVal; ++i)
    CallTaskKeepAlive(task);
  AssignVariant(result, Variant::fromText(task ? "task" : "none"));
}

// The system id of the thread the call runs on, as text.
void ThreadIdHandler(const TCallContext&, SAFEARRAY*, VARIANT& result) {
  AssignVariant(result, Variant::fromText(std::to_string(CurrentThreadId())));
}

// A plain exception of the class library, not a coded one.
void FailHandler(const TCallContext&, SAFEARRAY*, VARIANT&) {
  throw Exception("Test failure");
}

const std::array<TMethodInfoStruct, 5> kDriverMethods{{
    {"ВыбратьУстройство,ChoiceDevice", 1, ChoiceDeviceHandler, 1},
    {"ВернутьКод,ReturnCode", 1, ReturnCodeHandler, 1},
    {"ПоддержатьЗадачу,KeepAlive", 1, KeepAliveHandler, 1},
    {"НомерПотока,ThreadId", 0, ThreadIdHandler, 1},
    {"Сбой,Fail", 0, FailHandler, 1},
}};

class TestDllObj : public TBaseDllObj {
public:
  explicit TestDllObj(DllObjectSlot* var)
      : TBaseDllObj(
            {kDriverMethods, BaseMethodTable(), BasePropertyTable()},
            DevicesListClassOf<TestList>(),
            [](TDevicesList& list) -> TDeviceItem* { return new TestDevice(&list); }, var,
            &CallEntry) {}
};

void StartUp() {
  InitKvGlobal();
  InitBaseDllObj();
  platform::xml::registerDomClasses();
  SetModuleVersionResource(ModuleVersion{1, 2, 3, 4, ""});
  ModuleDllObject() = std::make_unique<TestDllObj>(&ModuleDllObject());
}

void ShutDown() {
  ModuleDllObject().reset();
  DoneBaseDllObj();
  UnregisterSafeArrayClass();
  platform::xml::unregisterDomClasses();
  DoneKvGlobal();
}

struct ModuleLifetime {
  ModuleLifetime() { StartUp(); }
  ~ModuleLifetime() { ShutDown(); }
};

} // namespace
} // namespace plu::testmodule

extern "C" {
__attribute__((visibility("default"))) uint32_t Query() {
  return plu::Query();
}
__attribute__((visibility("default"))) void PluginControl(plu::IPluginControl** intf) {
  plu::PluginControl(intf);
}
__attribute__((visibility("default"))) void BeforeFreeLibrary() {
  plu::BeforeFreeLibrary();
}
__attribute__((visibility("default"))) bool SafeCallEntry(plu::TParams* params,
                                                          plu::TTaskObject* context) {
  return plu::SafeCallEntry(params, context);
}
}

// Made after every static of the libraries it uses (they are function-local), gone before them.
static plu::testmodule::ModuleLifetime g_module_lifetime;
