// One configured device: creation, switching, typed parameter access and the IDeviceItem face.
#include "src/registry/teDeviceItem.h"

#include "platform/automation/variant.h"
#include "platform/messages/tick_count.h"
#include "platform/text/case.h"
#include "platform/text/convert.h"
#include "platform/text/variant_convert.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvErrors.h"
#include "src/base/kvGlobal.h"
#include "src/base/kvModuleState.h"
#include "src/base/kvUtils.h"
#include "src/registry/teDevicesList.h"

namespace plu {
namespace {

namespace text = platform::text;

constexpr uint32_t kKeepAliveInterval = 1000;

// Lets a parameter that is blank or not defined read as 0 instead of failing the number
// conversion.
std::string numberOrZero(std::string s) {
  return s.empty() ? "0" : s;
}

[[noreturn]] void raiseConversion(const platform::Error& error) {
  throw Exception(error.message);
}

} // namespace

IndexedDeviceName& IndexedDeviceName::operator=(std::string_view name) {
  value_ = name;
  // The value is stored before the list is told, so the list finds the new name on the device.
  // Without a list only the value changes.
  if (TDevicesList* list = owner_.GetDevicesList()) list->DeviceChanged(owner_, true);
  return *this;
}

IndexedDeviceId& IndexedDeviceId::operator=(const GlobalId& id) {
  value_ = id;
  if (TDevicesList* list = owner_.GetDevicesList()) list->DeviceChanged(owner_, false);
  return *this;
}

TDeviceItem::TDeviceItem(TDevicesList* list) : TRootCollectionItem(list) {}

TDeviceItem::~TDeviceItem() = default;

// FillDeviceInfo, and through it the class's FillInfo, runs before the parameters are copied, so
// FillInfo can't rely on them. AfterCreate sees the finished device.
void TDeviceItem::Initialize() {
  FillDeviceInfo();
  Task = nullptr;
  Opened = false;
  TDevicesList* list = GetDevicesList();
  if (list) {
    // When the list gives no unique name, the device stays nameless.
    if (auto name = list->MakeUniqueName({})) Name = *name;
    EventSupport = list->EventSupport;
  }
  Id = NewGlobalId();
  if (list) Params.Assign(list->GetPropertyDefs());
  LastKeepAlive = 0;
  CreatorThreadId = CurrentThreadId();
  AfterCreate();
}

void* TDeviceItem::GetInterface(const IID& iid) {
  if (iid == IID_IDeviceItem) return static_cast<IDeviceItem*>(this);
  return TRootCollectionItem::GetInterface(iid);
}

HRESULT TDeviceItem::GetIsOn(VARIANT_BOOL* value) {
  return SafeCall([&] {
    if (!value) throw Exception("Invalid pointer");
    *value = VARIANT_FALSE;
    *value = GetDeviceState() == 1 ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

HRESULT TDeviceItem::EditSettings(int32_t* result) {
  return SafeCall([&] {
    if (!result) throw Exception("Invalid pointer");
    *result = 0;
    *result = ShowSettings();
  });
}

HRESULT TDeviceItem::GetDeviceXml(VARIANT* xml) {
  return SafeCall([&] {
    if (!xml) throw Exception("Invalid pointer");
    // Releases what the caller's variant held, so it must arrive initialised. The detached
    // document then belongs to the caller.
    platform::automation::variantClear(*xml);
    *xml = GetDeviceXmlDocument().detach();
  });
}

HRESULT TDeviceItem::Remove(int32_t* result) {
  try {
    // The result goes first: the release below may end this object.
    if (result) *result = 0;
    LeaveList();
    return S_OK;
  } catch (...) {
    return SafeCallException(std::current_exception());
  }
}

void TDeviceItem::LeaveList() {
  // Read before Detach, after which the list can no longer be reached. A second call finds no list
  // and keeps the saved model.
  if (const TDevicesList* list = GetDevicesList()) left_model_id_ = list->GetCurrentModelId();
  Detach();
}

void TDeviceItem::ReleaseFromCollection() {
  LeaveList();
}

GUID TDeviceItem::ModelId() const {
  const TDevicesList* list = GetDevicesList();
  return list ? list->GetCurrentModelId() : left_model_id_;
}

std::string TDeviceItem::TranslateParamName(std::string_view name) const {
  return std::string(name);
}

int32_t TDeviceItem::ShowSettingsEx(int32_t) {
  return 0;
}

// Switches only on a change of state and reports through LastError, not by a return value. If
// OpenDevice fails with code 5, the device is closed again and LastError ends as 5; if it fails
// with code 0, LastError becomes kResultNoDevice.
void TDeviceItem::SetDeviceState(int32_t want) {
  SetDeviceError(0);
  if (GetDeviceState() == want) return;
  SetDeviceError(0);
  if (want == 1) {
    bool ok = OpenDevice();
    // CloseDevice is virtual and may set LastError itself, so the code from opening is put aside
    // and restored after it.
    int32_t code = LastError;
    if (!ok) (void)CloseDevice();
    SetDeviceError(code);
    if (!ok && LastError == 0) SetDeviceError(kResultNoDevice);
  } else if (CloseDevice()) {
    SetDeviceError(0);
  }
  // Switching off clears Opened even when CloseDevice fails; the failure then shows only in
  // LastError.
  Opened = LastError == 0 && want == 1;
}

bool TDeviceItem::DeviceTest(std::string& text) {
  text = "Метод не поддерживатся";
  return false;
}

int32_t TDeviceItem::CheckReady() {
  // Looks only at the flag and doesn't contact the device; a device class overrides this for a
  // real check.
  int32_t code = Opened ? 0 : kResultNoDevice;
  SetDeviceError(code);
  return code;
}

bool TDeviceItem::IsReady(int32_t& code) {
  code = CheckReady();
  // An override of CheckReady may return a code without recording it, so it is recorded here.
  SetDeviceError(code);
  return code == 0;
}

std::string TDeviceItem::GetParamText(std::string_view name) const {
  const TPropItem* item = Params.FindPropItem(name);
  return item ? EscapeNewlines(item->Value, false) : std::string();
}

void TDeviceItem::SetParamText(std::string_view name, std::string_view text) {
  // Params holds the text as converted with true, and GetParamText converts it back with false.
  // Code that reads an item's Value directly, as GetDeviceXmlDocument does, gets the stored form.
  Params.SetItemValue(name, EscapeNewlines(text, true));
}

bool TDeviceItem::GetBool(std::string_view name) const {
  // The short getters translate the name first; GetParamAsBoolean, GetParamAsInteger and
  // GetParamAsFloat take it as stored.
  return GetParamAsBoolean(TranslateParamName(name));
}

int32_t TDeviceItem::GetInt(std::string_view name) const {
  return GetParamAsInteger(TranslateParamName(name));
}

int64_t TDeviceItem::GetCurrency(std::string_view name) const {
  // 12.34 becomes 123400. An exact half goes to the even neighbour, and a value that can't be
  // rounded raises the conversion error.
  auto scaled = text::bankersRound(GetParamAsFloat(TranslateParamName(name)) * 10000.0);
  if (!scaled) raiseConversion(scaled.error());
  return *scaled;
}

double TDeviceItem::GetFloat(std::string_view name) const {
  return GetParamAsFloat(TranslateParamName(name));
}

std::string TDeviceItem::GetString(std::string_view name) const {
  return GetParamText(TranslateParamName(name));
}

void TDeviceItem::SetParamValue(std::string_view name, const VARIANT& value) {
  std::string n = TranslateParamName(name);
  const VARIANT& v = platform::automation::variantDeref(value);
  std::string out;
  VARTYPE vt = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
  // Booleans are stored as "1" or "0", which GetParamAsBoolean and GetParamAsInteger both read
  // back. Empty and Null store an empty text, which later reads as false or 0.
  if (vt == VT_BOOL) {
    VARIANT_BOOL b = (v.vt & VT_BYREF) ? *v.pboolVal : v.boolVal;
    out = b ? "1" : "0";
  } else if (vt != VT_EMPTY && vt != VT_NULL) {
    auto t = text::varToText(v);
    if (!t) raiseConversion(t.error());
    out = std::move(*t);
  }
  SetParamText(n, out);
}

std::string TDeviceItem::GetErrorText(int32_t code) const {
  if (const TDevicesList* list = GetDevicesList()) return list->GetErrorText(code);
  // A device outside a list still gets a text: code 5 gives "Ошибка. Код №5".
  return "Ошибка. Код №" + std::to_string(code);
}

TDevicesList* TDeviceItem::GetDevicesList() const {
  return dynamic_cast<TDevicesList*>(Collection());
}

void TDeviceItem::KeepAlive() {
  if (!Task) return;
  try {
    uint32_t now = platform::messages::tickCount();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000300
    // gives 1024, which is over the interval.
    if (now - LastKeepAlive > kKeepAliveInterval) {
      CallTaskKeepAlive(Task);
      // The clock is read again so that the interval counts from the end of the call. If the call
      // throws, this is skipped and the next KeepAlive tries again.
      LastKeepAlive = platform::messages::tickCount();
    }
  } catch (...) {
    // A failing keep-alive of the loader must not stop the running operation.
  }
}

bool TDeviceItem::IsCancelled() const {
  return Task && Task->Cancelled != 0;
}

int32_t TDeviceItem::TestSwitchOn(std::string& error_text) {
  // A success leaves the device on until TestSwitchOff or another switch-off.
  SetDeviceState(1);
  int32_t result = LastError;
  error_text = GetErrorText(LastError);
  return result;
}

void TDeviceItem::SetDefaults() {
  for (int32_t i = 0; i < Params.Count(); ++i) {
    TPropItem* item = Params.GetItem(i);
    // Written straight to the item, so an override of SetParamText doesn't see the reset.
    item->Value = item->Def().Default;
  }
}

int32_t TDeviceItem::CheckParams(const NameValueList*) {
  return 0;
}

std::string TDeviceItem::GetModuleDir() const {
  return ThisModuleDir();
}

Variant TDeviceItem::GetParamVariant(std::string_view name, bool as_default) const {
  const TPropItem* item = Params.FindPropItem(TranslateParamName(name));
  if (!item) return Variant();
  return as_default ? item->GetTypedDefault() : item->GetTypedValue();
}

bool TDeviceItem::GetParamAsBoolean(std::string_view name) const {
  // Any other text is false, including "2" and the empty text of an unknown parameter.
  std::string t = GetParamText(name);
  return text::equalsNoCase(t, "True") || t == "1";
}

int32_t TDeviceItem::GetParamAsInteger(std::string_view name) const {
  auto value = text::strToInt(numberOrZero(GetParamText(name)));
  if (!value) raiseConversion(value.error());
  return *value;
}

double TDeviceItem::GetParamAsFloat(std::string_view name) const {
  auto value = text::strToFloat(WithModuleSeparator(numberOrZero(GetParamText(name))));
  if (!value) raiseConversion(value.error());
  return *value;
}

void TDeviceItem::FillDeviceInfo() {
  if (const TDevicesList* list = GetDevicesList()) {
    Info.DeviceType = list->GetModelDeviceType();
    Info.ModelName = list->GetModelName();
  }
  Info.Reserved1.clear();
  // The module's file version a.b.c.d: the third number is not shown.
  const auto& version = ModuleVersionResource();
  Info.VersionMajor = version ? version->Major : 0;
  Info.VersionMinor = version ? version->Minor : 0;
  Info.VersionRelease = version ? version->Build : 0;
  Info.InstanceName.clear();
  Info.Reserved2 = 1;
  Info.Reserved3 = 0;
  Info.Description.clear();
  FillContactInfo(Info);
  FillInfo();
}

bool TDeviceItem::CheckPropertyValue(const TPropInfoStruct& record, const VARIANT& value) const {
  // Read-only rows pass whatever the value. The method never returns false: a refusal is the
  // raised error, also when the value can't be turned into text.
  if (record.ReadOnly != 0) return true;
  if (text::equalsNoCase(record.TypeName, "Число")) {
    auto t = text::varToText(value);
    if (!t || !text::strToFloat(*t)) ::plu::RaiseError(kErrorWrongPropertyType, {record.Caption});
  }
  return true;
}

} // namespace plu
