// The call dispatcher.
#include "src/host/teDispatcher.h"

#include <exception>

#include "platform/automation/safearray.h"
#include "platform/automation/unknown.h"
#include "platform/automation/variant.h"
#include "platform/text/variant_convert.h"
#include "src/base/kvErrors.h"
#include "src/base/kvGlobal.h"
#include "src/base/kvParams.h"
#include "src/base/kvSafeArray.h"
#include "src/host/teBaseDllObj.h"
#include "src/host/teBaseProperties.h"
#include "src/host/teHandlerArgs.h"

namespace plu {
namespace {

namespace pa = platform::automation;
using pa::ComPtr;

// The caller's argument block has exactly the values the caller gave: it cannot be cut and
// refilled without remapping or overrunning the caller's array.
void requireOwnStore(const TParams& block, int32_t needed) {
  // The needed count covers all slots, the leading ones included: for a method of 4 arguments the
  // caller asks for 4 + kFirstArgumentSlot.
  if (!block.Store || !block.OwnsStore || params::Capacity(block) < needed)
    RaiseErrorText("TParams - превышена емкость хранилища данных.");
}

// Drops the values from Count on; an own store only.
void cutTo(TParams& block, int32_t count) {
  DISPPARAMS& store = *block.Store;
  // The values are cleared before cArgs shrinks; past the new count nothing would free their
  // strings and interfaces any more. A block that is already short enough stays unchanged.
  for (uint32_t i = static_cast<uint32_t>(count); i < store.cArgs; ++i)
    pa::variantClear(store.rgvarg[i]);
  if (store.cArgs > static_cast<uint32_t>(count)) store.cArgs = static_cast<uint32_t>(count);
}

// Without a context the driver object itself becomes the context. The class test has to come
// before the DriverObject assignment, which would otherwise write into an object of unknown
// layout.
TCallContext makeContext(TBaseDllObj& dll, TTaskObject* context) {
  if (!context) return TCallContext(&dll);
  if (!IsTaskObject(context)) return TCallContext::Foreign(); // handlers then fail in GetBaseDll
  context->DriverObject = &dll;
  return TCallContext(context);
}

// The device of a block, held by a counted reference until the block ends so that a handler
// deleting it does not free it under the dispatcher; its task is cleared then.
class BlockDeviceHold {
public:
  explicit BlockDeviceHold(TDeviceItem* device) : device_(device) {}
  // The body runs before device_ gives up its reference, so the device is still alive when its
  // task is cleared. This also happens when the block ends with an exception.
  ~BlockDeviceHold() {
    if (device_) device_->SetTask(nullptr);
  }
  BlockDeviceHold(const BlockDeviceHold&) = delete;
  BlockDeviceHold& operator=(const BlockDeviceHold&) = delete;

private:
  ComPtr<TDeviceItem> device_;
};

// Decides whether a method result may be read as a result code. Texts, floating-point values and
// by-reference variants do not count, so methods returning them never cause a result-code
// exception.
bool isOrdinal(const VARIANT& v) {
  switch (v.vt) {
  case VT_I1:
  case VT_I2:
  case VT_I4:
  case VT_I8:
  case VT_UI1:
  case VT_UI2:
  case VT_UI4:
  case VT_BOOL:
    return true;
  default:
    return false;
  }
}

// A table object handed in place of the arguments: its single column becomes the arguments, and
// afterwards value 3 is the table again with the arguments as the handler left them.
struct TableArguments {
  // Stays null until unpack has accepted a table, which is how restore knows that there is nothing
  // to put back.
  ComPtr<ISafeArray> table;
  pa::Variant value;

  // The number of arguments now given.
  int32_t unpack(TParams& block, int32_t needed) {
    // A value that is no table answers 1 and leaves the block alone; a table of the wrong shape
    // answers 0, which then appears as the given count in the error text. For a method of 3
    // parameters, a table of 3 rows and 1 column turns one argument into three and answers 3.
    pa::Variant candidate = params::GetItem(block, kFirstArgumentSlot);
    if (!IsSafeArray(candidate)) return 1;
    ComPtr<ISafeArray> t = AsSafeArray(candidate);
    int32_t rows = 0;
    int32_t cols = 0;
    CheckCall(t->GetBounds(&rows, &cols));
    if (cols != 1 || rows != needed || needed == 0) return 0;
    requireOwnStore(block, needed + kFirstArgumentSlot);
    // Both members are set before the block is cut. From then on they alone keep the table for
    // restore, even if reading a cell fails halfway.
    table = t;
    value = std::move(candidate);
    cutTo(block, kFirstArgumentSlot);
    for (int32_t r = 0; r < rows; ++r) {
      pa::Variant cell;
      CheckCall(table->GetValue(r, 0, &cell));
      params::Add(block, cell);
    }
    return params::Count(block) - kFirstArgumentSlot;
  }

  void restore(TParams& block, int32_t needed) {
    if (!table) return;
    // Cells are written back only when the block holds the full set of arguments. After an unpack
    // that stopped halfway the count is short, so the table keeps its cells and is merely put back
    // into its slot.
    if (params::Count(block) == needed + kFirstArgumentSlot)
      for (int32_t i = 0; i < needed; ++i)
        CheckCall(table->SetValue(i, 0, params::GetItem(block, kFirstArgumentSlot + i)));
    cutTo(block, kFirstArgumentSlot);
    params::Add(block, value);
  }
};

// Zero means success and returns; any other value ends in EKvException. The device's own text is
// preferred, and the list supplies one when no device is current.
void raiseResultCode(TBaseDllObj& dll, const TCallContext& context, const VARIANT& r) {
  const int64_t value = Unwrap(platform::text::varToInt64(r));
  if (value == 0) return;
  const int32_t code = static_cast<int32_t>(value);
  std::string text;
  if (TDeviceItem* device = dll.GetCurrentDevice(context)) {
    text = device->GetErrorText(code);
    device->SetTask(nullptr); // the task does not outlive the call
  } else {
    text = dll.DevicesList->GetErrorText(code);
  }
  throw EKvException(code, text);
}

// The handler works on a zero-based array of copies. Its changes reach the block only through the
// copy-back, so a handler that throws leaves the block's arguments as they were.
void runMethod(TBaseDllObj& dll, TParams& block, const TMethodInfoStruct& method,
               const TCallContext& context, int32_t needed) {
  pa::SafeArrayPtr arguments(
      pa::safeArrayCreateVector(VT_VARIANT, 0, static_cast<uint32_t>(needed)));
  if (!arguments) throw Exception("Out of memory");
  for (int32_t i = 0; i < needed; ++i) {
    pa::Variant value = params::GetItem(block, kFirstArgumentSlot + i);
    CheckCall(pa::safeArrayPutElement(arguments.get(), &i, &value));
  }
  pa::Variant r;
  method.Handler(context, arguments.get(), r);
  for (int32_t i = 0; i < needed; ++i) {
    pa::Variant value;
    CheckCall(pa::safeArrayGetElement(arguments.get(), &i, &value));
    params::SetItem(block, kFirstArgumentSlot + i, value);
  }
  // Result and arguments are stored before the code is examined, so a result-code exception still
  // leaves the handler's outputs in the block, and callMethod can carry them into an unpacked
  // table.
  params::SetItem(block, 0, r);
  if (dll.RaiseOnError() && isOrdinal(r) && GetHostKind() == HostKind::Standard)
    raiseResultCode(dll, context, r);
}

void callMethod(TBaseDllObj& dll, TParams& block, const TMethodInfoStruct& method,
                const TCallContext& context, std::string_view member) {
  const int32_t needed = method.ParamCount;
  int32_t given = params::Count(block) - kFirstArgumentSlot;
  // Membership is tested by address, so the method must be a reference to the record inside its
  // table; a copy of the record would never match.
  auto in = [&method](std::span<const TMethodInfoStruct> table) {
    return !table.empty() && &method >= table.data() && &method < table.data() + table.size();
  };
  const bool may_unpack = in(dll.DriverMethods) || in(dll.BaseMethods);
  TableArguments unpacked;
  try {
    // A table is taken apart only where the counts disagree. A method of exactly one parameter
    // therefore receives a table as an ordinary argument.
    if (needed != given && given == 1 && may_unpack) given = unpacked.unpack(block, needed);
    if (needed != given) RaiseErrorText(WrongArgCountText(member, given, needed));
    runMethod(dll, block, method, context, needed);
  } catch (...) {
    try {
      unpacked.restore(block, needed);
    } catch (...) {
      // The call's own failure is the one the host hears of.
    }
    // The inner handler has ended by now, so this rethrows the failure of the call and not one
    // from restore.
    throw;
  }
  // Outside the try block on purpose of order: after a successful call, a failure to write the
  // table back does reach the host, and restore is not run a second time.
  unpacked.restore(block, needed);
}

// This block does not follow the usual slot layout: it may arrive without a store, and it leaves
// with the method-names object as its only value, in slot 0.
void handOverEventSupport(TBaseDllObj& dll, TParams& block) {
  if (!block.Store) params::AllocateStore(block);
  requireOwnStore(block, 1);
  ComPtr<IEventSupport2> events(block.EventSupport);
  dll.EventSupport = events;
  params::Clear(block);
  params::Add(block, pa::Variant::fromUnknown(dll.MethodNames()));
  dll.DevicesList->EventSupport = events;
  // On EditionA hosts the switch property stays writable. Elsewhere its record becomes read-only,
  // and runBlock then answers a write with an error.
  if (GetHostKind() == HostKind::EditionA) return;
  for (TPropInfoStruct& record : dll.BaseProperties)
    if (record.RuName == kDeviceIsOnPropertyName) record.ReadOnly = 1;
}

// The reserved commands, compared exactly; true when the block was one.
bool runReservedCommand(TBaseDllObj& dll, TParams& block) {
  const std::string_view name = params::GetNameBytes(block);
  if (name == kCmdFree) {
    dll.FreeAll();
  } else if (name == kCmdLoad) {
  } else if (name == kCmdEventSupport) {
    handOverEventSupport(dll, block);
  } else if (name == kCmdSwitchOff) {
    dll.DevicesList->SwitchOffAll();
  } else {
    return false;
  }
  return true;
}

enum class BlockEnd { Next, StopChain };

// Slot 0 takes the result, slot 1 holds the member name, slot 2 the call kind, and the arguments
// start at kFirstArgumentSlot. A call without arguments still needs all the leading slots.
BlockEnd runBlock(TBaseDllObj& dll, TParams& block, TTaskObject* raw_context, bool& result) {
  if (params::Count(block) < kFirstArgumentSlot)
    RaiseErrorText("Недостаточно параметров при вызове метода");
  const std::string member = Unwrap(platform::text::varToText(params::GetItem(block, 1)));
  if (member.empty()) RaiseErrorText("Не указано имя метода");
  int32_t kind = Unwrap(platform::text::varToInt32(params::GetItem(block, 2)));
  const TCallContext context = makeContext(dll, raw_context);
  const TMethodInfoStruct* method = dll.FindMethodRecord(member);
  TPropInfoStruct* property = dll.FindPropertyRecord(member);
  // Taken before the handler runs, so if the handler selects another device, the one that was
  // current at the start is still the one held and cleared.
  BlockDeviceHold device(dll.GetCurrentDevice(context));

  if (!method && !property) RaiseError(20036, {member});
  // A method wins over a property of the same name: reading or writing such a name calls the
  // method.
  if (method && kind == kGetProperty) kind = kCallMethod;
  if (method && (kind == kCallMethod || kind == kSetProperty)) {
    callMethod(dll, block, *method, context, member);
    result = true;
    return BlockEnd::Next;
  }
  // A method has already returned for the three known kinds, so from here on property is not null
  // wherever one of them matches. An unknown kind falls through and leaves result false.
  if (kind == kCallMethod) RaiseError(20036, {member});
  if (kind == kSetProperty) {
    if (property->ReadOnly)
      RaiseErrorText(FormatText("Свойство [%s] доступно только для чтения", {member}));
    pa::Variant value = params::GetItem(block, kFirstArgumentSlot);
    (void)property->Handler(context, true, value, property->RuName);
    result = true;
    return BlockEnd::StopChain; // a property write is always the last block processed
  }
  if (kind == kGetProperty) {
    pa::Variant value;
    (void)property->Handler(context, false, value, property->RuName);
    params::SetItem(block, 0, value);
    result = true;
  }
  return BlockEnd::Next;
}

} // namespace

std::string WrongArgCountText(std::string_view name, int32_t given, int32_t needed) {
  return "Неверное количество переданных параметров\r\nФункция [" + std::string(name) + "]\r\n" +
         "Передано: " + std::to_string(given) + "\r\nНеобходимо: " + std::to_string(needed);
}

// An empty chain answers true. Otherwise the answer is that of the last block run: a reserved
// command ends the chain with false, a property write ends it with true, and an exception leaves
// the later blocks untouched.
bool ExecuteMethod(TBaseDllObj& dll, TParams* params, TTaskObject* context) {
  bool result = true;
  for (TParams* block = params; block; block = block->Next) {
    result = false;
    if (runReservedCommand(dll, *block)) return false;
    if (runBlock(dll, *block, context, result) == BlockEnd::StopChain) break;
  }
  return result;
}

} // namespace plu
