// The template layout: an object model of a template's sections, row groups, columns and fields,
// bound to a document's data and laid out into fixed-width text rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plu/automation.h"

namespace plu {

class TSectionItem;

// Section rows are never narrower than this.
inline constexpr int64_t kMinRowWidth = 20;
// Sizes from outside are capped: a wider row, or a row group or document of more characters,
// fails the layout with 20048 instead of allocating without bound.
inline constexpr int64_t kMaxRowWidth = 4096;
inline constexpr int64_t kMaxLayoutChars = int64_t{1} << 24;

class TBaseItem {
public:
  virtual ~TBaseItem() = default;
  // Copies the template attributes of an item of the same class; the base raises "Не перекрыт".
  virtual void CopyFrom(const TBaseItem& source, TSectionItem* section);
  virtual void SetData(const VARIANT& data);

  // The section the item was loaded under, for every level below a section.
  TSectionItem* Section = nullptr;
};

class TBaseList {
public:
  explicit TBaseList(TBaseItem* owner) : Owner(owner) {}
  virtual ~TBaseList() = default;
  TBaseList(const TBaseList&) = delete;
  TBaseList& operator=(const TBaseList&) = delete;

  // SetData of every item in order.
  virtual void SetData(const VARIANT& data);
  [[nodiscard]] virtual std::u16string GetText() const { return {}; }
  // Clears the list and adds one copy per item of Source; copies of items of another class
  // raise "Не перекрыт".
  void CopyFrom(const TBaseList& source, TSectionItem* section);

  [[nodiscard]] virtual size_t Count() const = 0;
  [[nodiscard]] virtual const TBaseItem& ItemAt(size_t index) const = 0;
  [[nodiscard]] virtual TBaseItem& ItemAt(size_t index) = 0;
  virtual void Clear() = 0;
  virtual TBaseItem& AddItem() = 0;

  TBaseItem* Owner;
};

// A list that owns items of one class.
template <class Item> class ItemList : public TBaseList {
public:
  using TBaseList::TBaseList;
  [[nodiscard]] size_t Count() const override { return items_.size(); }
  [[nodiscard]] const TBaseItem& ItemAt(size_t index) const override { return *items_.at(index); }
  [[nodiscard]] TBaseItem& ItemAt(size_t index) override { return *items_.at(index); }
  void Clear() override { items_.clear(); }
  TBaseItem& AddItem() override { return Add(); }
  Item& Add() { return *items_.emplace_back(std::make_unique<Item>()); }
  [[nodiscard]] Item& operator[](size_t index) const { return *items_.at(index); }
  [[nodiscard]] auto begin() const { return items_.begin(); }
  [[nodiscard]] auto end() const { return items_.end(); }

protected:
  std::vector<std::unique_ptr<Item>> items_;
};

class TFieldItem : public TBaseItem {
public:
  void CopyFrom(const TBaseItem& source, TSectionItem* section) override;
  // A parameter field takes the formatted value of the last pair of its name.
  void SetData(const VARIANT& section_data) override;
  // Prefix + Value + Postfix.
  [[nodiscard]] std::string PrintedText() const { return Prefix + Value + Postfix; }

  std::string Name;
  bool Fixed = false;
  bool Predefined = false;
  int32_t Type = 0;
  std::string Format;
  bool IsParameter = false;
  std::string Prefix;
  std::string Postfix;
  std::string Value;
  bool HasValue = false;
};

class TFieldList : public ItemList<TFieldItem> {
public:
  using ItemList::ItemList;
  [[nodiscard]] std::u16string GetText() const override;
};

class TCompositeFieldItem : public TBaseItem {
public:
  TCompositeFieldItem() : Fields(this) {}
  void CopyFrom(const TBaseItem& source, TSectionItem* section) override;
  void SetData(const VARIANT& section_data) override;

  bool Fixed = false;
  bool Resizable = false;
  int32_t Length = 0;
  int32_t HorizontalAlign = 0;
  int32_t VerticalAlign = 0;
  int32_t TextPlacement = 0;
  bool Size = false;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool Inversion = false;
  TFieldList Fields;
  std::u16string Text;
  int64_t Width = 0;
};

class TCompositeFieldList : public ItemList<TCompositeFieldItem> {
public:
  using ItemList::ItemList;
  // True when no field is a parameter, or a parameter field got a value.
  [[nodiscard]] bool HasData() const;
};

class TCompositeStringItem : public TBaseItem {
public:
  TCompositeStringItem() : CompositeFields(this) {}
  void CopyFrom(const TBaseItem& source, TSectionItem* section) override;
  void SetData(const VARIANT& section_data) override;
  void ComputeWidths();
  void ComputeRowCount();
  void RenderLines();

  bool Fixed = false;
  int32_t MinRows = 0;
  int32_t MaxRows = 0;
  bool PrintEmptyData = false;
  TCompositeFieldList CompositeFields;
  std::vector<std::u16string> Lines;
  int64_t RowCount = 0;
};

class TCompositeStringList : public ItemList<TCompositeStringItem> {
public:
  using ItemList::ItemList;
  // Every rendered line followed by CR LF.
  [[nodiscard]] std::u16string GetText() const override;
};

class TSectionItem : public TBaseItem {
public:
  TSectionItem() : CompositeStrings(this) {}
  void CopyFrom(const TBaseItem& source, TSectionItem* section) override;
  void SetData(const VARIANT& section_data) override;

  std::string Name;
  bool Fixed = false;
  bool Predefined = false;
  TCompositeStringList CompositeStrings;
  int64_t RowWidth = kMinRowWidth;
};

class TSectionList : public ItemList<TSectionItem> {
public:
  TSectionList() : ItemList(nullptr) {}
  // Prints the sections that Data's pairs name, in the pairs' order, each with its own data.
  void SetData(const VARIANT& data) override;
  [[nodiscard]] std::u16string GetText() const override { return Text; }
  // The first section of that name without regard to case, or null.
  [[nodiscard]] TSectionItem* FindByName(std::string_view name) const;
  void LoadSections(const VARIANT& table, int32_t row_width);

  std::u16string Text;
};

// Routines that fill one level of the model from its table of a template value.
void LoadCompositeStrings(TCompositeStringList& list, TSectionItem* section, const VARIANT& table);
void LoadCompositeFields(TCompositeFieldList& list, TSectionItem* section, const VARIANT& table);
void LoadFields(TFieldList& list, TSectionItem* section, const VARIANT& table);

class TTemplateObj {
public:
  void Build(const VARIANT& sections, int32_t row_width);
  [[nodiscard]] std::u16string Render(const VARIANT& data);
  // The document's text in the system code page's repertoire (as UTF-8).
  [[nodiscard]] std::string BuildAndRender(const VARIANT& sections, const VARIANT& data,
                                           int32_t row_width);

  TSectionList Sections;
};

// Lays the document data out by the section table of a template value: rows of at least 20
// characters, each ended by CR LF. Errors propagate; nothing is kept between calls.
[[nodiscard]] std::string RenderTemplate(const VARIANT& sections, const VARIANT& data,
                                         int32_t row_width);

} // namespace plu
