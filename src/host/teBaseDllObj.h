// The framework's base of the host-facing driver object: its device list, plug-in control object
// and instance mutex, the member tables that host names resolve through, and the context
// operations every handler uses to find the driver object and the device of its call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/io/named_objects.h"
#include "plu/member_info.h"
#include "plu/params.h"
#include "plu/plugin.h"
#include "plu/task.h"
#include "src/base/kvModuleState.h"
#include "src/base/kvRootObject.h"
#include "src/host/tePluInfo.h"
#include "src/registry/teDevicesList.h"

namespace plu {

class TPluginControl;
class TBaseDllObj;

// The module-wide reference that holds the driver object.
using DllObjectSlot = std::unique_ptr<TBaseDllObj>;
// The device list class's constructor, given the device class.
using DevicesListClass =
    std::function<std::unique_ptr<TDevicesList>(TDevicesList::DeviceFactory item_class)>;

template <class List> [[nodiscard]] DevicesListClass DevicesListClassOf() {
  return [](TDevicesList::DeviceFactory item_class) -> std::unique_ptr<TDevicesList> {
    return std::make_unique<List>(std::move(item_class));
  };
}

// Start-up and shut-down of the unit: the host kind becomes 1 and the data-event target Empty.
void InitBaseDllObj();
void DoneBaseDllObj();

class TBaseDllObj : public TRootObject {
public:
  struct DriverTables {
    std::span<const TMethodInfoStruct> DriverMethods;
    std::span<const TMethodInfoStruct> BaseMethods;
    std::span<TPropInfoStruct> BaseProperties;
  };
  TBaseDllObj(DriverTables tables, const DevicesListClass& list_class,
              TDevicesList::DeviceFactory item_class, DllObjectSlot* driver_object_var,
              TCallEntry call_entry);
  ~TBaseDllObj() override;

  virtual void ReservedHook(const VARIANT& /*record*/, int32_t /*value*/) {}
  [[nodiscard]] virtual int32_t GetDriverCode() const { return 3; }
  virtual void ReservedNotify(int32_t /*value*/) {}

  // Name look-up: a member index, -1 when not found; a record, null for an index outside its
  // table.
  [[nodiscard]] int32_t FindMethod(std::string_view name) const;
  [[nodiscard]] const TMethodInfoStruct* GetMethodRecord(int32_t index) const;
  [[nodiscard]] const TMethodInfoStruct* FindMethodRecord(std::string_view name) const;
  [[nodiscard]] int32_t FindProperty(std::string_view name) const;
  [[nodiscard]] TPropInfoStruct* GetPropertyRecord(int32_t index) const;
  [[nodiscard]] TPropInfoStruct* FindPropertyRecord(std::string_view name) const;
  // True when Name equals either half of a record of the framework method table.
  [[nodiscard]] bool IsBaseMethodName(std::string_view name) const;

  // Context operations.
  [[nodiscard]] static TTaskObject* GetTask(const TCallContext& context);
  // The driver object of the call; raises the class library's plain exception when there is none.
  [[nodiscard]] static TBaseDllObj& GetBaseDll(const TCallContext& context);
  // The task's device, or the current one; either gets the call's task.
  [[nodiscard]] TDeviceItem* GetCurrentDevice(const TCallContext& context) const;
  // 0 with both found, 3 when there is no device.
  [[nodiscard]] static int32_t GetDllAndDevice(const TCallContext& context, TBaseDllObj*& dll,
                                               TDeviceItem*& device);
  [[nodiscard]] static int32_t GetDllDeviceAndArg(const TCallContext& context, TBaseDllObj*& dll,
                                                  TDeviceItem*& device, const SAFEARRAY* arguments,
                                                  VARIANT& value);
  [[nodiscard]] static int32_t GetDllDeviceAndArgs(const TCallContext& context, TBaseDllObj*& dll,
                                                   TDeviceItem*& device, const SAFEARRAY* arguments,
                                                   std::span<VARIANT* const> values);

  [[nodiscard]] bool RaiseOnError() const;
  void SetActive(int32_t value) { Active = value; }
  void ReadModuleInfo();
  uint16_t GetRelease();
  [[nodiscard]] std::string InstanceMutexName() const;
  void OpenInstanceMutex();
  void ReleaseInstanceMutex();
  void FreeAll();
  // The dispatcher; exceptions pass to the caller.
  bool ExecuteMethod(TParams* params, TTaskObject* context);

  [[nodiscard]] IPluInfo* PluInfo() { return &plu_info_; }
  [[nodiscard]] IMethodNames* MethodNames() { return &method_names_; }
  [[nodiscard]] TPluginControl* PluginControl() const { return PluginControlObject.get(); }

  int32_t Active = 0;
  bool ErrorsAsExceptions = false;
  platform::io::NamedMutex InstanceMutex;
  std::unique_ptr<TDevicesList> DevicesList;
  std::unique_ptr<TPluginControl> PluginControlObject;
  uint16_t ReleaseNumber = 0;
  std::span<const TMethodInfoStruct> DriverMethods;
  std::span<const TMethodInfoStruct> BaseMethods;
  std::span<const TMethodInfoStruct> FRMethods;
  std::span<const TMethodInfoStruct> ExtraMethods;
  // Mutable: the dispatcher makes "УстройствоВключено" read-only for the life of the module.
  std::span<TPropInfoStruct> BaseProperties;
  std::span<TPropInfoStruct> FRProperties;
  std::string ModuleFileName;
  uint16_t BuildNumber = 0;
  std::string VersionText;
  int32_t LoaderValue = 0;

protected:
  void* GetInterface(const IID& iid) override;

private:
  [[nodiscard]] int32_t searchMethodTables(std::string_view name) const;

  // Names as callers spell them, to their index in a set of tables: every call looks its name
  // up, and the tables do not change once the object stands. Dropped whenever a table of the set
  // is replaced; bounded, so that a host sending ever new names cannot grow it without end.
  class NameCache {
  public:
    struct Table {
      const void* data;
      size_t size;
    };
    template <class Search>
    int32_t find(std::span<const Table> tables, std::string_view name, Search&& search) {
      constexpr size_t kMaxCachedNames = 4096;
      std::lock_guard guard(lock_);
      bool same_tables = tables.size() == tables_.size();
      for (size_t t = 0; same_tables && t < tables.size(); ++t)
        same_tables = tables_[t].data == tables[t].data && tables_[t].size == tables[t].size;
      if (!same_tables || index_.size() >= kMaxCachedNames) {
        index_.clear();
        tables_.assign(tables.begin(), tables.end());
      }
      if (auto hit = index_.find(name); hit != index_.end()) return hit->second;
      const int32_t found = search(name);
      index_.emplace(std::string(name), found);
      return found;
    }

  private:
    struct Hash {
      using is_transparent = void;
      size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::mutex lock_;
    std::vector<Table> tables_;
    std::unordered_map<std::string, int32_t, Hash, std::equal_to<>> index_;
  };
  // The framework and fiscal-printer properties alone: the device list's definitions, which
  // change, are looked up in their own table.
  [[nodiscard]] int32_t findTableProperty(std::string_view name) const;
  [[nodiscard]] int32_t searchPropertyTables(std::string_view name) const;

  mutable NameCache method_cache_;
  mutable NameCache property_cache_;
  PluInfoObject plu_info_{*this};
  MethodNamesObject method_names_{*this};
};

} // namespace plu
