// The device registry's interfaces as the loader holds them: a device (IDeviceItem) and a
// supported model (IModelPlu). Both count references; every method answers an HRESULT and puts
// its output in the last argument.
#pragma once

#include <cstdint>

#include "plu/automation.h"

namespace plu {

struct IPluInfo;

inline constexpr IID IID_IDeviceItem{
    0xB911C0BF, 0xC46E, 0x4916, {0xA7, 0xD7, 0x5A, 0xB5, 0xCE, 0x95, 0x98, 0xE5}};
inline constexpr IID IID_IModelPlu{
    0x70231714, 0x9996, 0x413C, {0xBF, 0xBB, 0xF5, 0x04, 0x22, 0x71, 0x38, 0xB8}};
// The second identifier of the same method table; IPluInfo.GetModel hands this one out.
inline constexpr IID IID_IModelPlu2{
    0xD8EB2570, 0xD5AB, 0x4357, {0x86, 0xE6, 0x60, 0x64, 0xDB, 0xDD, 0x75, 0x23}};

struct IDeviceItem : IUnknown {
  virtual HRESULT GetIsOn(VARIANT_BOOL* value) = 0;
  virtual HRESULT EditSettings(int32_t* result) = 0;
  virtual HRESULT GetDeviceXml(VARIANT* xml) = 0;
  virtual HRESULT Remove(int32_t* result) = 0;

protected:
  ~IDeviceItem() = default;
};

// Texts are BSTRs the caller frees; an output is cleared before anything else.
struct IModelPlu : IUnknown {
  virtual HRESULT GetModelId(GUID* id) = 0;
  virtual HRESULT GetIdentif(BSTR* text) = 0;
  virtual HRESULT GetModelName(BSTR* text) = 0;
  virtual HRESULT GetClassIdentif(BSTR* text) = 0;
  virtual HRESULT GetDeviceType(BSTR* text) = 0;
  virtual HRESULT GetNumber1(int32_t* value) = 0;
  virtual HRESULT GetNumber2(int32_t* value) = 0;
  virtual HRESULT GetNumber3(int32_t* value) = 0;
  virtual HRESULT GetNumber4(int32_t* value) = 0;
  virtual HRESULT GetUseZQ(int32_t* value) = 0;
  virtual HRESULT GetParamsXml(BSTR* xml) = 0;
  virtual HRESULT GetReservedValue(int32_t* value) = 0;
  virtual HRESULT GetReservedObject(int32_t ignored, IUnknown** object) = 0;
  virtual HRESULT ReservedCall1() = 0;
  virtual HRESULT ReservedCall2() = 0;
  virtual HRESULT GetPluInfo(IPluInfo** info) = 0;
  virtual HRESULT GetParamsDocument(VARIANT* document) = 0;
  virtual HRESULT UpdateDevice(const VARIANT& xml, IDeviceItem** device) = 0;
  virtual HRESULT DeleteDeviceById(GUID id, int32_t* result) = 0;
  virtual HRESULT SetSettingsXml(const VARIANT& xml, int32_t* result) = 0;
  virtual HRESULT FindDevice(const VARIANT& xml, IDeviceItem** device) = 0;
  virtual HRESULT InsertDevice(const VARIANT& xml, IDeviceItem** device) = 0;

protected:
  ~IModelPlu() = default;
};

} // namespace plu
