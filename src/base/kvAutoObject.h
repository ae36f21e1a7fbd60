// The framework's base for in-process automation objects whose members are found by name: a name
// table of handlers (table mode) or names handed out on request and dispatched by name through a
// call block (list mode).
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/dispatch_object.h"
#include "platform/automation/type_info.h"
#include "platform/automation/unknown.h"
#include "platform/automation/variant.h"
#include "plu/automation.h"
#include "plu/params.h"

namespace plu {

using platform::automation::Variant;

class TBaseAutoObject;

// The argument block of a handler: the caller's automation block in table mode, the call block
// in list mode; and the object called.
struct AutoArgs {
  DISPPARAMS* Args = nullptr;
  TParams* Params = nullptr;
  TBaseAutoObject* Self = nullptr;
};
// Result starts Empty; a setter's result is dropped.
using AutoHandler = std::function<void(const AutoArgs& args, VARIANT& result)>;

struct TMethod {
  std::string Name;     // upper-cased when registered
  int16_t ArgCount = 0; // 0: any number; always 0 for properties
  bool IsMethod = false;
  AutoHandler Handler; // a method's handler or a property's getter
  AutoHandler Setter;
};
using TMethodTable = std::vector<TMethod>;

inline constexpr uint16_t kMaxAutoNames = 100;
// The failure code that late-bound callers see for an error raised inside a call.
inline constexpr int32_t kAutoErrorCode = 1000;

// The class name reported as the source of an error: "EKvException" for the framework's coded
// error, "Exception" for any other.
[[nodiscard]] std::string ErrorClassName(const std::exception& e);

class TBaseAutoObject {
public:
  TBaseAutoObject() = default;
  TBaseAutoObject(const TBaseAutoObject&) = delete;
  TBaseAutoObject& operator=(const TBaseAutoObject&) = delete;
  virtual ~TBaseAutoObject() = default;

  // Run once by the factory after construction: fixes the mode and fills the name table.
  virtual void Initialize();

  [[nodiscard]] HRESULT GetIDsOfNamesImpl(char16_t** names, uint32_t count, DISPID* ids);
  [[nodiscard]] HRESULT InvokeImpl(DISPID id, uint16_t flags, DISPPARAMS* args, VARIANT* result,
                                   EXCEPINFO* excep);

  // The list-mode dispatcher: P carries the upper-cased name, the flags and the values.
  virtual void DispatchByName(TParams& p);
  // True means handled; the base handles nothing.
  virtual bool HandleUnknownName(TParams& p);

  // Arguments of a table-mode block in the caller's order.
  [[nodiscard]] static int32_t ParamCount(const DISPPARAMS* args);
  // A by-reference VARIANT argument yields the variant it references.
  [[nodiscard]] static Variant GetParam(const DISPPARAMS* args, int32_t index);
  // Writes through a by-reference argument; an argument passed by value is left alone.
  static void SetParam(DISPPARAMS* args, int32_t index, const VARIANT& value);

  [[nodiscard]] uint16_t MethodCount() const { return static_cast<uint16_t>(table().size()); }
  [[nodiscard]] const TMethod& Method(uint16_t index) const { return table().at(index); }

protected:
  virtual void RegisterNames() {}
  [[nodiscard]] virtual bool UsesNameTable() const { return false; }
  [[nodiscard]] virtual std::string ClassName() const { return "TBaseAutoObject"; }
  // A class whose handlers capture nothing, reaching their object through AutoArgs::Self, names
  // the one table all its instances share: its names are registered once, not per object.
  [[nodiscard]] virtual std::shared_ptr<TMethodTable>* SharedNameTable() { return nullptr; }

  void AddMethod(std::string_view name, int16_t arg_count, AutoHandler handler);
  // An empty setter makes the property read-only.
  void AddProperty(std::string_view name, AutoHandler getter, AutoHandler setter = {});

private:
  void addEntry(TMethod entry);
  [[nodiscard]] const TMethodTable& table() const;
  [[nodiscard]] HRESULT invokeTable(DISPID id, uint16_t flags, DISPPARAMS* args, VARIANT* result);
  [[nodiscard]] HRESULT invokeList(DISPID id, uint16_t flags, DISPPARAMS* args, VARIANT* result,
                                   EXCEPINFO* excep);

  std::vector<std::string> Names; // list mode: the names handed out so far
  std::shared_ptr<TMethodTable> Table;
  bool UseNameTable = false;
};

// An automation object with interface Itf (IDispatch or a dual interface derived from it) whose
// dispatch interface is the name dispatch of TBaseAutoObject; Types is the type information it
// offers.
template <class Itf, const IID* Iid,
          const platform::automation::InterfaceTypes& Types = platform::automation::kNoTypeInfo>
class AutoObject : public platform::automation::DispatchObject<Itf, Iid, Types>,
                   public TBaseAutoObject {
public:
  HRESULT GetIDsOfNames(const IID&, char16_t** names, uint32_t count, LCID, DISPID* ids) override {
    return GetIDsOfNamesImpl(names, count, ids);
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, uint32_t*) override {
    return InvokeImpl(id, flags, params, result, excep);
  }
};

// A new object of class T (derived from AutoObject) with one reference, initialised.
template <class T, class... A>
[[nodiscard]] platform::automation::ComPtr<T> MakeAutoObject(A&&... a) {
  auto object = platform::automation::ComPtr<T>(new T(std::forward<A>(a)...));
  object->Initialize();
  return object;
}

} // namespace plu
