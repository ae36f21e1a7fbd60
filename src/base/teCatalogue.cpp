// The parameter and model catalogues over the catalogue collections.
#include "src/base/teCatalogue.h"

#include <array>

#include "platform/text/case.h"
#include "platform/text/convert.h"
#include "src/base/kvTypes.h"
#include "src/base/kvXmlTags.h"

namespace plu {
namespace {

// Decimal only: a hexadecimal "$1" must not pass for state 1 and delete a model.
int32_t intAttribute(const XmlNode& node, int32_t attr) {
  // Absent, empty or non-decimal text gives 0, so "$1" reads as state 0, and a bad attribute never
  // stops a load.
  return platform::text::tryDecimalStrToInt(GetTagAttribute(node, attr, "")).value_or(0);
}

} // namespace

// Each model owns its parameter list. The change handler captures this, so an edit to a parameter
// reaches the model's own Changed, and the model must stay at one address while the list lives.
// Without a collection the parameters get a fresh document of their own.
TModelItem::TModelItem(teCollections::TBaseList* Collection) : TBaseItem(Collection) {
  auto params = std::make_unique<TParameterList>(Collection, Collection ? Collection->Document
                                                                        : XmlDocument::create());
  params->SetOnChange([this](teCollections::ChangeSender sender) { Changed(sender); });
  // LoadChildren reaches this link through OwnerDeleted. It has to be set before the move below,
  // which leaves params null.
  params->OwnerItem = this;
  SetChildren(std::move(params));
}

bool TModelItem::SameText(std::string_view a, std::string_view b) const {
  return platform::text::equalsNoCase(a, b);
}

// The key comes from the Guid alone, so renaming a model or changing its library leaves it the
// same.
std::string TModelItem::ChangeKey() const {
  return GlobalIdToStr(Guid);
}
std::string TModelItem::ChangeDescription() const {
  return Library + ", " + ModelName;
}

// Rebuilds the parameters from Node. Clearing comes first, so a repeated call replaces the old
// items, and a deleted model or one without a node ends with an empty list.
void TModelItem::LoadChildren() {
  TParameterList& params = Parameters();
  params.Clear();
  if (OwnerDeleted(params) || Node.isNull()) return;
  for (const XmlNode& element : SelectTagNodes(Node, tnChildParameters, "", "")) {
    TParameterItem* p = params.Add();
    p->SetParamName(GetTagAttribute(element, taIdentifier, ""));
    p->SetParamDescription(GetTagAttribute(element, taName, ""));
    p->SetParamType(GetTagAttribute(element, taType, ""));
    p->SetParamDefault(GetTagAttribute(element, taDefault, ""));
    // The value starts as the default, read back from the field as its setter left it; a value
    // attribute on the element is not consulted.
    p->SetParamValue(p->FParamDefault);
    p->SetParamHint(GetTagAttribute(element, taDescription, ""));
    p->SetParamReadOnly(intAttribute(element, taReadOnly));
  }
}

// The class predicate fills the "%s" after the class element and the model predicate follows the
// model element, so one path filters both levels. When either predicate is set and nothing
// matches, the empty result stands.
void TModelList::Load() {
  std::string model_predicate, class_predicate;
  BuildFilter(model_predicate, class_predicate);
  XmlNodeList models =
      SelectTagNodes(Document.node(), tnClassModels, model_predicate, class_predicate);
  // Without any filter value a catalogue of another shape still gives its models.
  if (models.empty() && model_predicate.empty() && class_predicate.empty())
    models = SelectTagNodes(Document.node(), tnAllModels, "", "");
  for (const XmlNode& element : models) {
    auto* model = static_cast<TModelItem*>(Add());
    model->Node = element;
    model->Guid = StrToGlobalId(GetTagAttribute(element, taCode, ""));
    model->SetIdentifier(GetTagAttribute(element, taIdentifier, ""));
    model->SetLibrary(GetTagAttribute(element, taLibrary, ""));
    model->SetModelName(GetTagAttribute(element, taName, ""));
    // A model straight under the document has no class element above it.
    XmlNode parent = element.parentNode();
    // Models found by the fallback path may sit under any element, and that element's identifier
    // is then taken as the class.
    model->SetClassIdentifier(parent.nodeType() == platform::xml::NodeType::Element
                                  ? GetTagAttribute(parent, taIdentifier, "")
                                  : std::string());
    model->SetUseZQ(intAttribute(element, taUseZQ));
    model->Version = intAttribute(element, taVersion);
    // After Released the model is not touched again: the remaining setters and LoadChildren are
    // skipped for it.
    if (model->SetItemState(intAttribute(element, taState)) ==
        teCollections::ItemStateResult::Released)
      continue;
    model->SetPluVersion(GetTagAttribute(element, taPluVersion, ""));
    model->SetRelease(intAttribute(element, taRelease));
    model->SetModified(false);
    model->LoadChildren();
  }
  // A filter serves one load; the next needs SetFilter again.
  ClearFilter();
}

std::unique_ptr<TModelList> CreateModelList(const VARIANT& XmlSource, std::string_view Guid,
                                            std::string_view Identifier, std::string_view Library,
                                            std::string_view ClassIdentifier,
                                            std::string_view ModelName, std::string_view State) {
  auto list = std::make_unique<TModelList>(XmlSource);
  const std::array<int32_t, 6> ids{taCode, taIdentifier, taLibrary, taClassIdentifierKey,
                                   taName, taState};
  // Values pair with ids by position, so both arrays must keep the same order. The model's
  // identifier and its class's identifier have separate keys.
  const std::array<std::string, 6> values{std::string(Guid),      std::string(Identifier),
                                          std::string(Library),   std::string(ClassIdentifier),
                                          std::string(ModelName), std::string(State)};
  list->SetFilter(ids, values);
  list->Load();
  list->ClearModified(false);
  list->ClearFilter();
  return list;
}

// Searches from the end, so of two models with one Guid at 0 and 3 the one at 3 is returned.
// Deleted models are passed over unless the list includes them, which lets a live earlier
// duplicate be found. Null means no match.
TModelItem* FindModelByGuid(const TModelList& List, const GUID& Guid) {
  for (int32_t i = List.Count() - 1; i >= 0; --i) {
    TModelItem* model = List.Items(i);
    if (!List.IncludeDeleted && model->ItemState == 1) continue;
    if (model->Guid == Guid) return model;
  }
  return nullptr;
}

// Ignores case and searches from the front, so the first of several equal names wins.
TParameterItem* FindParameter(const TParameterList& List, std::string_view Name) {
  for (int32_t i = 0; i < List.Count(); ++i) {
    TParameterItem* p = List.Items(i);
    if (platform::text::equalsNoCase(p->FParamName, Name)) return p;
  }
  return nullptr;
}

// A list without an owner counts as not deleted.
bool OwnerDeleted(const TParameterList& List) {
  return List.OwnerItem && List.OwnerItem->ItemState == 1;
}

} // namespace plu
