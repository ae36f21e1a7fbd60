// One configured device of the driver: its GlobalId, unique name, switched-on state, last result
// code, description record and typed parameters; the base of every driver's device class and the
// IDeviceItem the loader holds.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "plu/device_registry.h"
#include "plu/member_info.h"
#include "plu/task.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvRootObject.h"
#include "src/base/kvTypes.h"
#include "src/registry/teModelPlu.h"
#include "src/registry/tePropList.h"

namespace plu {

class TDevicesList;
class TDeviceItem;

// A device's display name. The owning list keeps an index of its devices' names, so assigning
// one tells the list.
class IndexedDeviceName {
public:
  explicit IndexedDeviceName(TDeviceItem& owner) : owner_(owner) {}
  IndexedDeviceName(const IndexedDeviceName&) = delete;
  IndexedDeviceName& operator=(const IndexedDeviceName& other) { return *this = other.str(); }
  IndexedDeviceName& operator=(std::string_view name);
  operator const std::string&() const { return value_; }
  operator std::string_view() const { return value_; }
  [[nodiscard]] const std::string& str() const { return value_; }
  [[nodiscard]] bool empty() const { return value_.empty(); }
  [[nodiscard]] size_t size() const { return value_.size(); }
  [[nodiscard]] const char* c_str() const { return value_.c_str(); }
  friend bool operator==(const IndexedDeviceName& a, const IndexedDeviceName& b) {
    return a.value_ == b.value_;
  }
  friend bool operator==(const IndexedDeviceName& a, std::string_view b) { return a.value_ == b; }
  friend std::ostream& operator<<(std::ostream& out, const IndexedDeviceName& n) {
    return out << n.value_;
  }

private:
  TDeviceItem& owner_;
  std::string value_;
};

// A device's GlobalId, indexed by the owning list like its name.
class IndexedDeviceId {
public:
  explicit IndexedDeviceId(TDeviceItem& owner) : owner_(owner) {}
  IndexedDeviceId(const IndexedDeviceId&) = delete;
  IndexedDeviceId& operator=(const IndexedDeviceId& other) { return *this = other.get(); }
  IndexedDeviceId& operator=(const GlobalId& id);
  operator const GlobalId&() const { return value_; }
  [[nodiscard]] const GlobalId& get() const { return value_; }
  friend bool operator==(const IndexedDeviceId& a, const IndexedDeviceId& b) {
    return a.value_ == b.value_;
  }
  friend bool operator==(const IndexedDeviceId& a, const GlobalId& b) { return a.value_ == b; }

private:
  TDeviceItem& owner_;
  GlobalId value_{};
};

class TDeviceItem : public TRootCollectionItem, public IDeviceItem {
public:
  // Appends the device to List, still nameless; the list runs Initialize right after.
  explicit TDeviceItem(TDevicesList* list);
  ~TDeviceItem() override;
  PLU_COLLECTION_ITEM_IUNKNOWN(TRootCollectionItem)

  // The creation steps that need the device class's virtual operations: description, unique
  // name, event interface, new Id, a copy of the list's definitions, creator thread.
  void Initialize();

  // IDeviceItem. A device that has left its list while the host holds it answers from its own
  // data.
  HRESULT GetIsOn(VARIANT_BOOL* value) override;
  HRESULT EditSettings(int32_t* result) override;
  HRESULT GetDeviceXml(VARIANT* xml) override;
  // Leaves the list and drops the construction reference; a second call does nothing.
  HRESULT Remove(int32_t* result) override;

  // Virtual operations of the device class.
  [[nodiscard]] virtual std::string TranslateParamName(std::string_view name) const;
  virtual void FillInfo() {}
  [[nodiscard]] virtual int32_t AfterLoadXml() { return 0; }
  [[nodiscard]] virtual int32_t ShowSettingsEx(int32_t mode);
  // 0 accepted, -1 cancelled.
  [[nodiscard]] virtual int32_t ShowSettings() { return ShowSettingsEx(0); }
  // Reserved for device classes; nothing in the module calls them.
  virtual void ReservedMethod() {}
  [[nodiscard]] virtual int32_t GetDeviceState() const { return Opened ? 1 : 0; }
  virtual void SetDeviceState(int32_t want);
  [[nodiscard]] virtual bool DeviceTest(std::string& text);
  [[nodiscard]] virtual bool OpenDevice() { return true; }
  [[nodiscard]] virtual bool CloseDevice() { return true; }
  [[nodiscard]] virtual int32_t ValidateParams() { return CheckParams(nullptr); }
  virtual void ReservedMethodInt(int32_t) {}
  [[nodiscard]] virtual int32_t ReservedFunctionInt(int32_t) { return 0; }
  [[nodiscard]] virtual int32_t CheckReady();
  [[nodiscard]] virtual bool IsReady(int32_t& code);
  [[nodiscard]] virtual std::string GetParamText(std::string_view name) const;
  virtual void SetParamText(std::string_view name, std::string_view text);
  // The parameters as a 7 x n variant array (first index the column); always true.
  [[nodiscard]] virtual bool GetParamsArray(Variant& array) const;
  // 1003: not supported.
  [[nodiscard]] virtual int32_t ReservedCommand() { return kResultNotSupported; }
  [[nodiscard]] virtual bool GetBool(std::string_view name) const;
  [[nodiscard]] virtual int32_t GetInt(std::string_view name) const;
  // A currency value in units of 1/10000.
  [[nodiscard]] virtual int64_t GetCurrency(std::string_view name) const;
  [[nodiscard]] virtual double GetFloat(std::string_view name) const;
  [[nodiscard]] virtual std::string GetString(std::string_view name) const;
  [[nodiscard]] virtual double GetDouble(std::string_view name) const { return GetFloat(name); }
  virtual void SetParamValue(std::string_view name, const VARIANT& value);
  [[nodiscard]] virtual std::string GetErrorText(int32_t code) const;
  // Hook that runs last in Initialize, for what a device class adds to its creation.
  virtual void AfterCreate() {}

  // Leaves the list, keeping the model it was made for, and drops the construction reference.
  void LeaveList();
  // The list's current model, or the one it had when the device left it.
  [[nodiscard]] GUID ModelId() const;

  // The owning list, or null once the device has left it.
  [[nodiscard]] TDevicesList* GetDevicesList() const;
  void SetDeviceError(int32_t code) { LastError = code; }
  [[nodiscard]] bool GetOpened() const { return Opened; }
  void SetOpened(bool value) { Opened = value; }
  void SetTask(TTaskObject* task) { Task = task; }
  // At most once every 1000 ms the task's keep-alive; never fails.
  void KeepAlive();
  [[nodiscard]] bool IsCancelled() const;
  void SwitchOn() { SetDeviceState(1); }
  void SwitchOff() { SetDeviceState(0); }
  [[nodiscard]] int32_t TestSwitchOn(std::string& error_text);
  void TestSwitchOff() { SetDeviceState(0); }
  void SaveParams() { SavedParams.Assign(Params); }
  void RestoreParams() { Params.Assign(SavedParams); }
  void SetDefaults();
  // Accepts every parameter set.
  [[nodiscard]] int32_t CheckParams(const NameValueList* messages);
  // The module folder, ending in the separator.
  [[nodiscard]] std::string GetModuleDir() const;
  // Empty when the device has no such parameter.
  [[nodiscard]] Variant GetParamVariant(std::string_view name, bool as_default) const;
  [[nodiscard]] bool GetParamAsBoolean(std::string_view name) const;
  [[nodiscard]] int32_t GetParamAsInteger(std::string_view name) const;
  [[nodiscard]] double GetParamAsFloat(std::string_view name) const;
  void FillDeviceInfo();
  // A table row's check before it is applied: a writable "Число" row must hold a number, or
  // error 20029 with the row's caption.
  bool CheckPropertyValue(const TPropInfoStruct& record, const VARIANT& value) const;

  // The device's settings document, and loading one (text, document or element).
  [[nodiscard]] Variant GetDeviceXmlDocument() const;
  int32_t LoadDeviceXml(const VARIANT& xml);

  bool Opened = false;
  uint32_t LastKeepAlive = 0;
  TTaskObject* Task = nullptr; // not owned; set for one host call
  int32_t LastError = 0;
  TDeviceInfoStruct Info;
  TPropList Params;
  TPropList SavedParams;
  IndexedDeviceId Id{*this};
  IndexedDeviceName Name{*this};
  uint32_t CreatorThreadId = 0;

protected:
  void* GetInterface(const IID& iid) override;
  void ReleaseFromCollection() override;

private:
  GUID left_model_id_{};
};

} // namespace plu
