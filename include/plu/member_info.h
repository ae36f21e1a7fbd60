// Member descriptors of the driver object's tables, the two handler forms, the member index
// ranges, and the context object every handler receives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plu/automation.h"
#include "plu/task.h"

namespace plu {

// The context of a call: the driver object itself or a loader task object (never both).
class TCallContext {
public:
  TCallContext() = default;
  explicit TCallContext(TBaseDllObj* driver) : driver_(driver) {}
  explicit TCallContext(TTaskObject* task) : task_(task) {}
  // A context object of a class the module does not know: there is one, but it yields nothing.
  [[nodiscard]] static TCallContext Foreign() {
    TCallContext context;
    context.foreign_ = true;
    return context;
  }
  [[nodiscard]] TBaseDllObj* DriverObject() const { return driver_; }
  // The task object, or null when the context is the driver object.
  [[nodiscard]] TTaskObject* Task() const { return task_; }
  [[nodiscard]] bool IsTask() const { return task_ != nullptr; }
  // False only when the call came with no context object at all.
  [[nodiscard]] bool HasObject() const { return driver_ || task_ || foreign_; }

private:
  TBaseDllObj* driver_ = nullptr;
  TTaskObject* task_ = nullptr;
  bool foreign_ = false;
};

// Arguments: a one-dimensional VARIANT array with lower bound 0, element 0 the first argument.
// The handler may change the elements; the dispatcher copies them back.
using TMethodHandler = void (*)(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result);
// Reads (is_set false) into value or writes from it; name is the property's RuName. The
// dispatcher ignores the answer.
using TPropertyHandler = bool (*)(const TCallContext& context, bool is_set, VARIANT& value,
                                  std::string_view name);

// Widths of the descriptor texts, in characters.
inline constexpr size_t kMethodNameWidth = 200;
inline constexpr size_t kPropNameWidth = 100;
inline constexpr size_t kPropTypeWidth = 10;
inline constexpr size_t kPropTextWidth = 255;

struct TMethodInfoStruct {
  std::string MethodName; // "Включить,SwitchOn"; without a comma the first name alone
  int8_t ParamCount = 0;
  TMethodHandler Handler = nullptr;
  uint32_t Flag = 1;
};

struct TPropInfoStruct {
  std::string RuName;
  std::string EnName;
  std::string Caption;
  std::string TypeName;
  uint8_t ReadOnly = 0;
  std::string Default;
  std::string Description;
  TPropertyHandler Handler = nullptr;
};

// A member look-up gives an index whose range tells the table.
inline constexpr int32_t kDriverMethodsBase = 0;
inline constexpr int32_t kBaseMethodsBase = 10000;
inline constexpr int32_t kFRMethodsBase = 20000;
inline constexpr int32_t kExtraMethodsBase = 40000;
inline constexpr int32_t kBasePropertiesBase = 100000;
inline constexpr int32_t kFRPropertiesBase = 200000;
inline constexpr int32_t kListPropertiesBase = 300000;

} // namespace plu
