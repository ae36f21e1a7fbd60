// The automation records that cross between the loader and the module: GUID, HRESULT, BSTR,
// VARIANT, SAFEARRAY, DISPPARAMS, the two base interfaces and type information. Declared once,
// checked for LP64.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plu {

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  friend bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
inline constexpr GUID GUID_NULL{};

using HRESULT = int32_t;
using DISPID = int32_t;
using LCID = uint32_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802Bu);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr bool Succeeded(HRESULT hr) {
  return hr >= 0;
}
inline constexpr bool Failed(HRESULT hr) {
  return hr < 0;
}

// Automation text: UTF-16 units with a 4-byte byte-length prefix before the first unit and a
// terminating zero unit; null is the empty text. Allocated only by platform/automation.
using BSTR = char16_t*;
// Counted 8-bit text (code page 1251 at the boundary): the same shape with 8-bit units.
using AnsiStr = char*;

// Windows variant type numbers.
enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_STRING = 0x0100, // the 8-bit string variant: an AnsiStr
  VT_TYPEMASK = 0x0FFF,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;
struct VARIANT;

// Currency: a 64-bit integer scaled by 10000.
struct CY {
  int64_t int64;
};
using DATE = double; // days since 1899-12-30, fraction is the time of day

struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    int64_t llVal;
    uint64_t ullVal;
    int32_t lVal;
    uint32_t ulVal;
    int16_t iVal;
    uint16_t uiVal;
    int8_t cVal;
    uint8_t bVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    int32_t scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    AnsiStr strVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    int64_t* pllVal;
    int32_t* plVal;
    int16_t* piVal;
    int8_t* pcVal;
    uint8_t* pbVal;
    uint16_t* puiVal;
    uint32_t* pulVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    int32_t* pscode;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    AnsiStr* pstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
  };
};
static_assert(sizeof(VARIANT) == 16);
static_assert(offsetof(VARIANT, lVal) == 8);

struct SAFEARRAYBOUND {
  uint32_t cElements;
  int32_t lLbound;
};
static_assert(sizeof(SAFEARRAYBOUND) == 8);

enum : uint16_t {
  FADF_AUTO = 0x0001,
  FADF_STATIC = 0x0002,
  FADF_FIXEDSIZE = 0x0010,
  FADF_BSTR = 0x0100,
  FADF_UNKNOWN = 0x0200,
  FADF_DISPATCH = 0x0400,
  FADF_VARIANT = 0x0800,
};

// A SAFEARRAY of this system: bounds in dimension order (dimension 1 first), elements in
// storage order with the first index varying fastest. Made and freed only by platform/automation.
struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  uint32_t cbElements;
  uint32_t cLocks;
  VARTYPE vt; // element type
  uint16_t wReserved;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};
static_assert(offsetof(SAFEARRAY, pvData) == 16);
static_assert(offsetof(SAFEARRAY, rgsabound) == 24);

struct DISPPARAMS {
  VARIANT* rgvarg; // arguments, last first
  DISPID* rgdispidNamedArgs;
  uint32_t cArgs;
  uint32_t cNamedArgs;
};
static_assert(sizeof(DISPPARAMS) == 24);
static_assert(offsetof(DISPPARAMS, cArgs) == 16);

inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_UNKNOWN = -1;

enum : uint16_t {
  DISPATCH_METHOD = 1,
  DISPATCH_PROPERTYGET = 2,
  DISPATCH_PROPERTYPUT = 4,
  DISPATCH_PROPERTYPUTREF = 8,
};

struct EXCEPINFO {
  uint16_t wCode;
  uint16_t wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  uint32_t dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  int32_t scode;
};

// Interfaces are C++ abstract classes; both sides are built from these declarations with one
// compiler ABI, so the slot order below is the order of the virtual functions.
struct IUnknown {
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

protected:
  ~IUnknown() = default;
};

struct ITypeInfo;

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(const IID& iid, char16_t** names, uint32_t count, LCID lcid,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, const IID& iid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, uint32_t* arg_err) = 0;

protected:
  ~IDispatch() = default;
};

// Type information: what a caller learns of an interface without calling it. These two
// interfaces are this system's own; they carry what its objects describe (an interface's
// identity and kind, its functions with their names and identifiers, name look-up, and the
// library that holds it) and answer E_NOTIMPL for calling through a description or making an
// instance from it. Slots in the order declared.
enum class TypeKind : int32_t { Dispatch = 1, Class = 2 };

struct TypeAttributes {
  GUID guid;
  TypeKind kind;
  uint16_t functionCount;
  uint16_t reserved;
};
static_assert(sizeof(TypeAttributes) == 24);

struct FunctionDescription {
  DISPID memberId;
  uint16_t invokeKind; // DISPATCH_METHOD, DISPATCH_PROPERTYGET ...
  int16_t paramCount;
};
static_assert(sizeof(FunctionDescription) == 8);

// The member identifier that stands for the type (or library) itself in GetDocumentation.
inline constexpr DISPID MEMBERID_NIL = -1;

struct ITypeLib;

struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TypeAttributes* attr) = 0;
  // DISP_E_BADINDEX for an index at or past the function count.
  virtual HRESULT GetFuncDesc(uint32_t index, FunctionDescription* desc) = 0;
  // The member's name, then its arguments' names; at most max, count set to how many.
  virtual HRESULT GetNames(DISPID id, BSTR* names, uint32_t max, uint32_t* count) = 0;
  // The first name is the member (without regard to ASCII case), the rest its arguments.
  virtual HRESULT GetIDsOfNames(char16_t** names, uint32_t count, DISPID* ids) = 0;
  // Name and help string of a member, or of the type for MEMBERID_NIL; either may be null.
  virtual HRESULT GetDocumentation(DISPID id, BSTR* name, BSTR* doc) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** lib, uint32_t* index) = 0;
  virtual HRESULT Invoke(IUnknown* object, DISPID id, uint16_t flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, uint32_t* arg_err) = 0;
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;

protected:
  ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
  virtual uint32_t GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) = 0;
  // Name and help string of the type at index, or of the library itself for -1.
  virtual HRESULT GetDocumentation(int32_t index, BSTR* name, BSTR* doc) = 0;

protected:
  ~ITypeLib() = default;
};

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ITypeInfo{
    0x3F0C52A1, 0x9B7E, 0x4D2C, {0x8A, 0x11, 0x5E, 0x60, 0x27, 0xC4, 0x9D, 0x01}};
inline constexpr IID IID_ITypeLib{
    0x3F0C52A2, 0x9B7E, 0x4D2C, {0x8A, 0x11, 0x5E, 0x60, 0x27, 0xC4, 0x9D, 0x01}};

} // namespace plu
