// The parameter and model catalogues: the equipment models a catalogue document lists for this
// driver, each with the definitions of its parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "plu/automation.h"
#include "src/base/teCollections.h"

namespace plu {

class TModelItem;

class TParameterItem : public teCollections::TBaseItem {
public:
  using TBaseItem::TBaseItem;

  int32_t FParamReadOnly = 0;
  std::string FParamType;
  std::string FParamHint;
  std::string FParamName;
  std::string FParamDefault;
  std::string FParamDescription; // the caption
  std::string FParamValue;

  void SetParamReadOnly(int32_t v) { SetIntField(FParamReadOnly, v, "FParamReadOnly"); }
  void SetParamType(std::string_view v) { SetTextField(FParamType, v, "FParamType"); }
  void SetParamHint(std::string_view v) { SetTextField(FParamHint, v, "FParamHint"); }
  void SetParamName(std::string_view v) { SetTextField(FParamName, v, "FParamName"); }
  void SetParamDefault(std::string_view v) { SetTextField(FParamDefault, v, "FParamDefault"); }
  void SetParamDescription(std::string_view v) {
    SetTextField(FParamDescription, v, "FParamDescription");
  }
  void SetParamValue(std::string_view v) { SetTextField(FParamValue, v, "FParamValue"); }
};

class TParameterList : public teCollections::TBaseList {
public:
  TParameterList(teCollections::TBaseList* OwnerList, const XmlDocument& XmlSource)
      : TBaseList(OwnerList, teCollections::ItemClassOf<TParameterItem>, XmlSource) {}
  TModelItem* OwnerItem = nullptr;
  [[nodiscard]] TParameterItem* Items(int32_t Index) const {
    return static_cast<TParameterItem*>(TBaseList::Items(Index));
  }
  TParameterItem* Add() { return static_cast<TParameterItem*>(TBaseList::Add()); }
};

class TModelItem : public teCollections::TBaseItem {
public:
  explicit TModelItem(teCollections::TBaseList* Collection);

  int32_t UseZQ = 0;
  std::string Identifier;
  std::string ClassIdentifier;
  std::string Library; // file name of the driver module that serves the model
  std::string ModelName;
  std::string PluVersion;
  int32_t Release = 0;
  GUID Guid = GUID_NULL;

  [[nodiscard]] TParameterList& Parameters() const {
    return static_cast<TParameterList&>(*Children);
  }
  void LoadChildren() override;

  void SetIdentifier(std::string_view v) { SetTextField(Identifier, v, "Идентификатор"); }
  void SetClassIdentifier(std::string_view v) {
    SetTextField(ClassIdentifier, v, "ИдентификаторКласса");
  }
  void SetLibrary(std::string_view v) { SetTextField(Library, v, "Библиотека"); }
  void SetModelName(std::string_view v) { SetTextField(ModelName, v, "Наименование"); }
  void SetPluVersion(std::string_view v) { SetTextField(PluVersion, v, "ВерсияPLU"); }
  void SetUseZQ(int32_t v) { SetIntField(UseZQ, v, "ИспользуетZQ"); }
  void SetRelease(int32_t v) { SetIntField(Release, v, "Релиз"); }

protected:
  [[nodiscard]] bool SameText(std::string_view a, std::string_view b) const override;
  [[nodiscard]] std::string ChangeKey() const override;
  [[nodiscard]] std::string ChangeDescription() const override;
};

class TModelList : public teCollections::TBaseList {
public:
  explicit TModelList(const VARIANT& XmlSource)
      : TBaseList(teCollections::ItemClassOf<TModelItem>, XmlSource) {}
  [[nodiscard]] TModelItem* Items(int32_t Index) const {
    return static_cast<TModelItem*>(TBaseList::Items(Index));
  }
  // The models the filter selects, in document order, each with its parameters.
  void Load() override;
};

// The catalogue of XmlSource (text or a DOM object) restricted by the six values (empty values
// impose nothing); nothing is marked modified and the filter is cleared again.
[[nodiscard]] std::unique_ptr<TModelList>
CreateModelList(const VARIANT& XmlSource, std::string_view Guid, std::string_view Identifier,
                std::string_view Library, std::string_view ClassIdentifier,
                std::string_view ModelName, std::string_view State);
// The last model with that Guid; deleted models count while the list's IncludeDeleted is set.
[[nodiscard]] TModelItem* FindModelByGuid(const TModelList& List, const GUID& Guid);
// The first parameter of that name, without regard to case.
[[nodiscard]] TParameterItem* FindParameter(const TParameterList& List, std::string_view Name);
[[nodiscard]] bool OwnerDeleted(const TParameterList& List);

} // namespace plu
