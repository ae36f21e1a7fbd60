// Supported models, their IModelPlu face, and the description record's formatters.
#include "src/registry/teModelPlu.h"

#include "platform/automation/bstr.h"
#include "platform/text/convert.h"
#include "platform/xml/dom_object.h"
#include "src/base/kvErrors.h"
#include "src/base/kvGlobal.h"
#include "src/base/kvTypes.h"
#include "src/base/kvUtils.h"
#include "src/base/kvXmlTags.h"
#include "src/registry/teDevicesList.h"
#include "src/registry/teXmlSource.h"

namespace plu {
namespace {

namespace automation = platform::automation;

// Keeps the driver's supported models, answers interface calls about them and writes their
// parameter definitions as XML. Slot 0 is the base model: it exists from construction, is filled
// by RegisterBaseModel, and lends its numbers, class and device type to models that RegisterModel
// adds, so it has to be registered first. Registering a model also makes it current, and
// LoadModelsXml relies on that to reach the parameters it fills. Calls about devices go through
// devicesList to the list that owns the models. The small output helpers throw on a null pointer,
// and their callers run them inside SafeCall.
void putText(BSTR* out, std::string_view utf8) {
  if (!out) throw Exception("Invalid pointer");
  *out = automation::bstrFromUtf8(utf8);
}

// T is deduced from both arguments, so the value must have exactly the type that the output points
// to.
template <class T> void putValue(T* out, T value) {
  if (!out) throw Exception("Invalid pointer");
  *out = value;
}

// Run before the real work, so that a later exception leaves the caller with null and not with an
// old pointer.
template <class T> void clearOut(T** out) {
  if (!out) throw Exception("Invalid pointer");
  *out = nullptr;
}

// The six attributes of one parameter definition, in the order documents carry them.
constexpr int32_t kDefinitionAttrs[] = {taIdentifier, taName,    taType,
                                        taReadOnly,   taDefault, taDescription};

// flag_as_boolean sets only how the read-only mark is stored: as a Boolean variant for the
// document object, or as "1" and "0" for the text form.
void appendDefinitions(XmlDocument& doc, XmlNode& parent, const TPropList& params,
                       bool flag_as_boolean) {
  for (int32_t i = 0; i < params.Count(); ++i) {
    const TPropItem& item = *params.GetItem(i);
    const PropDef& p = item.Def();
    XmlNode element = CreateTagElement(doc, tnParameter);
    // The values pair with kDefinitionAttrs by position, so a change of order or number in one
    // must be made in the other. Line breaks in the description are escaped because an XML parser
    // reads a raw one inside an attribute as a blank.
    const Variant values[] = {Variant::fromText(p.Name),
                              Variant::fromText(p.Caption),
                              Variant::fromText(item.GetTypeText()),
                              flag_as_boolean ? Variant::fromBool(p.ReadOnly != 0)
                                              : Variant::fromText(p.ReadOnly ? "1" : "0"),
                              Variant::fromText(p.Default),
                              Variant::fromText(EscapeNewlines(p.Description, true))};
    SetTagAttributes(element, kDefinitionAttrs, values);
    (void)XmlCheck(parent.appendChild(element));
  }
}

} // namespace

// Each field has its own line, with a tab after the label and a line break even after the last. An
// empty field still leaves its label.
std::string FormatContactInfo(const TDeviceInfoStruct& info) {
  return "E-mail:\t" + info.EMail + "\r\nWeb:\t" + info.Web + "\r\nТел.:\t" + info.Phone +
         "\r\nАдрес:\t" + info.Address + "\r\n";
}

// The parts are joined without padding: 1, 2 and 3 give "1.2.3", and 1, 10 and 0 give "1.10.0".
std::string FormatVersion(const TDeviceInfoStruct& info) {
  return std::to_string(info.VersionMajor) + "." + std::to_string(info.VersionMinor) + "." +
         std::to_string(info.VersionRelease);
}

// Writes only the maker's five fields. RegisterBaseModel does not copy these from its record, so
// the values set when the list is built survive a registration.
void FillContactInfo(TDeviceInfoStruct& info) {
  info.Developer = kMakerDeveloper;
  info.EMail = kMakerEMail;
  info.Web = kMakerWeb;
  info.Phone = kMakerPhone;
  info.Address = kMakerAddress;
}

TModelPluItem::TModelPluItem(TModelPluList* list) : TCollectionItemInterface(list) {}

void* TModelPluItem::GetInterface(const IID& iid) {
  // Both interface ids get the same IModelPlu pointer; other ids are left to the base class.
  if (iid == IID_IModelPlu || iid == IID_IModelPlu2) return static_cast<IModelPlu*>(this);
  return TCollectionItemInterface::GetInterface(iid);
}

// The cast gives null when the item is in no collection, which devicesList checks for.
TModelPluList* TModelPluItem::ModelList() const {
  return dynamic_cast<TModelPluList*>(Collection());
}

// A client may still hold the interface of a model that has left its list, so the whole way to the
// device list is checked at each call, and a broken link is reported as an exception.
TDevicesList& TModelPluItem::devicesList() const {
  TModelPluList* list = ModelList();
  if (!list || !list->Owner()) RaiseErrorText("Модель удалена из списка моделей");
  return *list->Owner();
}

HRESULT TModelPluItem::GetModelId(GUID* id) {
  return SafeCall([&] { putValue(id, ModelId); });
}
HRESULT TModelPluItem::GetIdentif(BSTR* text) {
  return SafeCall([&] { putText(text, Identif); });
}
HRESULT TModelPluItem::GetModelName(BSTR* text) {
  return SafeCall([&] { putText(text, ModelName); });
}
HRESULT TModelPluItem::GetClassIdentif(BSTR* text) {
  return SafeCall([&] { putText(text, ClassIdentif); });
}
HRESULT TModelPluItem::GetDeviceType(BSTR* text) {
  return SafeCall([&] { putText(text, DeviceType); });
}
HRESULT TModelPluItem::GetNumber1(int32_t* value) {
  return SafeCall([&] { putValue(value, Number1); });
}
HRESULT TModelPluItem::GetNumber2(int32_t* value) {
  return SafeCall([&] { putValue(value, Number2); });
}
HRESULT TModelPluItem::GetNumber3(int32_t* value) {
  return SafeCall([&] { putValue(value, Number3); });
}
HRESULT TModelPluItem::GetNumber4(int32_t* value) {
  return SafeCall([&] { putValue(value, Number4); });
}
HRESULT TModelPluItem::GetUseZQ(int32_t* value) {
  return SafeCall([&] { putValue(value, UseZQ); });
}
HRESULT TModelPluItem::GetParamsXml(BSTR* xml) {
  return SafeCall([&] {
    // putText assigns only after ParamsXmlText has succeeded, so on failure the caller sees the
    // null set here.
    clearOut(xml);
    putText(xml, ParamsXmlText());
  });
}
HRESULT TModelPluItem::GetReservedValue(int32_t* value) {
  return SafeCall([&] { putValue(value, -1); });
}
HRESULT TModelPluItem::GetReservedObject(int32_t, IUnknown** object) {
  // Succeeds with a null object, so a caller must test the pointer as well as the result.
  return SafeCall([&] { clearOut(object); });
}
HRESULT TModelPluItem::ReservedCall1() {
  return S_OK;
}
HRESULT TModelPluItem::ReservedCall2() {
  return S_OK;
}

HRESULT TModelPluItem::GetPluInfo(IPluInfo** info) {
  return SafeCall([&] {
    clearOut(info);
    HRESULT hr = devicesList().GetPluInfo(info);
    // A failure code from the list is replaced by this one message, so the caller does not learn
    // the original code.
    if (Failed(hr)) throw Exception("Interface not supported");
  });
}

HRESULT TModelPluItem::GetParamsDocument(VARIANT* document) {
  return SafeCall([&] {
    if (!document) throw Exception("Invalid pointer");
    // Releases what the caller's VARIANT holds, so it must be initialised on entry. If building
    // the document throws, it is left empty.
    automation::variantClear(*document);
    *document = ParamsDocument().detach();
  });
}

HRESULT TModelPluItem::UpdateDevice(const VARIANT& xml, IDeviceItem** device) {
  return SafeCall([&] {
    // The output is null unless the list returns a device; detach then passes the reference to the
    // caller, who has to release it.
    clearOut(device);
    *device = devicesList().UpdateDevice(xml, Index()).detach();
  });
}

HRESULT TModelPluItem::DeleteDeviceById(GUID id, int32_t* result) {
  return SafeCall([&] { putValue(result, devicesList().DeleteDeviceById(id)); });
}

// Only stores the settings as text in the list; nothing is applied to devices here. Input that is
// neither text nor a node leaves the stored text alone, and the result is 0 all the same.
HRESULT TModelPluItem::SetSettingsXml(const VARIANT& xml, int32_t* result) {
  return SafeCall([&] {
    TDevicesList& list = devicesList();
    if (auto text = XmlTextOf(xml)) {
      list.SettingsText = *text;
    } else if (XmlNode node = XmlNodeOf(xml)) {
      auto doc = platform::xml::documentFromVariant(xml);
      // A document node is written out through its document object; an element gives just its own
      // subtree.
      list.SettingsText = node.isDocument() && doc ? doc->xml() : node.xml();
    }
    putValue(result, 0);
  });
}

HRESULT TModelPluItem::FindDevice(const VARIANT& xml, IDeviceItem** device) {
  return SafeCall([&] {
    clearOut(device);
    *device = devicesList().FindDevice(xml, Index()).detach();
  });
}

HRESULT TModelPluItem::InsertDevice(const VARIANT& xml, IDeviceItem** device) {
  return SafeCall([&] {
    clearOut(device);
    *device = devicesList().InsertDevice(xml, Index()).detach();
  });
}

// The text form: the parameters element is itself the root, and read-only marks are "1" or "0".
std::string TModelPluItem::ParamsXmlText() const {
  XmlDocument doc = CreateXmlDocument();
  if (!doc.loadXml(std::string_view("<Параметры/>"))) RaiseErrorText(doc.parseError().reason);
  XmlNode root = doc.documentElement();
  appendDefinitions(doc, root, Params, false);
  return doc.xml();
}

// The object form: the parameters element lies below a model root, and read-only marks are Boolean
// values. A reader of one form cannot take the other unchanged.
Variant TModelPluItem::ParamsDocument() const {
  XmlDocument doc = NewXmlDocument(GetNodeName(tnModel), XmlDeclarationText());
  XmlNode params = CreateTagElement(doc, tnParameters);
  appendDefinitions(doc, params, Params, true);
  XmlNode root = doc.documentElement();
  (void)XmlCheck(root.appendChild(params));
  return platform::xml::toVariant(doc);
}

TModelPluList::TModelPluList(TDevicesList* owner) : owner_(owner) {
  // The new item joins this collection in its constructor and belongs to it, so the pointer is not
  // kept. SetCurrent(0) needs it to be there already.
  new TModelPluItem(this);
  SetCurrent(0);
}

TModelPluItem* TModelPluList::GetItem(int32_t index) const {
  return static_cast<TModelPluItem*>(TCollection::GetItem(index));
}

// Until RegisterBaseModel has run, slot 0 is returned for every Id; afterwards only an equal Id
// matches and an unknown one gives null.
TModelPluItem* TModelPluList::FindModel(const GUID& id) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TModelPluItem* model = GetItem(i);
    if (model->ModelId == id) return model;
    // Only the base slot that nobody registered yet stands for any model.
    if (i == 0 && !base_registered_) return model;
  }
  return nullptr;
}

void TModelPluList::SetCurrent(int32_t index) {
  // The check precedes the assignment, so a bad index leaves the earlier current model in place.
  if (index < 0 || index >= Count()) RaiseErrorText("Недопустимый индекс модели");
  CurrentIndex = index;
}

TModelPluItem* TModelPluList::findOrAppend(const GUID& id) {
  TModelPluItem* model = FindModel(id);
  // The first RegisterBaseModel call gets slot 0 this way, without a second item being made. Once
  // the base is registered, an unknown Id appends a model.
  return model ? model : new TModelPluItem(this);
}

void TModelPluList::RegisterBaseModel(const ModelDescriptor& d, const TDeviceInfoStruct* info) {
  TModelPluItem* model = findOrAppend(d.ModelId);
  model->ModelId = d.ModelId;
  model->ModelName = d.ModelName;
  model->Number1 = d.Number1;
  model->Number2 = d.Number2;
  model->Number3 = d.Number3;
  model->Number4 = d.Number4;
  model->UseZQ = d.UseZQ;
  // MakeBaseModelDescriptor leaves DisplayName empty, so a model named ABC becomes "ABC №" and its
  // devices are offered the names "ABC №1", "ABC №2" and so on.
  model->DisplayName = d.DisplayName.empty() ? std::string(d.ModelName) + " №" : d.DisplayName;
  model->Identif = d.Identif;
  model->ClassIdentif = d.ClassIdentif;
  model->DeviceType = d.DeviceType;
  // From here on slot 0 no longer stands for any Id, so later registrations can add models.
  base_registered_ = true;
  // Without a record, or without an owner, the list's description stays as it was.
  if (info && owner_) {
    TDeviceInfoStruct& target = owner_->Info;
    target.DeviceType = info->DeviceType;
    target.Reserved1 = info->Reserved1;
    target.ModelName = info->ModelName;
    target.VersionMajor = info->VersionMajor;
    target.VersionMinor = info->VersionMinor;
    target.VersionRelease = info->VersionRelease;
    target.InstanceName = info->InstanceName;
    target.Reserved3 = info->Reserved3;
    target.Description = info->Description;
  }
  SetCurrent(model->Index());
}

bool TModelPluList::RegisterModel(const GUID& id, std::string_view name, int32_t use_zq,
                                  std::string_view display_name, std::string_view identif) {
  if (Count() == 0) RaiseErrorText("Не зарегистрирована базовая модель");
  TModelPluItem* model = findOrAppend(id);
  const int32_t index = model->Index();
  // Index 0 means that the Id led to the base model, whose data are not overwritten here. False
  // tells the caller that the model was only selected.
  bool updated = index > 0;
  if (updated) {
    const TModelPluItem& base = *GetItem(0);
    model->ModelId = id;
    model->ModelName = name;
    model->Number1 = base.Number1;
    model->Number2 = base.Number2;
    model->Number3 = base.Number3;
    model->Number4 = base.Number4;
    model->UseZQ = use_zq;
    model->DisplayName = display_name;
    model->Identif = identif;
    model->ClassIdentif = base.ClassIdentif;
    model->DeviceType = base.DeviceType;
  }
  // Runs for the base model too, so a document that names it still makes it current.
  SetCurrent(index);
  return updated;
}

void TModelPluList::LoadModelsXml(const VARIANT& xml) {
  XmlNode root;
  if (auto text = XmlTextOf(xml))
    root = ParseXmlTextLenient(*text).node();
  else
    root = XmlNodeOf(xml);
  if (!root) return;
  const std::string filter =
      "[@" + GetAttrName(taLibrary) + "=" + platform::xml::xpathLiteral(ThisModuleBaseName()) + "]";
  for (const XmlNode& element : SelectTagNodes(root, tnAllModels, filter, "")) {
    GUID id = StrToGlobalId(GetTagAttribute(element, taCode, ""));
    std::string name = GetTagAttribute(element, taName, "");
    std::string ident = GetTagAttribute(element, taIdentifier, "");
    int32_t use_zq = platform::text::strToIntDef(GetTagAttribute(element, taUseZQ, ""), 0);
    if (!RegisterModel(id, name, use_zq, ident + " №", ident)) continue;
    TPropList& params = CurrentModel()->Params;
    for (const XmlNode& p : SelectTagNodes(element, tnChildParameters, "", "")) {
      std::string param_name = GetTagAttribute(p, taIdentifier, "");
      TPropItem* item = params.FindPropItem(param_name);
      if (!item) item = params.Add();
      PropDef& def = item->EditDef();
      def.Name = param_name;
      def.Caption = GetTagAttribute(p, taName, "");
      def.TypeName = GetTagAttribute(p, taType, "");
      def.ReadOnly = GetTagAttribute(p, taReadOnly, "") == "1" ? 1 : 0;
      def.Default = GetTagAttribute(p, taDefault, "");
      def.Description = CutText(GetTagAttribute(p, taDescription, ""), kPropTextWidth);
      item->Value = def.Default;
    }
  }
}

} // namespace plu
