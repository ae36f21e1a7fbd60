// The driver object's collection of configured devices: the current device, unique names, the
// supported models and the catalogue, adding, finding and removing devices on the loader's
// behalf, and the thread rule that keeps devices of other threads temporary.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/automation/unknown.h"
#include "platform/automation/variant.h"
#include "plu/device_registry.h"
#include "plu/member_info.h"
#include "src/base/kvRootObject.h"
#include "src/base/kvTypes.h"
#include "src/registry/teDeviceItem.h"
#include "src/registry/teModelPlu.h"
#include "src/registry/tePropList.h"

namespace plu {

class TModelList;
using DeviceItemPtr = platform::automation::ComPtr<IDeviceItem>;

class TDevicesList : public TRootCollection {
public:
  // Makes one device of the list's device class, appended to the list.
  using DeviceFactory = std::function<TDeviceItem*(TDevicesList& list)>;

  explicit TDevicesList(DeviceFactory item_class);
  ~TDevicesList() override;

  // Virtual operations.
  [[nodiscard]] virtual TDeviceItem* GetDevice(int32_t index) const;
  virtual void SetCurrentDevice(int32_t number) { CurrentNumber = number; }
  [[nodiscard]] virtual std::string GetErrorText(int32_t code) const;
  virtual void ReservedListMethod(int32_t) {}
  virtual void AddPropertyDefs(std::span<const TPropInfoStruct> records);
  virtual void ListEmptied() {}
  // By 1-based number or by name; 0, or 3 leaving the current device as it was.
  [[nodiscard]] virtual int32_t SelectDevice(const VARIANT& key);

  [[nodiscard]] std::string GetCurrentDeviceName() const;
  void SetCurrentDeviceName(std::string_view name);
  // The current device, or null when CurrentNumber names none.
  [[nodiscard]] TDeviceItem* CurrentDevice() const;
  [[nodiscard]] TDeviceItem* FindDeviceById(const GUID& id) const;
  [[nodiscard]] bool DeviceExists(const GUID& id) const { return FindDeviceById(id) != nullptr; }
  [[nodiscard]] TDeviceItem* FindDeviceByName(std::string_view name) const;
  // The current model's display name followed by the first free number; nullopt when 1..10000
  // are all taken.
  [[nodiscard]] std::optional<std::string> MakeUniqueName(std::string_view exclude) const;
  void SwitchOffAll();
  void ClearDevices();
  // Removes the devices that the calling thread made, when it is not the list's own thread.
  void ReleaseThreadDevices();
  // Adds a device from a device document (text or object); a non-zero result removes it again.
  [[nodiscard]] int32_t AddDevice(Variant& xml, bool show_dialog);
  [[nodiscard]] int32_t ShowDeviceSettings(const GUID& id);
  [[nodiscard]] DeviceItemPtr InsertDevice(const VARIANT& xml, int32_t model_index);
  [[nodiscard]] DeviceItemPtr UpdateDevice(const VARIANT& xml, int32_t model_index);
  [[nodiscard]] DeviceItemPtr FindDevice(const VARIANT& xml, int32_t model_index);
  // 0, or -1 when no device has that Id.
  [[nodiscard]] int32_t DeleteDeviceById(const GUID& id);
  void SetCatalogue(const VARIANT& xml);
  void FreeCatalogue();
  [[nodiscard]] TModelList* Catalogue() const { return catalogue_.get(); }
  void LoadModels(const VARIANT& xml) { Models->LoadModelsXml(xml); }
  [[nodiscard]] TPropList& GetPropertyDefs() const { return Models->GetCurrentParams(); }
  void SetPropertyDefault(std::string_view name, const VARIANT& value, bool read_only);
  [[nodiscard]] std::string GetModelName() const { return Models->CurrentModel()->ModelName; }
  [[nodiscard]] std::string GetModelDisplayName() const {
    return Models->CurrentModel()->DisplayName;
  }
  [[nodiscard]] std::string GetModelDeviceType() const {
    return Models->CurrentModel()->DeviceType;
  }
  [[nodiscard]] GUID GetCurrentModelId() const { return Models->CurrentModel()->ModelId; }
  // The driver object's IPluInfo through the registered plug-in control.
  [[nodiscard]] HRESULT GetPluInfo(IPluInfo** info) const;
  // A 32-bit handle of the module's table that leads back to this list while it lives.
  [[nodiscard]] uint32_t GetListHandle() const;
  void SetPropertyPageEnabled(int32_t value) { PropertyPageEnabled = value; }

  // Settings documents of the whole list.
  int32_t LoadSettingsXml(const VARIANT& xml);
  // Result: one device's document (0), or Null and 3 when the key names no device.
  int32_t GetSettingsXml(const VARIANT& key, Variant& result) const;

  // A new device of the list's class, initialised and appended.
  TDeviceItem* NewDevice();
  // A device of the list got a new name, or a new Id: the indexes follow.
  void DeviceChanged(TDeviceItem& device, bool renamed);

  int32_t CurrentNumber = 0;
  int32_t PropertyPageEnabled = 0;
  std::array<bool, 3> ReservedFlags{};
  std::string SettingsText;
  uint32_t CreatorThreadId = 0;
  TBaseDllObj* DriverObject = nullptr;
  TDeviceInfoStruct Info;
  std::unique_ptr<TModelPluList> Models;

protected:
  void Notify(TCollectionItem* item, CollectionNotification action) override;

private:
  struct GuidHash {
    size_t operator()(const GUID& id) const;
  };
  // What the indexes hold of one device, so that it can leave them even while it is destroyed.
  struct ListedDevice {
    std::string folded_name;
    GUID id{};
  };
  struct IdEntry {
    const TCollectionItem* item;
    TDeviceItem* device;
  };
  void unlist(const TCollectionItem* item);
  void removeId(const TCollectionItem* item, const GUID& id);

  // A device found by the "Код" of the first device element of a document object; one made by
  // another thread is destroyed and counts as not found.
  [[nodiscard]] TDeviceItem* findOwnDevice(const VARIANT& xml);
  // Loads a new or existing device; a new device that fails to load leaves the list again.
  TDeviceItem* loadDevice(TDeviceItem* existing, const VARIANT& xml, bool at_front);

  DeviceFactory item_class_;
  std::unique_ptr<TModelList> catalogue_;
  // Indexes that keep a new device's name and a look-up by Id independent of the list's size.
  std::unordered_map<const TCollectionItem*, ListedDevice> listed_;
  std::unordered_map<std::string, int32_t> name_counts_; // folded name -> devices of that name
  std::unordered_map<GUID, std::vector<IdEntry>, GuidHash> by_id_;
  // Folded name stem -> a number below which every generated name is taken; valid while no name
  // has left the index.
  mutable std::unordered_map<std::string, int32_t> free_from_;
};

// The base list's parameter definitions: "Использовать" and "Неразделяемое".
[[nodiscard]] std::span<const TPropInfoStruct> BaseListPropertyDefs();

// The list behind a handle that GetListHandle gave, or null once it is gone.
[[nodiscard]] TDevicesList* FindDevicesListByHandle(uint32_t handle);

// Runs ReleaseThreadDevices when the configuration call ends, however it ends.
class ThreadDevicesGuard {
public:
  explicit ThreadDevicesGuard(TDevicesList& list) : list_(list) {}
  ~ThreadDevicesGuard();
  ThreadDevicesGuard(const ThreadDevicesGuard&) = delete;
  ThreadDevicesGuard& operator=(const ThreadDevicesGuard&) = delete;

private:
  TDevicesList& list_;
};

} // namespace plu
