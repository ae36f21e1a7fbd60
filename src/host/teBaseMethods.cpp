// The framework methods and their handlers.
#include "src/host/teBaseMethods.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>

#include "platform/automation/bstr.h"
#include "platform/automation/unknown.h"
#include "platform/automation/variant.h"
#include "platform/text/variant_convert.h"
#include "platform/xml/dom_object.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvErrors.h"
#include "src/base/kvSafeArray.h"
#include "src/base/kvTypes.h"
#include "src/base/kvUtils.h"
#include "src/host/teBaseDllObj.h"
#include "src/host/teBaseProperties.h"
#include "src/host/teHandlerArgs.h"
#include "src/registry/teParamsTable.h"
#include "src/registry/teSettingsXml.h"

namespace plu {
namespace {

namespace pa = platform::automation;
using pa::Variant;

// Answers host calls to the framework methods, which BaseMethodTable ties to their names and
// argument counts. A handler typically reads its arguments from the host's array, checks their
// types, finds the driver object's device list or device through the call context, and puts a code
// into the result. Output values are copied back into the same array once the work has succeeded,
// so a failing call leaves the host's arguments alone. Failed conversions and interface calls
// leave a handler as exceptions, which the calling code must handle.
TDevicesList& listOf(const TCallContext& context) {
  return *TBaseDllObj::GetBaseDll(context).DevicesList;
}

// On success the result is text, but for an argument of the wrong type it is the number
// kResultWrongType, so a caller can tell the two apart by type.
void ResultDescriptionHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  Variant code_arg = HandlerArgument(arguments, 0);
  if (!VarTypeIn(code_arg, {VT_I2, VT_I4, VT_R8, VT_R4}))
    return AssignVariant(result, kResultWrongType);
  const int32_t code = Unwrap(platform::text::varToInt32(code_arg));
  TBaseDllObj& dll = TBaseDllObj::GetBaseDll(context);
  TDeviceItem* device = dll.GetCurrentDevice(context);
  // The current device words the error itself; with no device the list's own text is used, so a
  // description can be had before any device is chosen.
  AssignVariant(result, Variant::fromText(device ? device->GetErrorText(code)
                                                 : dll.DevicesList->GetErrorText(code)));
}

void SettingDevicesHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  Variant xml = HandlerArgument(arguments, 0);
  // The settings may come as XML text or as a document object; the list is not touched for
  // anything else.
  if (!VarTypeIn(xml, {VT_BSTR, VT_DISPATCH})) return AssignVariant(result, kResultWrongType);
  TDevicesList& list = listOf(context);
  // Must be a named local: a temporary would be destroyed before LoadSettingsXml runs. Its
  // destructor runs when the handler is left, by return or by exception.
  ThreadDevicesGuard release_thread_devices(list);
  AssignVariant(result, list.LoadSettingsXml(xml));
}

void DeleteDeviceHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  // Set in advance, so that each early return below reports kResultNoDevice, a wrong argument type
  // included.
  AssignVariant(result, kResultNoDevice);
  Variant number_arg = HandlerArgument(arguments, 0);
  if (!VarTypeIn(number_arg, {VT_I4})) return;
  const int32_t number = Unwrap(platform::text::varToInt32(number_arg));
  TDevicesList& list = listOf(context);
  // The host counts devices from 1: with 2 devices, 1 and 2 are accepted and become positions 0
  // and 1, while 0 and 3 are refused.
  if (number < 1 || number > list.Count()) return;
  int32_t ignored = 0;
  (void)list.GetDevice(number - 1)->Remove(&ignored);
  AssignVariant(result, 0);
}

// Shared by AddDevice and AddDeviceEx, which differ just in show_dialog. The argument's type is
// not checked here, so AddDevice of the list receives whatever the host sent.
void addDevice(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result,
               bool show_dialog) {
  Variant xml = HandlerArgument(arguments, 0);
  TDevicesList& list = listOf(context);
  ThreadDevicesGuard release_thread_devices(list);
  const int32_t code = list.AddDevice(xml, show_dialog);
  AssignVariant(result, code);
  // AddDevice works on the local variant, so the host sees the resulting value only through this
  // copy.
  if (code == 0) PutHandlerArgument(arguments, 0, xml);
}

void AddDeviceHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  addDevice(context, arguments, result, false);
}

void AddDeviceExHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  addDevice(context, arguments, result, true);
}

void SettingsDeviceExHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  Variant key = HandlerArgument(arguments, 0);
  Variant xml = HandlerArgument(arguments, 1);
  TDevicesList& list = listOf(context);
  ThreadDevicesGuard release_thread_devices(list);
  LoadColors(xml);
  list.LoadModels(xml);
  int32_t code = list.LoadSettingsXml(xml);
  const std::string key_text = Unwrap(platform::text::varToText(key));
  const GlobalId id = StrToGlobalId(key_text);
  code = list.ShowDeviceSettings(id);
  // Looked up after the settings were shown. When no device has the id, xml keeps the value the
  // host passed in.
  if (TDeviceItem* device = list.FindDeviceById(id)) {
    // The answer takes the form of the question: a document object if one was passed in, otherwise
    // XML text.
    if (xml.vt == VT_DISPATCH) {
      xml = device->GetDeviceXmlDocument();
    } else {
      Variant document;
      (void)list.GetSettingsXml(Variant::fromText(key_text), document);
      // GetSettingsXml yields a variant, which is turned into a document here and then into text;
      // if no document can be had from it, the text is empty.
      auto doc = platform::xml::documentFromVariant(document);
      xml = Variant::fromText(doc ? doc->xml() : std::string());
    }
  }
  AssignVariant(result, code);
  // A nonzero code leaves both host arguments as they were.
  if (code != 0) return;
  PutHandlerArgument(arguments, 0, key);
  PutHandlerArgument(arguments, 1, xml);
}

// Reports success without reading its arguments. SaveSettings, LoadSettings and ShowPropertyPage
// all lead here, so hosts that call them get 0.
void NothingHandler(const TCallContext&, SAFEARRAY*, VARIANT& result) {
  AssignVariant(result, 0);
}

void GetPlgInfoHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  AssignVariant(result, 0);
  TDevicesList& list = listOf(context);
  // Argument 7 serves both ways: it brings the catalogue in and carries the GetParamsXml text out.
  // It must therefore be read before the outputs are written.
  Variant catalogue = HandlerArgument(arguments, 7);
  if (VarTypeIn(catalogue, {VT_BSTR, VT_DISPATCH})) list.SetCatalogue(catalogue);

  pa::ComPtr<IPluInfo> info;
  CheckCall(list.GetPluInfo(info.put()));
  pa::ComPtr<IModelPlu> model;
  CheckCall(info->GetModel(0, model.put()));
  // CheckCall looks at the returned code alone; a call that succeeds and still gives no model is
  // caught here, before the pointer is used.
  if (!model) throw Exception("Interface not supported");

  GUID id{};
  CheckCall(model->GetModelId(&id));
  auto text_of = [&model](HRESULT (IModelPlu::*get)(BSTR*)) {
    BSTR text = nullptr;
    const HRESULT hr = (model.get()->*get)(&text);
    Variant value = Variant::fromText16(pa::bstrView(text));
    // The string is copied and freed before the code is checked, so an exception from CheckCall
    // does not leak it.
    pa::bstrFree(text);
    CheckCall(hr);
    return value;
  };
  auto number_of = [&model](HRESULT (IModelPlu::*get)(int32_t*)) {
    int32_t number = 0;
    CheckCall((model.get()->*get)(&number));
    return Variant::fromI4(number);
  };
  // An element's place is its argument number: the id goes to 0, the list handle to 11. The array
  // is complete before the first write, so an exception in any getter leaves the host's arguments
  // unchanged.
  const std::array<Variant, 12> outputs{
      Variant::fromText(GlobalIdToStr(id)),
      text_of(&IModelPlu::GetModelName),
      number_of(&IModelPlu::GetNumber1),
      number_of(&IModelPlu::GetNumber2),
      number_of(&IModelPlu::GetNumber3),
      number_of(&IModelPlu::GetNumber4),
      number_of(&IModelPlu::GetUseZQ),
      text_of(&IModelPlu::GetParamsXml),
      text_of(&IModelPlu::GetIdentif),
      text_of(&IModelPlu::GetClassIdentif),
      text_of(&IModelPlu::GetDeviceType),
      Variant::fromI4(static_cast<int32_t>(list.GetListHandle())),
  };
  for (int32_t i = 0; i < static_cast<int32_t>(outputs.size()); ++i)
    PutHandlerArgument(arguments, i, outputs[static_cast<size_t>(i)]);
}

void GetSettingsXMLHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  Variant key = HandlerArgument(arguments, 0);
  if (!VarTypeIn(key, {VT_I4, VT_BSTR})) return AssignVariant(result, kResultWrongType);
  Variant document;
  const int32_t code = listOf(context).GetSettingsXml(key, document);
  AssignVariant(result, code);
  if (code != 0) return;
  // The key is passed to GetSettingsXml as a variable, and its value after the call goes back
  // along with the document.
  PutHandlerArgument(arguments, 0, key);
  PutHandlerArgument(arguments, 1, document);
}

// Switches the device through the handler of the device-is-on property, so that the method and an
// assignment to the property take the same path.
void switchDevice(const TCallContext& context, VARIANT& result, int32_t state) {
  TDeviceItem* device = TBaseDllObj::GetBaseDll(context).GetCurrentDevice(context);
  if (!device) return AssignVariant(result, kResultNoDevice);
  Variant value = Variant::fromI4(state);
  (void)DeviceIsOnHandler(context, true, value, kDeviceIsOnPropertyName);
  // The handler's return value is dropped; the outcome is taken from the device's LastError.
  const int32_t code = device->LastError;
  AssignVariant(result, code);
  // The code is already in the result when this throws. A missing device, by contrast, is reported
  // by code alone.
  if (code != 0) throw EHardwareEquipmentException(code, device->GetErrorText(code));
}

void SwitchOnHandler(const TCallContext& context, SAFEARRAY*, VARIANT& result) {
  switchDevice(context, result, 1);
}

void SwitchOffHandler(const TCallContext& context, SAFEARRAY*, VARIANT& result) {
  switchDevice(context, result, 0);
}

void GetPropsHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  TBaseDllObj* dll = nullptr;
  TDeviceItem* device = nullptr;
  int32_t code = TBaseDllObj::GetDllAndDevice(context, dll, device);
  Variant table;
  // Runs only with a device found, since the pointer is null otherwise; kResultNoDevice then goes
  // straight to the result.
  if (code == 0) code = GetParametersTable(*device, table);
  AssignVariant(result, code);
  if (code == 0) PutHandlerArgument(arguments, 0, table);
}

void SetPropsHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  TBaseDllObj* dll = nullptr;
  TDeviceItem* device = nullptr;
  int32_t code = TBaseDllObj::GetDllAndDevice(context, dll, device);
  // As in GetPropsHandler, the device is dereferenced only after a zero code, and the table
  // argument is not read without one.
  if (code == 0) code = SetParametersTable(*device, HandlerArgument(arguments, 0));
  AssignVariant(result, code);
}

// A bound of a new table; a value that is no number counts as 0, one beyond 32 bits fails.
int32_t boundOf(const VARIANT& value) {
  // The type is tested before any conversion, so a string such as "5" gives 0 and is not parsed.
  if (!VarTypeIn(value, {VT_I2, VT_I4, VT_R4, VT_R8, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8,
                         VT_INT, VT_UINT}))
    return 0;
  auto bound = platform::text::varToInt32(value);
  // RaiseErrorText must not return, because the next line reads the value. An I8 of 5000000000
  // passes the type test and ends here.
  if (!bound) RaiseErrorText(bound.error().message);
  return *bound;
}

void CreateComSafeArrayHandler(const TCallContext&, SAFEARRAY* arguments, VARIANT& result) {
  // Both bounds are converted before the table is created, so a bad number fails without one.
  const int32_t rows = boundOf(HandlerArgument(arguments, 0));
  const int32_t cols = boundOf(HandlerArgument(arguments, 1));
  pa::ComPtr<ISafeArray> table = CreateSafeArray();
  if (!table) throw Exception("Out of memory");
  // The table refuses a size whose cell count overflows or passes its limit.
  CheckCall(table->SetBounds(rows, cols));
  AssignVariant(result, Variant::fromDispatch(table.get()));
}

// Keeps the host waiting: SoundBeep sleeps for the whole duration before the result is set.
void BeepHandler(const TCallContext&, SAFEARRAY* arguments, VARIANT& result) {
  Variant frequency = HandlerArgument(arguments, 0);
  Variant duration = HandlerArgument(arguments, 1);
  if (!VarTypeIn(frequency, {VT_I2, VT_I4}) || !VarTypeIn(duration, {VT_I2, VT_I4}))
    return AssignVariant(result, kResultWrongType);
  SoundBeep(Unwrap(platform::text::varToInt32(frequency)),
            Unwrap(platform::text::varToInt32(duration)));
  AssignVariant(result, 0);
}

} // namespace

// Built on the first call and kept for the life of the process, so the span stays valid and its
// address constant, which a name cache comparing addresses relies on. A record's position is part
// of its member index: GetPlgInfo stands at position 7, and a record inserted before it would
// shift it to 8. Either language may come first in a name, as look-up tries both halves.
std::span<const TMethodInfoStruct> BaseMethodTable() {
  static const std::array<TMethodInfoStruct, kBaseMethodCount> table{{
      {"ResultDescription,ОписаниеОшибки", 1, ResultDescriptionHandler, 1},
      {"НастроитьУстройства,SettingDevices", 1, SettingDevicesHandler, 1},
      {"УдалитьУстройство,DeleteDevice", 1, DeleteDeviceHandler, 1},
      {"ДобавитьУстройствоРасш,AddDeviceEx", 1, AddDeviceExHandler, 1},
      {"ДобавитьУстройство,AddDevice", 1, AddDeviceHandler, 1},
      {"ИзменитьУстройствоРасш,SettingsDeviceEx", 2, SettingsDeviceExHandler, 1},
      {"СохранитьНастройки,SaveSettings", 0, NothingHandler, 1},
      {"ИнформацияОПлагине,GetPlgInfo", 13, GetPlgInfoHandler, 1},
      {"ПолучитьНастройкиXML,GetSettingsXML", 2, GetSettingsXMLHandler, 1},
      {"Включить,SwitchOn", 1, SwitchOnHandler, 1},
      {"Выключить,SwitchOff", 1, SwitchOffHandler, 1},
      {"ПолучитьСвойства,GetProps", 1, GetPropsHandler, 1},
      {"УстановитьСвойства,SetProps", 1, SetPropsHandler, 1},
      {"СоздатьПараметры,CreateComSafeArray", 2, CreateComSafeArrayHandler, 1},
      {"Гудок,Beep", 2, BeepHandler, 1},
      {"ЗагрузитьНастройки,LoadSettings", 0, NothingHandler, 1},
      {"ОтобразитьСтраницуСвойств,ShowPropertyPage", 1, NothingHandler, 1},
  }};
  return table;
}

// Not in the table above, but visible outside this unit so that another table can point to it. The
// argument goes to SelectDevice unchecked.
void ChoiceDeviceHandler(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  AssignVariant(result, listOf(context).SelectDevice(HandlerArgument(arguments, 0)));
}

void SoundBeep(int32_t frequency, int32_t duration_ms) {
  // A negative duration counts as 0.
  const auto duration = std::chrono::milliseconds(std::max(duration_ms, 0));
  // Without a console, or for a pitch the speaker cannot make, the call only takes its time.
  int fd = frequency > 0 ? ::open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
  // KIOCSOUND takes a divisor and not a pitch: 1000 gives 1193180 / 1000 = 1193. A frequency of 0
  // or less leaves fd at -1, and the short-circuit then skips the division.
  if (fd >= 0 && ::ioctl(fd, KIOCSOUND, static_cast<unsigned long>(1193180 / frequency)) != 0) {
    ::close(fd);
    // Marks the speaker as unused, so the block after the sleep does not touch a closed
    // descriptor.
    fd = -1;
  }
  // KIOCSOUND returns at once and the tone goes on by itself; this sleep sets its length, and the
  // 0 sent afterwards ends it.
  std::this_thread::sleep_for(duration);
  if (fd >= 0) {
    (void)::ioctl(fd, KIOCSOUND, 0UL);
    ::close(fd);
  }
}

} // namespace plu
