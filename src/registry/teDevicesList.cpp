// The device list: selection, unique names, the devices' life on the loader's behalf.
#include "src/registry/teDevicesList.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/text/case.h"
#include "platform/text/variant_convert.h"
#include "platform/xml/dom_object.h"
#include "plu/plugin.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvErrors.h"
#include "src/base/kvGlobal.h"
#include "src/base/kvHandles.h"
#include "src/base/kvModuleState.h"
#include "src/base/kvUtils.h"
#include "src/base/kvXmlTags.h"
#include "src/base/teCatalogue.h"
#include "src/registry/teSettingsXml.h"
#include "src/registry/teXmlSource.h"

namespace plu {
namespace {

namespace text = platform::text;

// Keeps the driver's configured devices and carries out a caller's requests to add, insert,
// update, find or delete one, mostly from an XML document. Such a document first goes to
// LoadModels, because the current model chosen there supplies the parameter definitions and the
// stem of generated names. Three indexes, listed_, name_counts_ and by_id_, mirror the names and
// Ids of the devices; DeviceChanged enters a device and unlist takes it out, and both must touch
// all three together. A device made on another thread than the list's counts as temporary and is
// dropped by ReleaseThreadDevices or by a later look-up.
constexpr int32_t kMaxNameNumber = 10000;

// One table serves all lists of the module; a function-local static is built on first use, so no
// list can meet it before it exists.
HandleTable<TDevicesList>& listHandles() {
  static HandleTable<TDevicesList> table;
  return table;
}

DeviceItemPtr interfaceOf(TDeviceItem* device) {
  return DeviceItemPtr(device ? static_cast<IDeviceItem*>(device) : nullptr);
}

} // namespace

std::span<const TPropInfoStruct> BaseListPropertyDefs() {
  static const TPropInfoStruct kDefs[] = {
      {"Использовать", "Usable", "Использовать", "Integer", 0, "1",
       "Признак того, что данное устройство может быть использовано (включено выключено и "
       "т.д.)\r\nДопустимые значения: 0 - не может быть использовано, 1 - может",
       nullptr},
      {"Неразделяемое", "", "Неразделяемое", "Integer", 0, "0",
       "Поведение оборудования при нескольких запушенных копий продукта на одной машине или в "
       "терминальной сессии\r\nЗначение: 0 – Оборудование создается только на главной "
       "сессии;\r\n1 – Каждый экземпляр точки доступа создает свое локальное оборудование",
       nullptr},
  };
  return kDefs;
}

TDevicesList::TDevicesList(DeviceFactory item_class) : item_class_(std::move(item_class)) {
  // The models come first: AddPropertyDefs below writes into the current model's parameters, and
  // the model list's constructor already provides and selects one.
  Models = std::make_unique<TModelPluList>(this);
  CreatorThreadId = CurrentThreadId();
  SetDataEventTarget(Variant::null());
  // A virtual call inside a constructor reaches this class's own version, so an override in a
  // derived list does not run here.
  AddPropertyDefs(BaseListPropertyDefs());
  Info.DeviceType = "Unknown";
  FillContactInfo(Info);
}

TDevicesList::~TDevicesList() {
  // The handle goes first, so that FindDevicesListByHandle cannot lead to a list that is being
  // taken apart.
  listHandles().Revoke(this);
  catalogue_.reset();
  SetDataEventTarget(Variant::null());
  EventSupport.reset();
  // Devices go before the models whose definitions they were made from.
  Clear();
  Models.reset();
}

TDeviceItem* TDevicesList::GetDevice(int32_t index) const {
  return static_cast<TDeviceItem*>(GetItem(index));
}

std::string TDevicesList::GetErrorText(int32_t code) const {
  return "Ошибка. Код №" + std::to_string(code);
}

void TDevicesList::AddPropertyDefs(std::span<const TPropInfoStruct> records) {
  for (const TPropInfoStruct& record : records)
    GetPropertyDefs().AddPropertyDef(record);
}

// Every refusal returns before SetCurrentDevice, which is what keeps the earlier choice. With
// three devices the numbers 1 to 3 are accepted, while 0 and 4 give kResultNoDevice.
int32_t TDevicesList::SelectDevice(const VARIANT& key) {
  int32_t number = 0;
  VARTYPE type = NormalizedVarType(key);
  if (type == VT_I4 || type == VT_I2 || type == VT_UI1) {
    auto n = text::varToInt32(key);
    if (!n || *n < 1 || *n > Count()) return kResultNoDevice;
    number = *n;
  } else if (type == VT_BSTR) {
    auto name = text::varToText(key);
    if (!name) return kResultNoDevice;
    // The loop ends once number is non-zero, so of several devices with one name the lowest in the
    // list is chosen; i + 1 turns the index into the 1-based number.
    for (int32_t i = 0; i < Count() && number == 0; ++i)
      if (text::equalsNoCase(GetDevice(i)->Name, *name)) number = i + 1;
    if (number == 0) return kResultNoDevice;
  } else {
    return kResultNoDevice;
  }
  SetCurrentDevice(number);
  GetDevice(number - 1)->SetDeviceError(0);
  return 0;
}

// CurrentNumber can outlive the device it was set for, so the range is checked on each read; 0
// means that nothing is selected.
TDeviceItem* TDevicesList::CurrentDevice() const {
  return CurrentNumber >= 1 && CurrentNumber <= Count() ? GetDevice(CurrentNumber - 1) : nullptr;
}

std::string TDevicesList::GetCurrentDeviceName() const {
  const TDeviceItem* device = CurrentDevice();
  return device ? device->Name : std::string();
}

void TDevicesList::SetCurrentDeviceName(std::string_view name) {
  if (TDeviceItem* device = CurrentDevice()) device->Name = name;
}

TDeviceItem* TDevicesList::FindDeviceById(const GUID& id) const {
  const auto found = by_id_.find(id);
  if (found == by_id_.end() || found->second.empty()) return nullptr;
  // Ids are unique but for documents that repeat one: then the first in the list.
  TDeviceItem* first = found->second.front().device;
  // The entries stand in the order of indexing, which can differ from the list's order after a
  // rename, so the positions are compared.
  for (const IdEntry& entry : found->second)
    if (entry.device->Index() < first->Index()) first = entry.device;
  return first;
}

size_t TDevicesList::GuidHash::operator()(const GUID& id) const {
  uint64_t halves[2];
  static_assert(sizeof halves == sizeof id);
  std::memcpy(halves, &id, sizeof id);
  // The multiplication makes the two halves count differently. With a plain exclusive or, each Id
  // whose halves are equal would hash to 0.
  return std::hash<uint64_t>{}(halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull));
}

// Serves the first indexing of a device as well as later changes. The key is the TCollectionItem
// pointer because Notify has only that when an item leaves.
void TDevicesList::DeviceChanged(TDeviceItem& device, bool renamed) {
  const TCollectionItem* item = &device;
  const auto found = listed_.find(item);
  // Folding is the costly part: a new Id alone keeps the folded name.
  if (found != listed_.end() && !renamed) {
    ListedDevice& listed = found->second;
    if (listed.id == device.Id.get()) return;
    // The entry under the old Id must go before listed.id is overwritten, since removeId finds the
    // bucket by that old value.
    removeId(item, listed.id);
    listed.id = device.Id.get();
    by_id_[listed.id].push_back({item, &device});
    return;
  }
  // Does nothing for a device not yet indexed. For a renamed one it lowers the old name's count,
  // so that the old name can be given out again.
  unlist(item);
  ListedDevice listed{text::foldCase(device.Name.str()), device.Id.get()};
  ++name_counts_[listed.folded_name];
  // The name and Id are used here before the record is moved into listed_ below.
  by_id_[listed.id].push_back({item, &device});
  listed_.emplace(item, std::move(listed));
}

void TDevicesList::removeId(const TCollectionItem* item, const GUID& id) {
  if (auto ids = by_id_.find(id); ids != by_id_.end()) {
    // Matches the item and not just the Id, so other devices that share the Id stay findable.
    std::erase_if(ids->second, [item](const IdEntry& e) { return e.item == item; });
    if (ids->second.empty()) by_id_.erase(ids);
  }
}

void TDevicesList::unlist(const TCollectionItem* item) {
  const auto found = listed_.find(item);
  if (found == listed_.end()) return;
  // Works from the recorded name and Id, because the device's own fields may already hold new
  // values or be gone. The reference points into listed_, so that entry is erased last.
  const ListedDevice& listed = found->second;
  if (auto count = name_counts_.find(listed.folded_name); count != name_counts_.end()) {
    // When the last device of a name leaves, a number below a remembered start may be free, so the
    // starts are forgotten. With X1 to X3 taken the start is 4; after X2 leaves, the next search
    // begins at 1 and finds 2. If another device still bears the name, nothing became free.
    if (--count->second <= 0) {
      name_counts_.erase(count);
      free_from_.clear();
    }
  }
  removeId(item, listed.id);
  listed_.erase(found);
}

void TDevicesList::Notify(TCollectionItem* item, CollectionNotification action) {
  // An item is added before its device is made, and is indexed once it has a name or an Id.
  if (action == CollectionNotification::cnExtracting) unlist(item);
  TRootCollection::Notify(item, action);
}

// Walks the list and returns the first match; name_counts_ cannot help, as it holds counts and no
// devices.
TDeviceItem* TDevicesList::FindDeviceByName(std::string_view name) const {
  const std::string key = text::asciiUpper(name);
  for (int32_t i = 0; i < Count(); ++i)
    if (text::asciiUpper(GetDevice(i)->Name) == key) return GetDevice(i);
  return nullptr;
}

// A device being renamed passes its present name as exclude and may keep it: with X1 and X2 taken,
// excluding X2 gives X2, while an empty exclude gives X3.
std::optional<std::string> TDevicesList::MakeUniqueName(std::string_view exclude) const {
  const std::string folded_exclude = text::foldCase(exclude);
  const std::string stem = GetModelDisplayName();
  // Digits fold to themselves, so the folded candidate is the folded stem and the number.
  const std::string folded_stem = text::foldCase(stem);
  // The names equal to Exclude do not count, so only a search without one may skip ahead.
  int32_t from_one = 1;
  int32_t& free_from =
      exclude.empty() ? free_from_.try_emplace(folded_stem, 1).first->second : from_one;
  for (int32_t n = std::max(free_from, 1); n <= kMaxNameNumber; ++n) {
    const std::string folded = folded_stem + std::to_string(n);
    if (folded != folded_exclude && name_counts_.contains(folded)) continue;
    // Stores n itself and not n + 1, because the name is only proposed: until a device takes it,
    // the next search must offer the same number.
    free_from = n;
    return stem + std::to_string(n);
  }
  // Makes later searches for this stem fail at once, without 10000 look-ups, until unlist clears
  // the starts.
  free_from = kMaxNameNumber + 1;
  return std::nullopt;
}

void TDevicesList::SwitchOffAll() {
  for (int32_t i = 0; i < Count(); ++i)
    GetDevice(i)->SetDeviceState(0);
}

void TDevicesList::ClearDevices() {
  Clear();
  ListEmptied();
}

// Called on the list's own thread it removes nothing, since the two conditions below then
// contradict each other.
void TDevicesList::ReleaseThreadDevices() {
  const uint32_t caller = CurrentThreadId();
  int32_t i = 0;
  // The index advances only past a device that stays. After a removal the next device has moved
  // into position i and must be looked at too.
  while (i < Count()) {
    TDeviceItem* device = GetDevice(i);
    if (device->CreatorThreadId != CreatorThreadId && device->CreatorThreadId == caller) {
      int32_t ignored = 0;
      (void)device->Remove(&ignored);
    } else {
      ++i;
    }
  }
  if (Count() == 0) ListEmptied();
}

// The factory has already put the device in the list, so a failed Initialize must take it out
// again, or a half-made device would remain.
TDeviceItem* TDevicesList::NewDevice() {
  TDeviceItem* device = item_class_(*this);
  try {
    device->Initialize();
  } catch (...) {
    device->LeaveList();
    throw;
  }
  return device;
}

TDeviceItem* TDevicesList::loadDevice(TDeviceItem* existing, const VARIANT& xml, bool at_front) {
  TDeviceItem* device = existing ? existing : NewDevice();
  try {
    // A new device is the last one; put first, it moves every other one up by one.
    if (!existing && at_front && GetDevice(Count() - 1) == device) Move(Count() - 1, 0);
    (void)device->LoadDeviceXml(xml);
    (void)device->CheckParams(nullptr);
  } catch (...) {
    if (!existing) device->LeaveList();
    throw;
  }
  return device;
}

int32_t TDevicesList::AddDevice(Variant& xml, bool show_dialog) {
  LoadModels(xml);
  TDeviceItem* device = loadDevice(nullptr, xml, false);
  // Held while the dialog runs and the answer is made, so a removal cannot end it under us.
  DeviceItemPtr hold = interfaceOf(device);
  // ShowDeviceSettings gives -1 when the Id is not found, which counts as a refusal like any other
  // non-zero answer.
  int32_t result = show_dialog ? ShowDeviceSettings(device->Id) : 0;
  if (result != 0) {
    int32_t ignored = 0;
    (void)device->Remove(&ignored);
    return result;
  }
  const HostKind host_kind = GetHostKind();
  if (host_kind == HostKind::EditionA || host_kind == HostKind::EditionB ||
      host_kind == HostKind::EditionC) {
    // The device was appended, so the count is its 1-based number.
    xml = Variant::fromI4(Count());
  } else if (XmlTextOf(xml)) {
    // The answer takes the form of the request: text for text, an object for an object. The
    // incoming xml therefore has to stay untouched until this choice is made.
    auto doc = platform::xml::documentFromVariant(device->GetDeviceXmlDocument());
    xml = Variant::fromText(doc ? doc->xml() : std::string());
  } else {
    xml = device->GetDeviceXmlDocument();
  }
  return 0;
}

int32_t TDevicesList::ShowDeviceSettings(const GUID& id) {
  TDeviceItem* device = FindDeviceById(id);
  return device ? device->ShowSettings() : -1;
}

// The model index is not used; the model comes from the document through LoadModels.
DeviceItemPtr TDevicesList::InsertDevice(const VARIANT& xml, int32_t) {
  LoadModels(xml);
  LoadColors(xml);
  return interfaceOf(loadDevice(nullptr, xml, true));
}

TDeviceItem* TDevicesList::findOwnDevice(const VARIANT& xml) {
  XmlNode root;
  if (auto text = XmlTextOf(xml))
    root = ParseXmlText(*text, true).node();
  else
    root = XmlNodeOf(xml);
  if (!root) return nullptr;
  XmlNode element = SelectTagNode(root, tnAllDevices, "");
  TDeviceItem* device = FindDeviceById(StrToGlobalId(GetTagAttribute(element, taCode, "")));
  // A device left by another thread is destroyed here, so UpdateDevice then builds a new one on
  // the calling thread and FindDevice reports none.
  if (device && device->CreatorThreadId != CreatorThreadId) {
    device->LeaveList();
    return nullptr;
  }
  return device;
}

DeviceItemPtr TDevicesList::UpdateDevice(const VARIANT& xml, int32_t) {
  LoadModels(xml);
  LoadColors(xml);
  // A text is looked up by its Id as well, so an update never makes a second device of one Id.
  TDeviceItem* device = findOwnDevice(xml);
  return interfaceOf(loadDevice(device, xml, false));
}

DeviceItemPtr TDevicesList::FindDevice(const VARIANT& xml, int32_t) {
  LoadModels(xml);
  LoadColors(xml);
  // Only XML objects are looked up here; for text the answer is null, though its models and
  // colours have been loaded by then.
  if (XmlTextOf(xml)) return {};
  return interfaceOf(findOwnDevice(xml));
}

int32_t TDevicesList::DeleteDeviceById(const GUID& id) {
  TDeviceItem* device = FindDeviceById(id);
  if (!device) return -1;
  int32_t ignored = 0;
  (void)device->Remove(&ignored);
  return 0;
}

void TDevicesList::SetCatalogue(const VARIANT& xml) {
  catalogue_.reset();
  catalogue_ = CreateModelList(xml, "", "", ThisModuleBaseName(), "", "", "0");
}

void TDevicesList::FreeCatalogue() {
  catalogue_.reset();
}

void TDevicesList::SetPropertyDefault(std::string_view name, const VARIANT& value, bool read_only) {
  TPropItem* item = GetPropertyDefs().FindPropItem(name);
  if (!item) return;
  // The conversion comes before EditDef, so a value that has no text form leaves the definition as
  // it was. An unknown name is ignored.
  auto t = text::varToText(value);
  if (!t) throw Exception(t.error().message);
  PropDef& def = item->EditDef();
  def.Default = *t;
  def.ReadOnly = read_only ? 1 : 0;
  // The current value follows the default, replacing what was set before.
  item->Value = def.Default;
}

HRESULT TDevicesList::GetPluInfo(IPluInfo** info) const {
  if (!info) return E_POINTER;
  *info = nullptr;
  // A missing control raises an exception, while a null info is answered with E_POINTER, so
  // callers must expect both.
  IPluginControl* control = RegisteredPluginControl();
  if (!control) RaiseErrorText("Обработчик GetDllObject не назначен");
  return control->GetPluInfo(info);
}

uint32_t TDevicesList::GetListHandle() const {
  return listHandles().Issue(this);
}

TDevicesList* FindDevicesListByHandle(uint32_t handle) {
  return listHandles().Find(handle);
}

ThreadDevicesGuard::~ThreadDevicesGuard() {
  try {
    list_.ReleaseThreadDevices();
  } catch (...) {
    // Releasing never fails by itself; a device class's failure must not escape a destructor.
  }
}

} // namespace plu
