// The table object: its array, its fourteen late-bound members and the class's registration.
#include "src/base/kvSafeArray.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/error_info.h"
#include "platform/automation/safearray.h"
#include "platform/text/variant_convert.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvErrors.h"
#include "src/base/kvGlobal.h"
#include "src/base/kvHandles.h"
#include "src/base/kvSafeArrayFile.h"
#include "src/base/kvVarStream.h"

namespace plu {
namespace {

namespace pa = platform::automation;
using pa::ComPtr;
using pa::SafeArrayPtr;

// The arrays of live tables that were handed out by handle.
HandleTable<SAFEARRAY>& liveArrays() {
  // Made on first use. ArrayHandle enters an array here, and adopt and the destructor revoke it
  // before they free or replace it, so that a handle does not outlast the array it stands for.
  static HandleTable<SAFEARRAY> table;
  return table;
}

void check(HRESULT hr) {
  if (Failed(hr)) RaiseArrayError(hr);
}

int32_t intArg(const DISPPARAMS* args, int32_t index) {
  auto value = platform::text::varToInt32(TBaseAutoObject::GetParam(args, index));
  if (!value) throw Exception(value.error().message);
  return *value;
}

std::string textArg(const DISPPARAMS* args, int32_t index) {
  auto value = platform::text::varToText(TBaseAutoObject::GetParam(args, index));
  if (!value) throw Exception(value.error().message);
  return *value;
}

// Runs an interface method: a failure becomes E_UNEXPECTED with its message in the thread's
// error information.
template <class F> HRESULT guarded(F&& body) {
  // No exception may cross the interface, whose callers know HRESULTs alone. Both handlers store
  // their text first and then fall through to the shared E_UNEXPECTED.
  try {
    body();
    return S_OK;
  } catch (const std::exception& e) {
    pa::setErrorInfo({kSafeArrayProgId, e.what()});
  } catch (...) {
    pa::setErrorInfo({kSafeArrayProgId, "Unknown exception"});
  }
  return E_UNEXPECTED;
}

HRESULT fileMethod(BSTR file_name, VARIANT_BOOL* ok, bool (TSafeArray::*method)(const std::string&),
                   TSafeArray& self) {
  // Cleared before anything can throw, so a failure leaves the flag false. A null flag is accepted
  // and the outcome is then told by the HRESULT alone.
  if (ok) *ok = VARIANT_FALSE;
  return guarded([&] {
    // A method that returns false without throwing, such as a load of a file that does not exist,
    // still answers S_OK; the flag is then the one sign of it.
    const bool done = (self.*method)(pa::bstrToUtf8(file_name));
    if (ok) *ok = done ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

// Every caller hands over a two-dimensional array with low bounds 0 whose elements are of the
// stated type; anything else would make the counts disagree with the array.
void checkShape(const SAFEARRAY* array, VARTYPE element_type) {
  // The dimension count is tested first, since rgsabound[1] exists only from two dimensions up.
  // Both low bounds must be 0, so the order in which the bounds are stored does not matter here.
  if (pa::safeArrayGetDim(array) != 2 || array->rgsabound[0].lLbound != 0 ||
      array->rgsabound[1].lLbound != 0 || pa::safeArrayGetVartype(array) != element_type)
    RaiseError(kErrorBadStructure, {});
}

// Guards g_registered and the registry calls that go with it, in CreateSafeArray and
// UnregisterSafeArrayClass.
std::mutex g_registration_lock;
bool g_registered = false;

// Called through the class registry, so a failure comes back as null rather than as an exception.
// On success the caller gets the new object's reference.
IUnknown* newSafeArrayObject() {
  try {
    return static_cast<ISafeArray*>(MakeAutoObject<TSafeArray>().detach());
  } catch (...) {
    return nullptr;
  }
}

constexpr pa::DescribedFunction kSafeArrayFunctions[] = {{"Test", 201, DISPATCH_METHOD, 0}};
constexpr pa::DescribedType kAddInTypes[] = {
    {"ISafeArray", IID_ISafeArray, TypeKind::Dispatch, kSafeArrayFunctions},
    {kSafeArrayClassName, CLSID_SafeArray, TypeKind::Class, {}},
};

} // namespace

const pa::DescribedLibrary kAddInTypeLibrary{kAutomationServerName, "ZEVOver Library", kAddInTypes};
const pa::InterfaceTypes kSafeArrayTypeInfo{&kAddInTypeLibrary, 0};

void RaiseArrayError(HRESULT hr) {
  if (hr == DISP_E_BADINDEX) throw Exception("Variant or safe array index out of bounds");
  if (hr == E_OUTOFMEMORY) throw Exception("Out of memory");
  throw Exception("Variant or safe array operation failed");
}

Variant GetArrayElement(const SAFEARRAY* array, std::span<const int32_t> indices) {
  // A null array and a wrong number of indices are both reported as a bad index, before the index
  // data is read.
  if (!array || indices.size() != pa::safeArrayGetDim(array)) RaiseArrayError(DISP_E_BADINDEX);
  Variant out;
  const VARTYPE vt = pa::safeArrayGetVartype(array);
  if (vt == VT_VARIANT) {
    check(pa::safeArrayGetElement(array, indices.data(), static_cast<VARIANT*>(&out)));
  } else {
    // The element is read straight into the variant's value field, and the type is set only once
    // that has succeeded. If the read fails, the variant is still empty when it is destroyed.
    check(pa::safeArrayGetElement(array, indices.data(), &out.llVal));
    out.vt = vt;
  }
  return out;
}

// Stores in one of three ways: a VARIANT array takes the variant as it is, a value already of the
// element type goes in directly, and anything else is converted first. A failed conversion throws
// before the array is touched.
void PutArrayElement(SAFEARRAY* array, std::span<const int32_t> indices, const VARIANT& value) {
  if (!array || indices.size() != pa::safeArrayGetDim(array)) RaiseArrayError(DISP_E_BADINDEX);
  const VARTYPE vt = pa::safeArrayGetVartype(array);
  if (vt == VT_VARIANT) {
    check(pa::safeArrayPutElement(array, indices.data(), &value));
    return;
  }
  // The reference is looked through first, so that a by-reference value is compared by its plain
  // type.
  const VARIANT& plain = pa::variantDeref(value);
  if (plain.vt == vt) {
    check(pa::safeArrayPutElement(array, indices.data(), &plain.llVal));
    return;
  }
  auto converted = platform::text::changeType(plain, vt);
  if (!converted) throw Exception(converted.error().message);
  // The store below reads the value field as the array's element type, so a conversion that ended
  // in another type must not reach it. The number in the message is the type of the value before
  // conversion.
  if (converted->vt != vt) throw Exception("Ошибка типа параметра. " + std::to_string(plain.vt));
  check(pa::safeArrayPutElement(array, indices.data(), &converted->llVal));
}

namespace {
// A table may hold a table that holds a table, to any depth, and freeing the outermost frees
// them all: in place that would go as deep on the stack. Past this depth the arrays of tables
// being freed wait in a list that the outermost works off.
constexpr int kFreedInPlace = 64;

// What the outermost release on a thread is working off.
struct Freeing {
  int depth = 0;
  // Arrays detached from their tables. A plain VARIANT frees nothing by itself, so each entry has
  // to be cleared by the loop at the end of the destructor.
  std::vector<VARIANT> later;
};

// The thread's Freeing, in a thread key rather than thread_local: the module is unloaded, and
// the dynamic TLS of an unloaded library trips the leak checker's walk of the threads.
class FreeingKey {
public:
  // No clean-up function is given to the key: its value points at a Freeing on the stack of a
  // running destructor, which thread exit must not try to free. If no key can be made, get answers
  // null and set answers false.
  FreeingKey() { ok_ = ::pthread_key_create(&key_, nullptr) == 0; }
  ~FreeingKey() {
    if (ok_) ::pthread_key_delete(key_);
  }
  FreeingKey(const FreeingKey&) = delete;
  FreeingKey& operator=(const FreeingKey&) = delete;
  [[nodiscard]] Freeing* get() const {
    return ok_ ? static_cast<Freeing*>(::pthread_getspecific(key_)) : nullptr;
  }
  [[nodiscard]] bool set(Freeing* freeing) const {
    return ok_ && ::pthread_setspecific(key_, freeing) == 0;
  }

private:
  pthread_key_t key_{};
  bool ok_ = false;
};

const FreeingKey& freeingKey() {
  static const FreeingKey key;
  return key;
}
} // namespace

// Frees the array, and with it any tables in its cells, with bounded recursion. In a chain of 200
// tables the first 64 are freed in place; the 65th sees depth 64, leaves its array in the list and
// returns. Once the stack has unwound, the outermost clears that array, which frees the 66th to
// the 129th in place, and so on.
TSafeArray::~TSafeArray() {
  // Comes before the early return below, so the handle is gone even when the array itself waits in
  // the list.
  if (Data.parray) liveArrays().Revoke(Data.parray);
  const FreeingKey& key = freeingKey();
  Freeing* freeing = key.get();
  if (freeing && freeing->depth >= kFreedInPlace) {
    freeing->later.push_back(Data.detach());
    return;
  }
  // Lives in this stack frame, so the key must be reset before the outermost destructor returns.
  Freeing own;
  // Without a key the tables are freed in place, as deep as they go.
  const bool outermost = !freeing && key.set(&own);
  if (outermost) freeing = &own;
  if (freeing) ++freeing->depth;
  Data.clear();
  if (freeing) --freeing->depth;
  if (!outermost) return;
  // The key stays set during the loop, so tables released here count their depth in the same
  // Freeing and may add to the list. That is why the entry is copied out and popped before it is
  // cleared: a push during the clear may move the vector's storage.
  while (!own.later.empty()) {
    VARIANT next = own.later.back();
    own.later.pop_back();
    pa::variantClear(next);
  }
  (void)key.set(nullptr);
}

void TSafeArray::Initialize() {
  TBaseAutoObject::Initialize();
  const std::array<SAFEARRAYBOUND, 2> bounds{{{1, 0}, {1, 0}}};
  SAFEARRAY* array = pa::safeArrayCreate(VT_VARIANT, bounds);
  if (!array) RaiseArrayError(E_OUTOFMEMORY);
  // An empty table still holds a 1 x 1 array. adopt derives counts of 1 and 1 from it, so the
  // zeros have to be set afterwards.
  adopt(array, VT_VARIANT);
  RowCount = 0;
  ColCount = 0;
}

// Takes ownership of the array and derives both counts from its upper bounds: bounds of 4 and 2
// give 5 rows and 3 columns. A caller whose table is logically smaller than its array must set the
// counts after this call.
void TSafeArray::adopt(SAFEARRAY* array, VARTYPE element_type) {
  // Must come before the assignment, which releases the old array and loses the pointer that the
  // handle is revoked by.
  if (Data.parray) liveArrays().Revoke(Data.parray);
  Data = Variant::fromArray(array, element_type);
  int32_t rows = 0, cols = 0;
  (void)pa::safeArrayGetUBound(array, 1, &rows);
  (void)pa::safeArrayGetUBound(array, 2, &cols);
  RowCount = rows + 1;
  ColCount = cols + 1;
}

TSafeArray& TSafeArray::self(const AutoArgs& a) {
  // The cast is unchecked. It holds because these handlers are registered by this class alone, in
  // a name table of its own.
  return static_cast<TSafeArray&>(*a.Self);
}

std::shared_ptr<TMethodTable>* TSafeArray::SharedNameTable() {
  static std::shared_ptr<TMethodTable> names;
  return &names;
}

void TSafeArray::RegisterNames() {
  // The two counts go back through the caller's arguments, not as the result.
  AddMethod("GetBounds", 2, [](const AutoArgs& a, VARIANT&) {
    SetParam(a.Args, 0, Variant::fromI4(self(a).RowCount));
    SetParam(a.Args, 1, Variant::fromI4(self(a).ColCount));
  });
  AddMethod("SetBounds", 2, [](const AutoArgs& a, VARIANT&) {
    self(a).DoSetBounds(intArg(a.Args, 0), intArg(a.Args, 1));
  });
  AddMethod("GetValue", 2, [](const AutoArgs& a, VARIANT& r) {
    r = self(a).DoGetValue(intArg(a.Args, 0), intArg(a.Args, 1)).detach();
  });
  AddMethod("SetValue", 3, [](const AutoArgs& a, VARIANT&) {
    // The value goes on as the caller gave it, by reference or not.
    const VARIANT& value = a.Args->rgvarg[ParamCount(a.Args) - 3];
    self(a).DoSetValue(intArg(a.Args, 0), intArg(a.Args, 1), value);
  });
  AddMethod("Empty", 0, [](const AutoArgs& a, VARIANT& r) {
    r = Variant::fromI4(self(a).RowCount <= 0 || self(a).ColCount <= 0 ? 1 : 0).detach();
  });
  AddMethod("__PSA", 0, [](const AutoArgs& a, VARIANT& r) {
    // A handle above the int32_t range travels as a negative number and is cast back by
    // "__SetPSA": 2147483649 goes out as -2147483647 and returns as 2147483649.
    r = Variant::fromI4(static_cast<int32_t>(self(a).ArrayHandle())).detach();
  });
  // Reads as many arguments as the call brings: the first is the row, the rest fill its columns
  // from 0. A call with (2, "a", "b") sets cells (2, 0) and (2, 1). If a value is refused, the
  // cells before it stay written.
  AddMethod("SetRowValues", 0, [](const AutoArgs& a, VARIANT&) {
    const int32_t row = intArg(a.Args, 0);
    const int32_t n = ParamCount(a.Args);
    for (int32_t i = 1; i < n; ++i)
      self(a).DoSetValue(row, i - 1, GetParam(a.Args, i));
  });
  AddMethod("__SetPSA", 1, [](const AutoArgs& a, VARIANT&) {
    self(a).SetArrayByHandle(static_cast<uint32_t>(intArg(a.Args, 0)));
  });
  // The Boolean is dropped in the four file members, so a late-bound caller hears of trouble
  // through exceptions alone. Loading a file that does not exist leaves the table as it was, with
  // no error.
  AddMethod("LoadFromFile", 1,
            [](const AutoArgs& a, VARIANT&) { (void)self(a).DoLoadFromFile(textArg(a.Args, 0)); });
  AddMethod("SaveToFile", 1,
            [](const AutoArgs& a, VARIANT&) { (void)self(a).DoSaveToFile(textArg(a.Args, 0)); });
  AddMethod("SaveToFileAsStream", 1, [](const AutoArgs& a, VARIANT&) {
    (void)self(a).DoSaveToFileAsStream(textArg(a.Args, 0));
  });
  AddMethod("LoadFromFileAsStream", 1, [](const AutoArgs& a, VARIANT&) {
    (void)self(a).DoLoadFromFileAsStream(textArg(a.Args, 0));
  });
  AddProperty("RowCount", [](const AutoArgs& a, VARIANT& r) {
    r = Variant::fromI4(self(a).RowCount).detach();
  });
  AddProperty("ColCount", [](const AutoArgs& a, VARIANT& r) {
    r = Variant::fromI4(self(a).ColCount).detach();
  });
}

// Resizes by building a new VARIANT array, copying the cells both sizes share and adopting it. The
// old array's handle is revoked, and a table of another element type becomes one of variants.
void TSafeArray::DoSetBounds(int32_t rows, int32_t cols) {
  // A negative size is ignored without an error.
  if (rows < 0 || cols < 0) return;
  // An unchanged size keeps the array, its handle and its element type.
  if (rows == RowCount && cols == ColCount) return;
  // Counted in 64 bits, as the product of two int32_t values can overflow 32. A count of 0 is
  // taken as 1, because the array keeps at least one cell: 0 x 3 makes a 1 x 3 array. 4096 x 4096
  // is exactly the limit and passes.
  const int64_t cells = int64_t{std::max(rows, 1)} * std::max(cols, 1);
  if (cells > kMaxTableCells)
    throw Exception(FormatText("Слишком большой размер таблицы. Rows:%d Cols:%d", {rows, cols}));
  const std::array<SAFEARRAYBOUND, 2> bounds{{{static_cast<uint32_t>(std::max(rows, 1)), 0},
                                              {static_cast<uint32_t>(std::max(cols, 1)), 0}}};
  // Owned here until adopt takes it, so an exception while copying frees the new array and leaves
  // the table unchanged.
  SafeArrayPtr fresh(pa::safeArrayCreate(VT_VARIANT, bounds));
  if (!fresh) RaiseArrayError(E_OUTOFMEMORY);
  // The logical counts decide what is kept, so the spare cell of an empty table is not carried
  // over. Going from 3 x 2 to 2 x 5 copies 2 x 2 cells and leaves the others empty.
  const int32_t keep_rows = std::min(rows, RowCount);
  const int32_t keep_cols = std::min(cols, ColCount);
  for (int32_t i = 0; i < keep_rows; ++i) {
    for (int32_t j = 0; j < keep_cols; ++j) {
      const std::array<int32_t, 2> at{i, j};
      PutArrayElement(fresh.get(), at, GetArrayElement(Data.parray, at));
    }
  }
  adopt(fresh.release(), VT_VARIANT);
  // Replaces the counts adopt took from the array, which are 1 where 0 was asked for.
  RowCount = rows;
  ColCount = cols;
}

void TSafeArray::DoSetValue(int32_t row, int32_t col, const VARIANT& value) {
  // Checked against the logical counts, not the array: an empty table has a real cell at (0, 0)
  // that must not be reachable.
  if (row < 0 || row >= RowCount || col < 0 || col >= ColCount)
    throw Exception(FormatText(
        "Номер элемента массива за пределами границ. X:%d Y:%d CountX:%d CountY:%d\r\n%s",
        {row, col, RowCount, ColCount, VariantDisplayText(value)}));
  Variant cell;
  if (!(value.vt & VT_BYREF)) {
    cell = value;
  } else {
    // A by-reference value is read now into a cell of its own, since the caller's memory may
    // change or go after the call. Types not listed below, arrays among them, are refused.
    const VARTYPE base = value.vt & ~VT_BYREF;
    auto type_error = [&] { return Exception("Ошибка типа параметра. " + std::to_string(base)); };
    if (!value.byref) throw type_error();
    switch (base) {
    case VT_I4:
      cell = Variant::fromI4(*value.plVal);
      break;
    case VT_R8:
      cell = Variant::fromR8(*value.pdblVal);
      break;
    case VT_CY:
      // Currency is an integer scaled by 10000, so 12345 becomes 1.2345. The cell then holds a
      // double, while currency passed by value keeps its type.
      cell = Variant::fromR8(static_cast<double>(value.pcyVal->int64) / 10000.0);
      break;
    case VT_DATE:
      cell = Variant::fromDate(*value.pdate);
      break;
    case VT_BSTR:
      cell = Variant::fromText16(pa::bstrView(*value.pbstrVal));
      break;
    case VT_DISPATCH:
      cell = Variant::fromDispatch(*value.ppdispVal);
      break;
    case VT_VARIANT:
      // The final value, never a reference into the caller's memory.
      if (Failed(pa::variantCopyInd(cell, value))) throw type_error();
      break;
    default:
      throw type_error();
    }
  }
  const std::array<int32_t, 2> at{row, col};
  PutArrayElement(Data.parray, at, cell);
}

Variant TSafeArray::DoGetValue(int32_t row, int32_t col) const {
  if (row < 0 || row >= RowCount || col < 0 || col >= ColCount)
    throw Exception("Номер элемента массива за пределами границ.");
  const std::array<int32_t, 2> at{row, col};
  return GetArrayElement(Data.parray, at);
}

// Ownership passes only when this returns normally; if the shape is refused, the array still
// belongs to the caller. A null array is ignored.
void TSafeArray::DoSetPSAType(SAFEARRAY* array, VARTYPE element_type) {
  if (!array) return;
  checkShape(array, element_type);
  // The table's own array, as GetPSA hands it out, may come back here. Adopting it would free the
  // very array being stored.
  if (array == Data.parray) return;
  adopt(array, element_type);
}

// The handle stands for the present array, not for the table: after a resize or a load a new one
// has to be asked for.
uint32_t TSafeArray::ArrayHandle() const {
  return liveArrays().Issue(Data.parray);
}

void TSafeArray::SetArrayByHandle(uint32_t handle) {
  SAFEARRAY* array = liveArrays().Find(handle);
  if (!array) throw Exception(FormatText("Неверный указатель массива: %d", {int64_t{handle}}));
  if (array == Data.parray) return;
  // A handle to a table of another element type, such as bytes, is refused here.
  checkShape(array, VT_VARIANT);
  // The array stays with the table that owns it; this one takes a copy.
  SAFEARRAY* copy = nullptr;
  check(pa::safeArrayCopy(array, &copy));
  adopt(copy, VT_VARIANT);
}

bool TSafeArray::DoSaveToFile(const std::string& file_name) {
  // The whole file is built in memory first, so a failure to pack leaves the file on disk
  // untouched.
  const std::vector<uint8_t> file = PackSafeArrayStorage(Data);
  WriteFileBytes(file_name, file);
  return true;
}

bool TSafeArray::DoLoadFromFile(const std::string& file_name) {
  auto file =
      ReadFileBytes(file_name, kMaxStorageFileSize, "Хранилище повреждено - неверный размер файла");
  // False means that there is no such file; other failures throw. The table is unchanged in either
  // case.
  if (!file) return false;
  Variant stored = UnpackSafeArrayStorage(*file);
  file.reset();
  // The array was made by this load and nobody else holds it, so the table takes it over as it
  // is: the same cells a copy would have.
  const SAFEARRAY* shape =
      (stored.vt & VT_ARRAY) && !(stored.vt & VT_BYREF) ? stored.parray : nullptr;
  // Element counts beyond int32_t are refused because RowCount and ColCount could not hold them.
  if (!shape || pa::safeArrayGetDim(shape) != 2 || shape->rgsabound[0].lLbound != 0 ||
      shape->rgsabound[1].lLbound != 0 ||
      shape->rgsabound[0].cElements > uint32_t{std::numeric_limits<int32_t>::max()} ||
      shape->rgsabound[1].cElements > uint32_t{std::numeric_limits<int32_t>::max()})
    throw Exception("Хранилище не содержит таблицу");
  // Drops the array flag and keeps the element type: 0x200C, an array of variants, gives 0x000C.
  const VARTYPE element_type = stored.vt & VT_TYPEMASK;
  // Holds the array until the table has taken it. Should DoSetPSAType throw, it is freed here; it
  // is let go only after that call returns.
  SafeArrayPtr array(stored.detach().parray);
  DoSetPSAType(array.get(), element_type);
  (void)array.release();
  return true;
}

// Writes the bare bytes in memory order, with no header and no dimensions, so a 2 x 3 byte table
// loads again as 1 x 6. A table that does not hold bytes gives false and writes nothing.
bool TSafeArray::DoSaveToFileAsStream(const std::string& file_name) {
  if (ElementType() != VT_UI1) return false;
  const SAFEARRAY* array = Data.parray;
  const auto* bytes = static_cast<const uint8_t*>(array->pvData);
  WriteFileBytes(file_name, std::span<const uint8_t>(bytes, pa::safeArrayElementCount(array)));
  return true;
}

bool TSafeArray::DoLoadFromFileAsStream(const std::string& file_name) {
  auto file = ReadFileBytes(file_name, kMaxByteTableFileSize);
  if (!file) return false;
  // One row with a column for each byte, so byte i of the file is cell (0, i).
  const std::array<SAFEARRAYBOUND, 2> bounds{{{1, 0}, {static_cast<uint32_t>(file->size()), 0}}};
  SAFEARRAY* array = pa::safeArrayCreate(VT_UI1, bounds);
  if (!array) RaiseArrayError(E_OUTOFMEMORY);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!file->empty()) std::memcpy(array->pvData, file->data(), file->size());
  adopt(array, VT_UI1);
  return true;
}

HRESULT TSafeArray::SetBounds(int32_t rows, int32_t cols) {
  return guarded([&] { DoSetBounds(rows, cols); });
}

HRESULT TSafeArray::SetValue(int32_t row, int32_t col, VARIANT value) {
  return guarded([&] { DoSetValue(row, col, value); });
}

// The pointer is good until the table is resized, loaded, given another array or destroyed. A null
// argument answers E_POINTER and sets no error information.
HRESULT TSafeArray::GetPSA(SAFEARRAY** array) {
  if (!array) return E_POINTER;
  *array = Data.parray;
  return S_OK;
}

HRESULT TSafeArray::GetVarType(int32_t* element_type) {
  if (!element_type) return E_POINTER;
  *element_type = ElementType();
  return S_OK;
}

HRESULT TSafeArray::GetEmpty(int32_t* empty) {
  if (!empty) return E_POINTER;
  *empty = RowCount <= 0 || ColCount <= 0 ? 1 : 0;
  return S_OK;
}

HRESULT TSafeArray::SetPSA(SAFEARRAY* array) {
  return guarded([&] { DoSetPSAType(array, VT_VARIANT); });
}

HRESULT TSafeArray::SetPSAType(SAFEARRAY* array, int32_t element_type) {
  return guarded([&] {
    // Checked before the narrowing cast, which would otherwise turn 65548 into 12, the valid type
    // VT_VARIANT.
    if (element_type < 0 || element_type > VT_TYPEMASK) RaiseError(kErrorBadStructure, {});
    DoSetPSAType(array, static_cast<VARTYPE>(element_type));
  });
}

HRESULT TSafeArray::GetBounds(int32_t* rows, int32_t* cols) {
  if (!rows || !cols) return E_POINTER;
  *rows = RowCount;
  *cols = ColCount;
  return S_OK;
}

HRESULT TSafeArray::SaveToFile(BSTR file_name, VARIANT_BOOL* ok) {
  return fileMethod(file_name, ok, &TSafeArray::DoSaveToFile, *this);
}
HRESULT TSafeArray::LoadFromFile(BSTR file_name, VARIANT_BOOL* ok) {
  return fileMethod(file_name, ok, &TSafeArray::DoLoadFromFile, *this);
}
HRESULT TSafeArray::LoadFromFileAsStream(BSTR file_name, VARIANT_BOOL* ok) {
  return fileMethod(file_name, ok, &TSafeArray::DoLoadFromFileAsStream, *this);
}
HRESULT TSafeArray::SaveToFileAsStream(BSTR file_name, VARIANT_BOOL* ok) {
  return fileMethod(file_name, ok, &TSafeArray::DoSaveToFileAsStream, *this);
}

HRESULT TSafeArray::GetValue(int32_t row, int32_t col, VARIANT* value) {
  if (!value) return E_POINTER;
  return guarded([&] {
    // The cell is read before the caller's variant is cleared, so a bad index leaves that variant
    // as it was. It must come in initialized, because clearing it goes by its type.
    Variant cell = DoGetValue(row, col);
    pa::variantClear(*value);
    *value = cell.detach();
  });
}

HRESULT CreateSafeArray(ISafeArray** table) {
  if (!table) return E_POINTER;
  *table = nullptr;
  try {
    {
      std::lock_guard guard(g_registration_lock);
      // The first creation registers the class. The flag is set after registerClass returns, so if
      // that throws, the next call tries again.
      if (!g_registered) pa::registerClass(kSafeArrayProgId, CLSID_SafeArray, newSafeArrayObject);
      g_registered = true;
    }
    *table = MakeAutoObject<TSafeArray>().detach();
    return S_OK;
  } catch (...) {
    // Whatever went wrong, registration included, is reported as lack of memory.
    return E_OUTOFMEMORY;
  }
}

ComPtr<ISafeArray> CreateSafeArray() {
  ISafeArray* raw = nullptr;
  if (Failed(CreateSafeArray(&raw))) throw Exception("Out of memory");
  // The raw pointer already carries a reference, which the smart pointer takes over without adding
  // one.
  return ComPtr<ISafeArray>::adopt(raw);
}

void UnregisterSafeArrayClass() {
  std::lock_guard guard(g_registration_lock);
  // Clearing the flag as well lets a later CreateSafeArray register the class again.
  if (g_registered) pa::unregisterClass(kSafeArrayProgId);
  g_registered = false;
}

bool IsSafeArray(const VARIANT& v) {
  return v.vt == VT_DISPATCH && v.pdispVal && AsSafeArray(v);
}

ComPtr<ISafeArray> AsSafeArray(const VARIANT& v) {
  // Stays null for other variant types. A reference to a variant that holds a table is not looked
  // through.
  IDispatch* object = nullptr;
  if (v.vt == VT_DISPATCH)
    object = v.pdispVal;
  else if (v.vt == (VT_DISPATCH | VT_BYREF) && v.ppdispVal)
    object = *v.ppdispVal;
  return pa::queryInterface<ISafeArray>(object, IID_ISafeArray);
}

std::string ThisModuleFileName(bool name_only) {
  return ThisModuleLongFileName(name_only);
}

} // namespace plu
