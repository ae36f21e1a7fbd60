// platform/xml/dom_object.h -- documents and nodes as automation objects (a variant of type 9),
// reached by name like the platform DOM, and the class registration that makes them creatable.
#pragma once

#include <optional>
#include <string>

#include "platform/automation/unknown.h"
#include "platform/automation/variant.h"
#include "platform/result.h"
#include "platform/xml/document.h"
#include "plu/automation.h"

namespace plu::platform::xml {

inline constexpr std::string_view kDomProgId = "Msxml2.DOMDocument";
inline constexpr std::string_view kDomFallbackProgId = "MSXML.DOMDocument";
inline constexpr CLSID kDomClsid{
    0x5B1E08A3, 0x6E4C, 0x4A4F, {0x9C, 0x21, 0x3D, 0x7A, 0x52, 0x88, 0x0F, 0x11}};
inline constexpr CLSID kDomFallbackClsid{
    0x5B1E08A3, 0x6E4C, 0x4A4F, {0x9C, 0x21, 0x3D, 0x7A, 0x52, 0x88, 0x0F, 0x12}};

// Registers the document class under both names; the module withdraws it at shut-down, before
// its code goes away, since the registry lives in the shared automation library.
void registerDomClasses();
void unregisterDomClasses();

// New automation objects (one reference each). A null node gives a null pointer.
[[nodiscard]] automation::ComPtr<IDispatch> dispatchOf(const Document& doc);
[[nodiscard]] automation::ComPtr<IDispatch> dispatchOf(const Node& node);
// A variant of type 9; a null node gives a null object reference.
[[nodiscard]] automation::Variant toVariant(const Document& doc);
[[nodiscard]] automation::Variant toVariant(const Node& node);

// What an automation value holds, following a by-reference variant. Our own objects are taken as
// they are; another DOM object is read through its "xml" text into a new document (a copy).
// Anything that is no object gives a null node / nullopt.
[[nodiscard]] Node nodeFromVariant(const VARIANT& v);
// A node's owner document for a node object.
[[nodiscard]] std::optional<Document> documentFromVariant(const VARIANT& v);
[[nodiscard]] Node nodeFromDispatch(IDispatch* d);

// The DOM's conversion of a value to attribute text: texts as they are, numbers in decimal,
// Booleans as "-1" and "0", 8-bit texts from CP1251, Empty as empty text; Null, dates, objects
// and arrays fail.
[[nodiscard]] Result<std::string> variantToText(const VARIANT& v);
[[nodiscard]] Result<void> setAttributeValue(Node& element, std::string_view name,
                                             const VARIANT& value);

} // namespace plu::platform::xml
