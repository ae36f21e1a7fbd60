// The plug-in control object: what the loader holds to reach the raw call entry and the driver
// object's information interface. Owned by the driver object; counts no references.
#pragma once

#include <cstdint>
#include <memory>

#include "plu/plugin.h"

namespace plu {

class TBaseDllObj;

class TPluginControl final : public IPluginControl {
public:
  // Registers the object's IPluginControl as the module's.
  TPluginControl(std::unique_ptr<TBaseDllObj>* dll_object_var, TCallEntry call_entry);
  // Withdraws the registration.
  ~TPluginControl();
  TPluginControl(const TPluginControl&) = delete;
  TPluginControl& operator=(const TPluginControl&) = delete;

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT ReservedControlMethod1(int32_t ignored) override;
  HRESULT ReservedControlMethod2(int32_t ignored) override;
  HRESULT GetCallback(TCallEntry* entry) override;
  HRESULT GetPluInfo(IPluInfo** info) override;
  HRESULT SetApplication(int32_t ignored) override;

  // The driver object; error 20000 "Обработчик GetDllObject не назначен" while there is none.
  [[nodiscard]] TBaseDllObj& GetDllObject() const;

  std::unique_ptr<TBaseDllObj>* DllObjectVar;
  TCallEntry Callback;
  int32_t ApplicationObject = -1;
};

// This module's application object as a 32-bit value; nothing reads it.
inline constexpr int32_t kModuleApplicationObject = 1;

} // namespace plu
