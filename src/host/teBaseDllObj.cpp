// The driver object base: construction, member look-up, context operations, instance mutex.
#include "src/host/teBaseDllObj.h"

#include <chrono>
#include <thread>

#include "platform/text/case.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvGlobal.h"
#include "src/base/kvModuleState.h"
#include "src/base/kvUtils.h"
#include "src/host/teDispatcher.h"
#include "src/host/teEntryPoints.h"
#include "src/host/tePluginControl.h"

namespace plu {
namespace {

// Both halves of "Russian,English" in place: this runs for every record on every host call.
bool nameMatches(std::string_view method_name, std::string_view name) {
  using platform::text::equalsNoCase;
  // With no comma, find gives npos and substr(0, npos) takes the whole text, so a record with a
  // single name still matches.
  const size_t comma = method_name.find(',');
  if (equalsNoCase(method_name.substr(0, comma), name)) return true;
  return equalsNoCase(
      comma == std::string_view::npos ? std::string_view() : method_name.substr(comma + 1), name);
}

// Position of the first record of Table that Name matches, or -1.
int32_t findIn(std::span<const TMethodInfoStruct> table, std::string_view name) {
  // The first match wins: of two records sharing a name, the later one cannot be reached by name.
  for (size_t i = 0; i < table.size(); ++i)
    if (nameMatches(table[i].MethodName, name)) return static_cast<int32_t>(i);
  return -1;
}

int32_t findIn(std::span<TPropInfoStruct> table, std::string_view name) {
  using platform::text::equalsNoCase;
  for (size_t i = 0; i < table.size(); ++i)
    if (equalsNoCase(table[i].RuName, name) || equalsNoCase(table[i].EnName, name))
      return static_cast<int32_t>(i);
  return -1;
}

template <class T> T* recordAt(std::span<T> table, int32_t index, int32_t base) {
  // For a table of 3 records at base 1000, index 1002 gives position 2, the last record, and 1003
  // gives null. Just the upper end is tested here, so the caller must pass an index not below the
  // base.
  const int32_t position = index - base;
  return position < static_cast<int32_t>(table.size()) ? &table[static_cast<size_t>(position)]
                                                       : nullptr;
}

} // namespace

void InitBaseDllObj() {
  SetHostKind(HostKind::Standard);
  ClearDataEventTarget();
}

void DoneBaseDllObj() {
  ClearDataEventTarget();
}

// The device list must exist and point back here before the mutex is opened, because the mutex
// name is read from the list's Info. FRMethods, ExtraMethods and FRProperties are not set here and
// start empty, so look-ups find nothing in them until they are assigned.
TBaseDllObj::TBaseDllObj(DriverTables tables, const DevicesListClass& list_class,
                         TDevicesList::DeviceFactory item_class, DllObjectSlot* driver_object_var,
                         TCallEntry call_entry) {
  LoaderValue = 0;
  PluginControlObject = std::make_unique<TPluginControl>(driver_object_var, call_entry);
  SetDispatcherCallback(call_entry);
  ReadModuleInfo();
  ErrorsAsExceptions = true;
  DriverMethods = tables.DriverMethods;
  BaseMethods = tables.BaseMethods;
  BaseProperties = tables.BaseProperties;
  DevicesList = list_class(std::move(item_class));
  DevicesList->DriverObject = this;
  SetActive(0);
  OpenInstanceMutex();
}

TBaseDllObj::~TBaseDllObj() {
  // The list goes first, while the object its DriverObject points to still has its tables, plug-in
  // control and mutex.
  DevicesList.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  SetActive(0);
  PluginControlObject.reset();
  // Works although the list is gone, since it uses the handle already held and does not build the
  // name again.
  ReleaseInstanceMutex();
}

// The casts matter: the caller receives a void pointer, which must be the address of that very
// interface. Both objects are members of this one and live no longer than it does. No reference is
// added here.
void* TBaseDllObj::GetInterface(const IID& iid) {
  if (iid == IID_IPluInfo) return static_cast<IPluInfo*>(&plu_info_);
  if (iid == IID_IMethodNames) return static_cast<IMethodNames*>(&method_names_);
  return TRootObject::GetInterface(iid);
}

int32_t TBaseDllObj::FindMethod(std::string_view name) const {
  // These four spans just tell the cache whether its entries still hold, by address and size; a
  // name edited inside a table would go unnoticed. The search order is set in searchMethodTables.
  // A miss is cached too, as -1.
  const NameCache::Table tables[] = {{FRMethods.data(), FRMethods.size()},
                                     {ExtraMethods.data(), ExtraMethods.size()},
                                     {DriverMethods.data(), DriverMethods.size()},
                                     {BaseMethods.data(), BaseMethods.size()}};
  return method_cache_.find(tables, name,
                            [this](std::string_view n) { return searchMethodTables(n); });
}

int32_t TBaseDllObj::searchMethodTables(std::string_view name) const {
  struct Table {
    std::span<const TMethodInfoStruct> records;
    int32_t base;
  } const order[] = {{FRMethods, kFRMethodsBase},
                     {ExtraMethods, kExtraMethodsBase},
                     {DriverMethods, kDriverMethodsBase},
                     {BaseMethods, kBaseMethodsBase}};
  // Earlier tables hide later ones: a driver method with the name of a framework method is the one
  // found.
  for (const Table& t : order)
    if (int32_t position = findIn(t.records, name); position >= 0) return t.base + position;
  return -1;
}

const TMethodInfoStruct* TBaseDllObj::GetMethodRecord(int32_t index) const {
  // Accepts the -1 of a failed look-up, which lets FindMethodRecord pass FindMethod's answer on
  // unchecked. The tests below go by rising base, and an index between the FRMethods range and
  // kExtraMethodsBase belongs to no table.
  if (index < 0) return nullptr;
  if (index < kBaseMethodsBase) return recordAt(DriverMethods, index, kDriverMethodsBase);
  if (index < kFRMethodsBase) return recordAt(BaseMethods, index, kBaseMethodsBase);
  if (index < kFRMethodsBase + 10000) return recordAt(FRMethods, index, kFRMethodsBase);
  if (index >= kExtraMethodsBase) return recordAt(ExtraMethods, index, kExtraMethodsBase);
  return nullptr;
}

const TMethodInfoStruct* TBaseDllObj::FindMethodRecord(std::string_view name) const {
  return GetMethodRecord(FindMethod(name));
}

int32_t TBaseDllObj::FindProperty(std::string_view name) const {
  // Table properties win over a device list definition of the same name. The definitions are
  // searched afresh on each such call and never cached, because they can change; position 2 there
  // becomes kListPropertiesBase + 2.
  if (const int32_t found = findTableProperty(name); found >= 0) return found;
  if (DevicesList) {
    const TPropList& defs = DevicesList->GetPropertyDefs();
    if (defs.Count() > 0)
      if (const int32_t position = defs.FindPosition(name); position >= 0)
        return kListPropertiesBase + position;
  }
  return -1;
}

int32_t TBaseDllObj::findTableProperty(std::string_view name) const {
  const NameCache::Table tables[] = {{FRProperties.data(), FRProperties.size()},
                                     {BaseProperties.data(), BaseProperties.size()}};
  return property_cache_.find(tables, name,
                              [this](std::string_view n) { return searchPropertyTables(n); });
}

int32_t TBaseDllObj::searchPropertyTables(std::string_view name) const {
  if (int32_t position = findIn(FRProperties, name); position >= 0)
    return kFRPropertiesBase + position;
  if (int32_t position = findIn(BaseProperties, name); position >= 0)
    return kBasePropertiesBase + position;
  return -1;
}

TPropInfoStruct* TBaseDllObj::GetPropertyRecord(int32_t index) const {
  if (index >= kBasePropertiesBase && index < kFRPropertiesBase)
    return recordAt(BaseProperties, index, kBasePropertiesBase);
  if (index >= kFRPropertiesBase && index < kListPropertiesBase)
    return recordAt(FRProperties, index, kFRPropertiesBase);
  return nullptr;
}

TPropInfoStruct* TBaseDllObj::FindPropertyRecord(std::string_view name) const {
  // The device list's definitions have no record: their indexes give none either way.
  return GetPropertyRecord(findTableProperty(name));
}

bool TBaseDllObj::IsBaseMethodName(std::string_view name) const {
  bool found = false;
  for (const TMethodInfoStruct& record : BaseMethods)
    found |= nameMatches(record.MethodName, name);
  return found;
}

TTaskObject* TBaseDllObj::GetTask(const TCallContext& context) {
  // The pointer is tested before anything reads through it; one that is no task object counts as
  // no task.
  return IsTaskObject(context.Task()) ? context.Task() : nullptr;
}

TBaseDllObj& TBaseDllObj::GetBaseDll(const TCallContext& context) {
  // The context's own driver object takes precedence, and the task's is the fallback.
  if (TBaseDllObj* dll = context.DriverObject()) return *dll;
  if (TTaskObject* task = GetTask(context); task && task->DriverObject) return *task->DriverObject;
  throw Exception("Вызов метода GetBaseDll с очень плохим параметром!");
}

TDeviceItem* TBaseDllObj::GetCurrentDevice(const TCallContext& context) const {
  if (!DevicesList) return nullptr;
  if (TTaskObject* task = GetTask(context)) {
    // A task whose device is not found gives null; the current device is not used in its place.
    TDeviceItem* device = DevicesList->FindDeviceById(task->DeviceId);
    if (device) device->SetTask(task);
    return device;
  }
  const int32_t number = DevicesList->CurrentNumber;
  // CurrentNumber counts from 1, while GetDevice counts from 0: with 3 devices, number 3 reads
  // position 2, and 0 or 4 gives null.
  if (number <= 0 || number > DevicesList->Count()) return nullptr;
  TDeviceItem* device = DevicesList->GetDevice(number - 1);
  // Clears the task of an earlier call, which the device would otherwise keep.
  if (device) device->SetTask(nullptr);
  return device;
}

int32_t TBaseDllObj::GetDllAndDevice(const TCallContext& context, TBaseDllObj*& dll,
                                     TDeviceItem*& device) {
  dll = &GetBaseDll(context);
  // The device comes from the driver object just found, so the two outputs belong together.
  device = dll->GetCurrentDevice(context);
  return device ? kResultOk : kResultNoDevice;
}

int32_t TBaseDllObj::GetDllDeviceAndArg(const TCallContext& context, TBaseDllObj*& dll,
                                        TDeviceItem*& device, const SAFEARRAY* arguments,
                                        VARIANT& value) {
  VARIANT* const values[] = {&value};
  return GetDllDeviceAndArgs(context, dll, device, arguments, values);
}

int32_t TBaseDllObj::GetDllDeviceAndArgs(const TCallContext& context, TBaseDllObj*& dll,
                                         TDeviceItem*& device, const SAFEARRAY* arguments,
                                         std::span<VARIANT* const> values) {
  const int32_t result = GetDllAndDevice(context, dll, device);
  // Without a device the arguments are not read and the output values stay as they were.
  if (result == 0) GetSafeArrayElements(arguments, values);
  return result;
}

bool TBaseDllObj::RaiseOnError() const {
  // EditionA overrides the flag; for other host kinds ErrorsAsExceptions decides, and the
  // constructor sets it to true.
  return GetHostKind() == HostKind::EditionA ? false : ErrorsAsExceptions;
}

void TBaseDllObj::ReadModuleInfo() {
  ModuleFileName = ThisModuleLongFileName(false);
  // Cleared first, so that a repeated call after the version was withdrawn leaves no old values.
  VersionText.clear();
  BuildNumber = 0;
  if (const auto& version = ModuleVersionResource()) {
    VersionText = version->FileVersion;
    if (VersionText.empty())
      VersionText = std::to_string(version->Major) + "." + std::to_string(version->Minor) + "." +
                    std::to_string(version->Release) + "." + std::to_string(version->Build);
    BuildNumber = version->Build;
  }
}

uint16_t TBaseDllObj::GetRelease() {
  const auto& version = ModuleVersionResource();
  // Read again on each call, so ReleaseNumber follows a version declared after construction.
  ReleaseNumber = version ? version->Release : 0;
  return ReleaseNumber;
}

std::string TBaseDllObj::InstanceMutexName() const {
  return "Global\\" + (DevicesList ? DevicesList->Info.InstanceName : std::string());
}

void TBaseDllObj::OpenInstanceMutex() {
  // Nothing waits on it: a failure leaves the field empty and goes unreported.
  auto mutex = platform::io::NamedMutex::openOrCreate(InstanceMutexName(), true);
  InstanceMutex = mutex ? std::move(mutex).value() : platform::io::NamedMutex();
}

void TBaseDllObj::ReleaseInstanceMutex() {
  // A mutex that failed to open was stored as an empty object, and there is nothing to release or
  // close.
  if (!InstanceMutex.valid()) return;
  (void)InstanceMutex.release(); // not owned by this thread: nothing to give back
  InstanceMutex.close();
}

void TBaseDllObj::FreeAll() {
  ReleaseEventSupport();
  // Empties the list but keeps the list object, so DevicesList can still be used afterwards.
  if (DevicesList) DevicesList->ClearDevices();
}

bool TBaseDllObj::ExecuteMethod(TParams* params, TTaskObject* context) {
  // The qualified name is needed: a plain ExecuteMethod would find this member instead of the
  // dispatcher function.
  return ::plu::ExecuteMethod(*this, params, context);
}

} // namespace plu
