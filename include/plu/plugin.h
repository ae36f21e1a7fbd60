// The plug-in contract between loader and module: the exports and their names, the value of
// Query, the call entry, and the three interfaces the loader reaches the driver object through.
#pragma once

#include <cstdint>

#include "plu/automation.h"
#include "plu/device_registry.h"
#include "plu/params.h"
#include "plu/task.h"

namespace plu {

struct IPluginControl;
struct IPluInfo;
struct IMethodNames;

// Params: the first block of a chain (or null); Context: the loader's task object or null.
// The raw entry lets exceptions pass; the safe entry never does and records them in Params.
extern "C" {
using TCallEntry = bool (*)(TParams* params, TTaskObject* context);
using TQueryFunc = uint32_t (*)();
// Receives the registered IPluginControl (null before registration), without a counted reference.
using TPluginControlFunc = void (*)(IPluginControl** intf);
using TBeforeFreeLibraryFunc = void (*)();
}

// Query's answer: a module that gives another value is no plug-in of this framework, and the
// loader then does not look for the safe call entry.
inline constexpr uint32_t kPluginQueryValue = 0x4B565031; // "KVP1"

inline constexpr char kQueryExportName[] = "Query";
inline constexpr char kPluginControlExportName[] = "PluginControl";
inline constexpr char kBeforeFreeLibraryExportName[] = "BeforeFreeLibrary";
inline constexpr char kSafeCallEntryExportName[] = "SafeCallEntry";

inline constexpr IID IID_IPluginControl{
    0x5840E4CB, 0xF596, 0x489A, {0xBC, 0xD0, 0x66, 0xF4, 0xD4, 0x31, 0x12, 0x53}};
inline constexpr IID IID_IPluInfo{
    0x07573EC1, 0x327D, 0x47C7, {0x8B, 0x5F, 0x13, 0xC6, 0x29, 0x8F, 0xBC, 0x2F}};
inline constexpr IID IID_IMethodNames{
    0xBAB8C117, 0xCADF, 0x4C73, {0x9B, 0x2D, 0xB0, 0x42, 0xD6, 0x37, 0xA7, 0x48}};

// The three interfaces count no references: they live as long as the driver object. Methods
// answering an HRESULT report a failure with E_UNEXPECTED and the thread's error information.
struct IPluginControl : IUnknown {
  virtual HRESULT ReservedControlMethod1(int32_t ignored) = 0;
  virtual HRESULT ReservedControlMethod2(int32_t ignored) = 0;
  virtual HRESULT GetCallback(TCallEntry* entry) = 0;
  virtual HRESULT GetPluInfo(IPluInfo** info) = 0;
  virtual HRESULT SetApplication(int32_t ignored) = 0;

protected:
  ~IPluginControl() = default;
};

// Texts are BSTRs the caller frees; an output is cleared before anything else.
struct IPluInfo : IUnknown {
  virtual HRESULT GetFileName(BSTR* name) = 0;
  virtual HRESULT GetVersionText(BSTR* text) = 0;
  virtual HRESULT GetBuild(uint16_t* build) = 0;
  virtual HRESULT GetDriverCode(int32_t* code) = 0;
  virtual HRESULT GetFrameworkCode(int32_t* code) = 0;
  // Model Index from 0 (the base model); S_OK and null past the last one.
  virtual HRESULT GetModel(int32_t index, IModelPlu** model) = 0;
  virtual HRESULT SetLoaderValue(int32_t value) = 0;
  // An object answering IEventSupport2, or null to let go of the host's event interface.
  virtual HRESULT SetEventSupport(IUnknown* value) = 0;
  // No HRESULT: on a failure the output is null and the thread's error information says why.
  virtual void GetMethodNames(IMethodNames** names) = 0;

protected:
  ~IPluInfo() = default;
};

// Name checks on a BSTR; no HRESULT: on a failure the answer is false and the thread's error
// information says why.
struct IMethodNames : IUnknown {
  virtual bool IsPropertyName(BSTR name) = 0;
  virtual bool IsMethodName(BSTR name) = 0;
  virtual bool IsBaseMethodName(BSTR name) = 0;
  virtual bool IsSwitchOnName(BSTR name) = 0;
  virtual bool IsSwitchOffName(BSTR name) = 0;

protected:
  ~IMethodNames() = default;
};

} // namespace plu
