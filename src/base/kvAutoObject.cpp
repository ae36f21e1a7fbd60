// Name dispatch of the automation base: identifiers, flags, argument counts and the automation
// way of reporting failures.
#include "src/base/kvAutoObject.h"

#include <mutex>
#include <string>
#include <utility>

#include "platform/automation/bstr.h"
#include "platform/text/case.h"
#include "src/base/kvErrors.h"
#include "src/base/kvParams.h"

namespace plu {
namespace {

using platform::automation::Bstr;
using platform::automation::bstrToUtf8;
using platform::automation::utf16ToUtf8;
using platform::automation::variantClear;
using platform::automation::variantCopy;
using platform::automation::variantDeref;

// Serves late-bound callers in two steps, a name turned into an id and the id invoked, over
// handlers registered through AddMethod and AddProperty. In table mode the id is the index in
// Table, and invokeTable runs the handler on the caller's own arguments. In list mode a name's id
// is its place in Names; invokeList copies the arguments into a call block, lets DispatchByName
// find the handler, then copies values and errors back. Initialize must come first, since it sets
// the mode and fills Table.
bool isRead(uint16_t flags) {
  return flags == DISPATCH_PROPERTYGET;
}
bool isCall(uint16_t flags) {
  // Flag 1 is a method call and 3 a call joined with a property read, so the dispatchers run a
  // property's getter for both.
  return flags == 1 || flags == 3;
}
// Put is 4, put by reference 8, and 12 both at once; all three run the same setter.
bool isWrite(uint16_t flags) {
  return flags == 4 || flags == 8 || flags == 12;
}

std::string wrongCountText(const std::string& name) {
  return "Неверное число параметров для [" + name + "]";
}
std::string notReadableText(const std::string& name) {
  return "Свойство недоступно для чтения [" + name + "]";
}
std::string notWritableText(const std::string& name) {
  return "Свойство недоступно для записи [" + name + "]";
}
std::string notFoundText(const std::string& name, uint16_t flags) {
  return "Метод/Свойство [" + name + "] не обнаружено. Флаг:" + std::to_string(flags);
}

// The structure takes over both strings, so whoever receives it frees them.
void fillExcepInfo(EXCEPINFO* excep, int32_t scode, const std::string& description,
                   const std::string& source) {
  if (!excep) return;
  *excep = EXCEPINFO{};
  excep->scode = scode;
  excep->bstrDescription = Bstr(std::string_view(description)).release();
  excep->bstrSource = Bstr(std::string_view(source)).release();
}

void setText(VARIANT& v, std::string_view utf8) {
  variantClear(v);
  v.bstrVal = Bstr(utf8).release();
  v.vt = VT_BSTR;
}

std::string variantText(const VARIANT& v) {
  return v.vt == VT_BSTR ? bstrToUtf8(v.bstrVal) : std::string();
}

// The handler's result handed to a caller's result variant.
void giveResult(Variant& from, VARIANT* to) {
  if (!to) return;
  variantClear(*to);
  *to = from.detach();
}

} // namespace

std::string ErrorClassName(const std::exception& e) {
  return dynamic_cast<const EKvException*>(&e) ? "EKvException" : "Exception";
}

void TBaseAutoObject::Initialize() {
  Names.clear();
  UseNameTable = UsesNameTable();
  std::shared_ptr<TMethodTable>* shared = SharedNameTable();
  if (!shared) {
    Table = std::make_shared<TMethodTable>();
    RegisterNames();
    return;
  }
  // Objects of one class may be made on several threads at once.
  static std::mutex lock;
  std::lock_guard guard(lock);
  if (!*shared) {
    Table = std::make_shared<TMethodTable>();
    RegisterNames();
    *shared = Table;
  }
  Table = *shared;
}

const TMethodTable& TBaseAutoObject::table() const {
  static const TMethodTable none;
  return Table ? *Table : none;
}

void TBaseAutoObject::addEntry(TMethod entry) {
  if (!Table) Table = std::make_shared<TMethodTable>();
  if (Table->size() >= kMaxAutoNames) throw Exception("Массив имен заполнен.");
  entry.Name = platform::text::toUpper(entry.Name);
  Table->push_back(std::move(entry));
}

void TBaseAutoObject::AddMethod(std::string_view name, int16_t arg_count, AutoHandler handler) {
  addEntry(TMethod{std::string(name), arg_count, true, std::move(handler), {}});
}

void TBaseAutoObject::AddProperty(std::string_view name, AutoHandler getter, AutoHandler setter) {
  addEntry(TMethod{std::string(name), 0, false, std::move(getter), std::move(setter)});
}

int32_t TBaseAutoObject::ParamCount(const DISPPARAMS* args) {
  return args ? static_cast<int32_t>(args->cArgs) : 0;
}

Variant TBaseAutoObject::GetParam(const DISPPARAMS* args, int32_t index) {
  const int32_t count = ParamCount(args);
  if (index < 0 || index >= count)
    RaiseError(20000, {FormatText("Неверный индекс (Get) Index=%d Count=%d", {index, count})});
  // Automation passes arguments last first: of three, index 0 reads rgvarg[2] and index 2 reads
  // rgvarg[0].
  const VARIANT& arg = args->rgvarg[count - 1 - index];
  return Variant(arg.vt == (VT_BYREF | VT_VARIANT) ? variantDeref(arg) : arg);
}

void TBaseAutoObject::SetParam(DISPPARAMS* args, int32_t index, const VARIANT& value) {
  // Writing through the caller's references is the call block's rule for an attached store; a
  // reference of another type fails here with the plain error, not the block's coded one.
  ParamsPtr block(CreateParams());
  params::AttachDispParams(*block, args);
  params::SetItem(*block, index, value, params::TypeFailure::Plain);
}

HRESULT TBaseAutoObject::GetIDsOfNamesImpl(char16_t** names, uint32_t count, DISPID* ids) {
  if (!names || count == 0 || !ids || !names[0]) return E_INVALIDARG;
  try {
    const std::string name = utf16ToUtf8(std::u16string_view(names[0]));
    if (UseNameTable) {
      const TMethodTable& entries = table();
      for (uint16_t i = 0; i < entries.size(); ++i) {
        if (platform::text::equalsNoCase(entries[i].Name, name)) {
          ids[0] = i;
          return S_OK;
        }
      }
      return E_NOTIMPL;
    }
    for (size_t i = 0; i < Names.size(); ++i) {
      if (platform::text::equalsNoCase(Names[i], name)) {
        ids[0] = static_cast<DISPID>(i);
        return S_OK;
      }
    }
    Names.push_back(name);
    ids[0] = static_cast<DISPID>(Names.size() - 1);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT TBaseAutoObject::InvokeImpl(DISPID id, uint16_t flags, DISPPARAMS* args, VARIANT* result,
                                    EXCEPINFO* excep) {
  try {
    if (!UseNameTable) return invokeList(id, flags, args, result, excep);
    return invokeTable(id, flags, args, result);
  } catch (const std::exception& e) {
    // An exception from a handler ends here in both modes and gives scode 1000, because it must
    // not cross the automation interface.
    fillExcepInfo(excep, kAutoErrorCode, e.what(), ErrorClassName(e));
  } catch (...) {
    fillExcepInfo(excep, kAutoErrorCode, "Unknown exception", "Exception");
  }
  return DISP_E_EXCEPTION;
}

HRESULT TBaseAutoObject::invokeTable(DISPID id, uint16_t flags, DISPPARAMS* args, VARIANT* result) {
  const TMethodTable& entries = table();
  if (id < 0 || static_cast<size_t>(id) >= entries.size()) throw Exception(notFoundText("", flags));
  const TMethod& entry = entries[static_cast<size_t>(id)];
  const AutoArgs block{args, nullptr, this};
  Variant out;
  if (isCall(flags)) {
    if (entry.IsMethod && entry.ArgCount > 0 && ParamCount(args) != entry.ArgCount)
      throw Exception(wrongCountText(entry.Name));
    if (!entry.Handler) throw Exception(notReadableText(entry.Name));
    entry.Handler(block, out);
    giveResult(out, result);
    return S_OK;
  }
  if (isRead(flags) && !entry.IsMethod) {
    if (!entry.Handler) throw Exception(notReadableText(entry.Name));
    entry.Handler(block, out);
    giveResult(out, result);
    return S_OK;
  }
  if (isWrite(flags) && !entry.IsMethod) {
    if (!entry.Setter) throw Exception(notWritableText(entry.Name));
    entry.Setter(block, out);
    return S_OK;
  }
  throw Exception(notFoundText(entry.Name, flags));
}

HRESULT TBaseAutoObject::invokeList(DISPID id, uint16_t flags, DISPPARAMS* args, VARIANT* result,
                                    EXCEPINFO* excep) {
  if (id < 0 || static_cast<size_t>(id) >= Names.size())
    throw Exception(FormatText("List index out of bounds (%d)", {id}));
  const std::string name = platform::text::toUpper(Names[id]);
  // The outer block stands over the caller's arguments and the inner one holds copies. Handlers
  // are given the inner block, so their changes reach the caller's arguments through the copy back
  // below.
  ParamsPtr outer(CreateParams());
  ParamsPtr inner(CreateParams());
  params::AttachDispParams(*outer, args);
  params::AllocateStore(*inner);
  params::Clear(*inner);
  for (TParams* block : {outer.get(), inner.get()}) {
    params::SetName(*block, name);
    block->Flags = flags;
    block->Result = result;
  }
  const int32_t count = params::Count(*outer);
  for (int32_t i = 0; i < count; ++i) {
    const Variant value = params::GetItem(*outer, i);
    params::Add(*inner, variantDeref(value));
  }

  DispatchByName(*inner);

  outer->ErrorFlag = inner->ErrorFlag;
  outer->ErrorCode = inner->ErrorCode;
  variantCopy(outer->ErrorSource, inner->ErrorSource);
  variantCopy(outer->ErrorDescription, inner->ErrorDescription);
  // Values go back even when the error flag is set, but a thrown exception skips this loop. With
  // three arguments, value 0 goes to rgvarg[2].
  for (int32_t i = 0; i < count; ++i) {
    VARIANT& target = args->rgvarg[count - 1 - i];
    const Variant value = params::GetItem(*inner, i);
    // A reference to a VARIANT takes the new value whole, whatever its type; SetItem deals with
    // the other arguments.
    if (target.vt == (VT_BYREF | VT_VARIANT) && target.pvarVal)
      variantCopy(*target.pvarVal, value);
    else
      params::SetItem(*outer, i, value);
  }
  const bool failed = outer->ErrorFlag != 0;
  if (failed)
    fillExcepInfo(excep, outer->ErrorCode, variantText(outer->ErrorDescription),
                  variantText(outer->ErrorSource));
  params::Clear(*inner);
  return failed ? DISP_E_EXCEPTION : S_OK;
}

void TBaseAutoObject::DispatchByName(TParams& p) {
  const std::string name = params::GetName(p);
  const uint16_t flags = p.Flags;
  auto report = [&](const std::string& text) {
    p.ErrorFlag = 1;
    setText(p.ErrorSource, ClassName());
    setText(p.ErrorDescription, text);
  };
  auto call = [&](const AutoHandler& handler, bool keep_result) {
    Variant out;
    handler(AutoArgs{nullptr, &p, this}, out);
    if (keep_result) giveResult(out, p.Result);
  };
  for (const TMethod& entry : table()) {
    if (!platform::text::equalsNoCase(entry.Name, name)) continue;
    if (isCall(flags)) {
      if (entry.IsMethod && entry.ArgCount > 0 && params::Count(p) != entry.ArgCount)
        report(wrongCountText(entry.Name));
      else if (!entry.Handler)
        report(notReadableText(entry.Name));
      else
        call(entry.Handler, true);
      return;
    }
    if (entry.IsMethod) continue;
    if (isRead(flags)) {
      if (entry.Handler)
        call(entry.Handler, true);
      else
        report(notReadableText(entry.Name));
      return;
    }
    if (isWrite(flags)) {
      if (entry.Setter)
        call(entry.Setter, false);
      else
        report(notWritableText(entry.Name));
      return;
    }
  }
  if (HandleUnknownName(p)) return;
  p.ErrorFlag = 1;
  setText(p.ErrorSource, ClassName());
  p.ErrorCode = 20000;
  setText(p.ErrorDescription, notFoundText(name, flags));
}

bool TBaseAutoObject::HandleUnknownName(TParams&) {
  return false;
}

} // namespace plu
