// The driver object's two information interfaces for the loader: IPluInfo (file, version, codes,
// supported models, the host's event interface) and IMethodNames (name checks). Neither counts
// references: both are parts of the driver object and live as long as it does.
#pragma once

#include <cstdint>

#include "plu/plugin.h"

namespace plu {

class TBaseDllObj;

class PluInfoObject final : public IPluInfo {
public:
  explicit PluInfoObject(TBaseDllObj& owner) : owner_(owner) {}

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT GetFileName(BSTR* name) override;
  HRESULT GetVersionText(BSTR* text) override;
  HRESULT GetBuild(uint16_t* build) override;
  HRESULT GetDriverCode(int32_t* code) override;
  HRESULT GetFrameworkCode(int32_t* code) override;
  HRESULT GetModel(int32_t index, IModelPlu** model) override;
  HRESULT SetLoaderValue(int32_t value) override;
  HRESULT SetEventSupport(IUnknown* value) override;
  void GetMethodNames(IMethodNames** names) override;

private:
  TBaseDllObj& owner_;
};

class MethodNamesObject final : public IMethodNames {
public:
  explicit MethodNamesObject(TBaseDllObj& owner) : owner_(owner) {}

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  bool IsPropertyName(BSTR name) override;
  bool IsMethodName(BSTR name) override;
  bool IsBaseMethodName(BSTR name) override;
  bool IsSwitchOnName(BSTR name) override;
  bool IsSwitchOffName(BSTR name) override;

private:
  TBaseDllObj& owner_;
};

// The framework code that IPluInfo.GetFrameworkCode answers.
inline constexpr int32_t kFrameworkCode = 1;

} // namespace plu
