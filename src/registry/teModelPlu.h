// The models a driver supports: model 0 from the driver's constants, further ones from the
// loader's catalogue, each reachable by the loader as IModelPlu; and the description record that
// the device list and every device carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "plu/device_registry.h"
#include "src/base/kvRootObject.h"
#include "src/registry/teModelConsts.h"
#include "src/registry/tePropList.h"

namespace plu {

class TDevicesList;

struct TDeviceInfoStruct {
  std::string DeviceType;
  std::string Reserved1;
  std::string ModelName;
  int32_t VersionMajor = 0;
  int32_t VersionMinor = 0;
  int32_t VersionRelease = 0;
  std::string InstanceName;
  int32_t Reserved2 = 1;
  uint16_t Reserved3 = 0;
  std::string Description;
  std::string Developer;
  std::string EMail;
  std::string Web;
  std::string Phone;
  std::string Address;
};

// "E-mail:\t…\r\nWeb:\t…\r\nТел.:\t…\r\nАдрес:\t…\r\n"
[[nodiscard]] std::string FormatContactInfo(const TDeviceInfoStruct& info);
// "major.minor.release"
[[nodiscard]] std::string FormatVersion(const TDeviceInfoStruct& info);
// The maker's contact texts into the five contact fields.
void FillContactInfo(TDeviceInfoStruct& info);

class TModelPluList;

class TModelPluItem final : public TCollectionItemInterface, public IModelPlu {
public:
  explicit TModelPluItem(TModelPluList* list);
  PLU_COLLECTION_ITEM_IUNKNOWN(TCollectionItemInterface)

  HRESULT GetModelId(GUID* id) override;
  HRESULT GetIdentif(BSTR* text) override;
  HRESULT GetModelName(BSTR* text) override;
  HRESULT GetClassIdentif(BSTR* text) override;
  HRESULT GetDeviceType(BSTR* text) override;
  HRESULT GetNumber1(int32_t* value) override;
  HRESULT GetNumber2(int32_t* value) override;
  HRESULT GetNumber3(int32_t* value) override;
  HRESULT GetNumber4(int32_t* value) override;
  HRESULT GetUseZQ(int32_t* value) override;
  HRESULT GetParamsXml(BSTR* xml) override;
  HRESULT GetReservedValue(int32_t* value) override;
  HRESULT GetReservedObject(int32_t ignored, IUnknown** object) override;
  HRESULT ReservedCall1() override;
  HRESULT ReservedCall2() override;
  HRESULT GetPluInfo(IPluInfo** info) override;
  HRESULT GetParamsDocument(VARIANT* document) override;
  HRESULT UpdateDevice(const VARIANT& xml, IDeviceItem** device) override;
  HRESULT DeleteDeviceById(GUID id, int32_t* result) override;
  HRESULT SetSettingsXml(const VARIANT& xml, int32_t* result) override;
  HRESULT FindDevice(const VARIANT& xml, IDeviceItem** device) override;
  HRESULT InsertDevice(const VARIANT& xml, IDeviceItem** device) override;

  // The definitions as the text of a "Параметры" document.
  [[nodiscard]] std::string ParamsXmlText() const;
  // The definitions as a document "Модель" / "Параметры" / "Параметр".
  [[nodiscard]] Variant ParamsDocument() const;
  // The model list this item is in, or null once it has left it.
  [[nodiscard]] TModelPluList* ModelList() const;

  GUID ModelId{};
  std::string ModelName;
  int32_t Number1 = 0;
  int32_t Number2 = 0;
  int32_t Number3 = 0;
  int32_t Number4 = 0;
  int32_t UseZQ = 0;
  std::string DisplayName;
  std::string Identif;
  std::string ClassIdentif;
  std::string DeviceType;
  TPropList Params;

protected:
  void* GetInterface(const IID& iid) override;

private:
  // The device list behind this model; fails once the model or the list is gone.
  [[nodiscard]] TDevicesList& devicesList() const;
};

class TModelPluList : public TCollection {
public:
  // Starts with model 0, all fields empty, current.
  explicit TModelPluList(TDevicesList* owner);

  [[nodiscard]] TDevicesList* Owner() const { return owner_; }
  [[nodiscard]] TModelPluItem* GetItem(int32_t index) const;
  [[nodiscard]] TModelPluItem* CurrentModel() const { return GetItem(CurrentIndex); }
  [[nodiscard]] TPropList& GetCurrentParams() const { return CurrentModel()->Params; }
  // The first model of that Id; model 0 also answers while the base model is unregistered.
  [[nodiscard]] TModelPluItem* FindModel(const GUID& id) const;
  // An index outside the list fails with 20000 "Недопустимый индекс модели".
  void SetCurrent(int32_t index);
  // Info, when given, replaces the owner list's description except Reserved2 and the contacts.
  void RegisterBaseModel(const ModelDescriptor& model, const TDeviceInfoStruct* info = nullptr);
  // A catalogue model; false for model 0, which it never overwrites. Makes the model current.
  bool RegisterModel(const GUID& id, std::string_view name, int32_t use_zq,
                     std::string_view display_name, std::string_view identif);
  // The models of this module from a catalogue text or document; Empty does nothing.
  void LoadModelsXml(const VARIANT& xml);

  int32_t CurrentIndex = -1;

private:
  [[nodiscard]] TModelPluItem* findOrAppend(const GUID& id);

  TDevicesList* owner_;
  bool base_registered_ = false;
};

} // namespace plu
