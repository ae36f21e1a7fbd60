// Type libraries and type information over descriptions copied from the module.
#include "platform/automation/type_info.h"

#include <new>
#include <string>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/unknown.h"

namespace plu::platform::automation {
namespace {

// Holds no address to call, only what can be told about a function.
struct OwnedFunction {
  std::string name;
  DISPID id;
  uint16_t invokeKind;
  int16_t paramCount;
};

struct OwnedType {
  std::string name;
  GUID guid;
  TypeKind kind;
  std::vector<OwnedFunction> functions;
};

// Member names are ASCII identifiers; Latin letters fold.
bool sameName(std::string_view a, std::u16string_view b) {
  // Bytes are compared with UTF-16 units one for one, which works because the names are ASCII.
  if (a.size() != b.size()) return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  // Without the cast to unsigned char, a byte above 7F could be sign-extended, E9 becoming FFE9.
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(static_cast<unsigned char>(a[i])) != lower(b[i])) return false;
  return true;
}

// Skips an output the caller did not ask for; empty text is handed out as null, not as an empty
// BSTR.
void putText(BSTR* out, std::string_view text) {
  if (out) *out = text.empty() ? nullptr : bstrFromUtf8(text);
}

// Keeps C++ exceptions from crossing the interface: the methods that allocate run their bodies
// through here and report a failure as an HRESULT.
template <class F> HRESULT guarded(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

class TypeLibrary final : public ITypeLib {
public:
  // Copies every name and text, so nothing points into the description once the constructor
  // returns. types_ does not change after that, which is why TypeInfo can use references and
  // pointers into it for as long as it holds the library.
  explicit TypeLibrary(const DescribedLibrary& library_desc)
      : name_(library_desc.name), help_(library_desc.helpString) {
    for (const DescribedType& t : library_desc.types) {
      OwnedType& type = types_.emplace_back(OwnedType{std::string(t.name), t.guid, t.kind, {}});
      for (const DescribedFunction& f : t.functions)
        type.functions.push_back({std::string(f.name), f.id, f.invokeKind, f.paramCount});
    }
  }
  virtual ~TypeLibrary() = default;

  HRESULT QueryInterface(const IID& iid, void** out) override {
    return answerQuery<ITypeLib>(this, iid, out, {IID_IUnknown, IID_ITypeLib});
  }
  PLU_IMPLEMENT_REFCOUNT(TypeLibrary);

  uint32_t GetTypeInfoCount() override { return static_cast<uint32_t>(types_.size()); }
  HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) override;
  // With a GUID listed twice, the first type wins.
  HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    for (uint32_t i = 0; i < types_.size(); ++i)
      if (types_[i].guid == guid) return GetTypeInfo(i, info);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetDocumentation(int32_t index, BSTR* name, BSTR* doc) override {
    if (name) *name = nullptr;
    if (doc) *doc = nullptr;
    // Index -1 means the library itself. A type has only a name here, so its doc stays null as set
    // above.
    return guarded([&] {
      if (index == -1) {
        putText(name, name_);
        putText(doc, help_);
        return S_OK;
      }
      if (index < 0 || static_cast<size_t>(index) >= types_.size()) return DISP_E_BADINDEX;
      putText(name, types_[index].name);
      return S_OK;
    });
  }

  // Does not check the index: GetTypeInfo does so before it creates a TypeInfo, and a TypeInfo's
  // index never changes.
  [[nodiscard]] const OwnedType& type(uint32_t index) const { return types_[index]; }

private:
  std::string name_;
  std::string help_;
  std::vector<OwnedType> types_;
};

// A view of one type by its index. It owns no description data but holds a counted reference to
// the library, so the library outlives it even when the caller has released its own.
class TypeInfo final : public ITypeInfo {
public:
  TypeInfo(TypeLibrary* library, uint32_t index) : library_(library), index_(index) {}
  virtual ~TypeInfo() = default;

  HRESULT QueryInterface(const IID& iid, void** out) override {
    return answerQuery<ITypeInfo>(this, iid, out, {IID_IUnknown, IID_ITypeInfo});
  }
  PLU_IMPLEMENT_REFCOUNT(TypeInfo);

  HRESULT GetTypeAttr(TypeAttributes* attr) override {
    if (!attr) return E_POINTER;
    *attr =
        TypeAttributes{type().guid, type().kind, static_cast<uint16_t>(type().functions.size()), 0};
    return S_OK;
  }
  HRESULT GetFuncDesc(uint32_t index, FunctionDescription* desc) override {
    if (!desc) return E_POINTER;
    if (index >= type().functions.size()) return DISP_E_BADINDEX;
    const OwnedFunction& f = type().functions[index];
    *desc = FunctionDescription{f.id, f.invokeKind, f.paramCount};
    return S_OK;
  }
  // Gives at most one name, the function's own, since parameter names are not kept. With max 0 the
  // call succeeds with a count of 0, and the count is raised only after the text is allocated.
  HRESULT GetNames(DISPID id, BSTR* names, uint32_t max, uint32_t* count) override {
    if (!count || (max > 0 && !names)) return E_POINTER;
    *count = 0;
    const OwnedFunction* f = function(id);
    if (!f) return TYPE_E_ELEMENTNOTFOUND;
    return guarded([&] {
      if (max > 0) {
        names[0] = bstrFromUtf8(f->name);
        *count = 1;
      }
      return S_OK;
    });
  }
  // The first name is the member, any others are argument names. Asked for a known function plus
  // two arguments, it fills in the function's id, leaves the other two as DISPID_UNKNOWN and
  // returns DISP_E_UNKNOWNNAME, so a caller can still use ids[0].
  HRESULT GetIDsOfNames(char16_t** names, uint32_t count, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_POINTER;
    for (uint32_t i = 0; i < count; ++i)
      ids[i] = DISPID_UNKNOWN;
    // A null name is looked up as an empty one.
    const std::u16string_view wanted = names[0] ? std::u16string_view(names[0]) : u"";
    for (const OwnedFunction& f : type().functions) {
      if (!sameName(f.name, wanted)) continue;
      ids[0] = f.id;
      return count == 1 ? S_OK : DISP_E_UNKNOWNNAME; // no function here has named arguments
    }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT GetDocumentation(DISPID id, BSTR* name, BSTR* doc) override {
    if (name) *name = nullptr;
    if (doc) *doc = nullptr;
    // This id asks about the type itself, whose name the library gives under the type's index. It
    // must be tested before the search by function id.
    if (id == MEMBERID_NIL)
      return library_->GetDocumentation(static_cast<int32_t>(index_), name, doc);
    const OwnedFunction* f = function(id);
    if (!f) return TYPE_E_ELEMENTNOTFOUND;
    return guarded([&] {
      putText(name, f->name);
      return S_OK;
    });
  }
  // The caller receives a reference of its own to the library and must release it; the index is
  // optional.
  HRESULT GetContainingTypeLib(ITypeLib** lib, uint32_t* index) override {
    if (!lib) return E_POINTER;
    *lib = ComPtr<ITypeLib>(library_.get()).detach();
    if (index) *index = index_;
    return S_OK;
  }
  // The descriptions carry no code to run, so calls go through the object itself, not its type
  // information.
  HRESULT Invoke(IUnknown*, DISPID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    return E_NOTIMPL;
  }
  HRESULT CreateInstance(IUnknown*, const IID&, void** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

private:
  [[nodiscard]] const OwnedType& type() const { return library_->type(index_); }
  // The first function with the id is found; where several share one id, as the kinds of a
  // property may, the later ones are reached only by index through GetFuncDesc. The pointer stays
  // valid while library_ is held.
  [[nodiscard]] const OwnedFunction* function(DISPID id) const {
    for (const OwnedFunction& f : type().functions)
      if (f.id == id) return &f;
    return nullptr;
  }

  ComPtr<TypeLibrary> library_;
  uint32_t index_;
};

// Defined down here because it needs the complete TypeInfo. The new object takes its reference to
// this library in its constructor, and detach hands the object to the caller.
HRESULT TypeLibrary::GetTypeInfo(uint32_t index, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index >= types_.size()) return DISP_E_BADINDEX;
  return guarded([&] {
    *info = ComPtr<ITypeInfo>(new TypeInfo(this, index)).detach();
    return S_OK;
  });
}

} // namespace

HRESULT makeTypeLibrary(const DescribedLibrary& library_desc, ITypeLib** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return guarded([&] {
    *out = ComPtr<ITypeLib>(new TypeLibrary(library_desc)).detach();
    return S_OK;
  });
}

// Each call copies the whole library anew, so two infos made here have different containing
// libraries.
HRESULT makeTypeInfo(const DescribedLibrary& library_desc, uint32_t index, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Checked on the description first, so that a bad index costs no copy.
  if (index >= library_desc.types.size()) return DISP_E_BADINDEX;
  ComPtr<ITypeLib> library;
  const HRESULT hr = makeTypeLibrary(library_desc, library.put());
  if (Failed(hr)) return hr;
  // The local reference to the library goes at return; from then on the info's own reference keeps
  // it alive. If this call fails, the library is freed with the local one.
  return library->GetTypeInfo(index, out);
}

} // namespace plu::platform::automation
