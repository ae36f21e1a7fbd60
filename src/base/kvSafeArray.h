// The table object: the two-dimensional table of variants that crosses to the host, reached
// late-bound by member name or through ISafeArray; and the element access it shares with the
// variant serialization.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/automation/unknown.h"
#include "platform/automation/variant.h"
#include "plu/automation.h"
#include "src/base/kvAutoObject.h"

namespace plu {

inline constexpr IID IID_ISafeArray{
    0xC71ED758, 0x08C7, 0x4ACB, {0x94, 0x97, 0x12, 0x0F, 0xDB, 0xCF, 0xDD, 0x21}};
inline constexpr CLSID CLSID_SafeArray{
    0x67ACED41, 0x31C6, 0x434E, {0x96, 0x32, 0x96, 0x01, 0x8E, 0xB2, 0xB4, 0xEB}};
inline constexpr char kAutomationServerName[] = "AddIn"; // also the type library's name
inline constexpr char kSafeArrayClassName[] = "SafeArray";
inline constexpr char kSafeArrayProgId[] = "AddIn.SafeArray";
// A table larger than this many cells is refused rather than attempted (256 MiB of variants);
// a load counts the cells of all its tables and arrays together against it.
inline constexpr int64_t kMaxTableCells = int64_t{1} << 24;
// A load makes no more tables and arrays than this: each costs some hundred bytes however few
// its cells, so their count bounds what a file that was not saved here may take.
inline constexpr int64_t kMaxArraysPerLoad = int64_t{1} << 20;

// Every method answers S_OK or E_UNEXPECTED with the message in the thread's error information
// (source "AddIn.SafeArray"). Ok flags are automation Booleans, set false first.
struct ISafeArray : IDispatch {
  virtual HRESULT SetBounds(int32_t rows, int32_t cols) = 0;
  virtual HRESULT SetValue(int32_t row, int32_t col, VARIANT value) = 0;
  // The table's own array: still owned by the table.
  virtual HRESULT GetPSA(SAFEARRAY** array) = 0;
  virtual HRESULT GetVarType(int32_t* element_type) = 0;
  virtual HRESULT GetEmpty(int32_t* empty) = 0;
  // Takes ownership of a two-dimensional VARIANT array with low bounds 0.
  virtual HRESULT SetPSA(SAFEARRAY* array) = 0;
  // Takes ownership of a two-dimensional array whose elements are of element_type.
  virtual HRESULT SetPSAType(SAFEARRAY* array, int32_t element_type) = 0;
  virtual HRESULT GetBounds(int32_t* rows, int32_t* cols) = 0;
  virtual HRESULT SaveToFile(BSTR file_name, VARIANT_BOOL* ok) = 0;
  virtual HRESULT LoadFromFile(BSTR file_name, VARIANT_BOOL* ok) = 0;
  virtual HRESULT LoadFromFileAsStream(BSTR file_name, VARIANT_BOOL* ok) = 0;
  virtual HRESULT SaveToFileAsStream(BSTR file_name, VARIANT_BOOL* ok) = 0;
  virtual HRESULT GetValue(int32_t row, int32_t col, VARIANT* value) = 0;

protected:
  ~ISafeArray() = default;
};

// The module's type library: ISafeArray as a dispatch interface with the single method "Test"
// (201, no arguments, not dispatched by the object) and the class "SafeArray".
extern const platform::automation::DescribedLibrary kAddInTypeLibrary;
extern const platform::automation::InterfaceTypes kSafeArrayTypeInfo;

class TSafeArray final : public AutoObject<ISafeArray, &IID_ISafeArray, kSafeArrayTypeInfo> {
public:
  TSafeArray() = default;
  ~TSafeArray() override;

  void Initialize() override;

  HRESULT SetBounds(int32_t rows, int32_t cols) override;
  HRESULT SetValue(int32_t row, int32_t col, VARIANT value) override;
  HRESULT GetPSA(SAFEARRAY** array) override;
  HRESULT GetVarType(int32_t* element_type) override;
  HRESULT GetEmpty(int32_t* empty) override;
  HRESULT SetPSA(SAFEARRAY* array) override;
  HRESULT SetPSAType(SAFEARRAY* array, int32_t element_type) override;
  HRESULT GetBounds(int32_t* rows, int32_t* cols) override;
  HRESULT SaveToFile(BSTR file_name, VARIANT_BOOL* ok) override;
  HRESULT LoadFromFile(BSTR file_name, VARIANT_BOOL* ok) override;
  HRESULT LoadFromFileAsStream(BSTR file_name, VARIANT_BOOL* ok) override;
  HRESULT SaveToFileAsStream(BSTR file_name, VARIANT_BOOL* ok) override;
  HRESULT GetValue(int32_t row, int32_t col, VARIANT* value) override;

  // The throwing forms behind the interface and the late-bound members.
  void DoSetBounds(int32_t rows, int32_t cols);
  void DoSetValue(int32_t row, int32_t col, const VARIANT& value);
  [[nodiscard]] Variant DoGetValue(int32_t row, int32_t col) const;
  void DoSetPSAType(SAFEARRAY* array, VARTYPE element_type);
  // Exchange of the array by a 32-bit handle ("__PSA", "__SetPSA").
  [[nodiscard]] uint32_t ArrayHandle() const;
  void SetArrayByHandle(uint32_t handle);
  [[nodiscard]] bool DoSaveToFile(const std::string& file_name);
  [[nodiscard]] bool DoLoadFromFile(const std::string& file_name);
  [[nodiscard]] bool DoSaveToFileAsStream(const std::string& file_name);
  [[nodiscard]] bool DoLoadFromFileAsStream(const std::string& file_name);

  [[nodiscard]] VARTYPE ElementType() const { return Data.vt & VT_TYPEMASK; }
  [[nodiscard]] SAFEARRAY* Array() const { return Data.parray; }

protected:
  void RegisterNames() override;
  [[nodiscard]] bool UsesNameTable() const override { return true; }
  [[nodiscard]] std::string ClassName() const override { return "TSafeArray"; }
  [[nodiscard]] std::shared_ptr<TMethodTable>* SharedNameTable() override;

private:
  // The handlers are shared by every table, so each finds its table in the call.
  [[nodiscard]] static TSafeArray& self(const AutoArgs& a);
  // The new array replaces Data; the old one, and its handle, are released.
  void adopt(SAFEARRAY* array, VARTYPE element_type);

  Variant Data; // VT_ARRAY | element type, never smaller than 1 x 1
  int32_t RowCount = 0;
  int32_t ColCount = 0;
};

// The only factory of table objects; the caller owns the reference.
[[nodiscard]] HRESULT CreateSafeArray(ISafeArray** table);
[[nodiscard]] platform::automation::ComPtr<ISafeArray> CreateSafeArray();
// The class factory leaves the in-process registry: part of the module's shut-down, since the
// registry outlives the module.
void UnregisterSafeArrayClass();
// True for a dispatch variant (not by reference) holding an object that answers ISafeArray.
[[nodiscard]] bool IsSafeArray(const VARIANT& v);
// The table object behind a variant, or null.
[[nodiscard]] platform::automation::ComPtr<ISafeArray> AsSafeArray(const VARIANT& v);

// This module's file, or its name without the extension.
[[nodiscard]] std::string ThisModuleFileName(bool name_only);

// Element access by index vector for arrays of any element type: the element as a variant of
// the element type (VARIANT elements as they are), and storing a variant converted to it.
[[nodiscard]] Variant GetArrayElement(const SAFEARRAY* array, std::span<const int32_t> indices);
void PutArrayElement(SAFEARRAY* array, std::span<const int32_t> indices, const VARIANT& value);
// The failure of an array operation with the platform's text for it.
[[noreturn]] void RaiseArrayError(HRESULT hr);

} // namespace plu
