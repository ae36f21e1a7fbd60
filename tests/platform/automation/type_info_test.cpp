// Type libraries described in code: what their ITypeLib and ITypeInfo objects answer.
#include "platform/automation/type_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/automation/bstr.h"
#include "platform/automation/unknown.h"

namespace plu::platform::automation {
namespace {

// The three GUIDs differ only in their last byte, 8, 9 and 10, so a lookup that compared less than
// the whole GUID would mix them up. No type is described with kOther.
constexpr GUID kItf{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kClass{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
constexpr GUID kOther{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 10}};

// The text of an out BSTR, freed.
std::string take(BSTR b) {
  // The text is copied before the BSTR is freed. The caller's variable still holds the old pointer
  // afterwards and must not be read or freed again.
  std::string text = bstrToUtf8(b);
  bstrFree(b);
  return text;
}

// A library whose texts live only while it is made: the objects must keep copies.
ComPtr<ITypeLib> makeLibrary() {
  auto name = std::make_unique<std::string>("Lib");
  auto help = std::make_unique<std::string>("Lib Library");
  auto fn = std::make_unique<std::string>("Ping");
  // Member ids 7 and 8 sit at indexes 0 and 1, so a call that confuses an id with an index cannot
  // pass.
  const DescribedFunction functions[] = {{*fn, 7, DISPATCH_METHOD, 0},
                                         {"Size", 8, DISPATCH_PROPERTYGET, 0}};
  const DescribedType types[] = {{"IThing", kItf, TypeKind::Dispatch, functions},
                                 {"Thing", kClass, TypeKind::Class, {}}};
  ComPtr<ITypeLib> lib;
  // EXPECT, since gtest's ASSERT needs a function returning void; callers check the pointer
  // instead. The strings are overwritten while still alive and freed on return, so a library that
  // kept references to them would answer with changed text.
  EXPECT_EQ(makeTypeLibrary(DescribedLibrary{*name, *help, types}, lib.put()), S_OK);
  *name = *help = *fn = "overwritten";
  return lib;
}

TEST(TypeLibrary, DescribesItsTypesByIndexAndGuid) {
  ComPtr<ITypeLib> lib = makeLibrary();
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->GetTypeInfoCount(), 2u);
  BSTR name = nullptr;
  BSTR doc = nullptr;
  // Index -1 asks for the library itself, 0 and up for its types.
  ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc), S_OK);
  EXPECT_EQ(take(name), "Lib");
  EXPECT_EQ(take(doc), "Lib Library");
  ASSERT_EQ(lib->GetDocumentation(1, &name, nullptr), S_OK);
  EXPECT_EQ(take(name), "Thing");
  // One past the last type. The name variable still holds the pointer freed by take(), so the null
  // check shows that the failed call clears it.
  EXPECT_EQ(lib->GetDocumentation(2, &name, &doc), DISP_E_BADINDEX);
  EXPECT_EQ(name, nullptr);

  struct Case {
    GUID guid;
    HRESULT hr;
    TypeKind kind;
    uint16_t functions;
  } const cases[] = {
      {kItf, S_OK, TypeKind::Dispatch, 2},
      {kClass, S_OK, TypeKind::Class, 0},
      {kOther, TYPE_E_ELEMENTNOTFOUND, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guid.Data4[7]);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(c.guid, info.put()), c.hr);
    // A failed lookup leaves no object to ask, so the case ends here.
    if (Failed(c.hr)) {
      EXPECT_FALSE(info);
      continue;
    }
    TypeAttributes attr{};
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr.guid, c.guid);
    EXPECT_EQ(attr.kind, c.kind);
    EXPECT_EQ(attr.functionCount, c.functions);
  }
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(lib->GetTypeInfo(2, info.put()), DISP_E_BADINDEX);
  // With no types at all, even index 0 is out of range.
  EXPECT_EQ(makeTypeInfo(DescribedLibrary{"L", "", {}}, 0, info.put()), DISP_E_BADINDEX);
}

TEST(TypeLibrary, InterfaceFunctionsNamesAndLibrary) {
  ComPtr<ITypeInfo> info;
  // The library's only ComPtr here is a temporary that ends with this statement. The type info has
  // to keep the library alive for GetContainingTypeLib further down.
  ASSERT_EQ(makeLibrary()->GetTypeInfo(0, info.put()), S_OK);

  FunctionDescription fn{};
  ASSERT_EQ(info->GetFuncDesc(1, &fn), S_OK);
  EXPECT_EQ(fn.memberId, 8);
  EXPECT_EQ(fn.invokeKind, DISPATCH_PROPERTYGET);
  EXPECT_EQ(fn.paramCount, 0);
  EXPECT_EQ(info->GetFuncDesc(2, &fn), DISP_E_BADINDEX);

  struct Case {
    std::u16string name;
    uint32_t count;
    HRESULT hr;
    DISPID id;
  } const cases[] = {
      {u"Ping", 1, S_OK, 7},
      {u"PING", 1, S_OK, 7},
      {u"size", 1, S_OK, 8},
      {u"Pong", 1, DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
      {u"", 1, DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
      {u"Ping", 2, DISP_E_UNKNOWNNAME, 7}, // no argument names to find
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf16ToUtf8(c.name));
    std::u16string name = c.name;
    std::u16string arg = u"x";
    char16_t* names[] = {name.data(), arg.data()};
    // Starting from 0 shows which slots the call wrote: an unknown name must put DISPID_UNKNOWN
    // there.
    DISPID ids[2] = {0, 0};
    EXPECT_EQ(info->GetIDsOfNames(names, c.count, ids), c.hr);
    EXPECT_EQ(ids[0], c.id);
    // With one name the second slot stays 0. With two, "x" gets DISPID_UNKNOWN while "Ping" still
    // gets 7, though the call as a whole fails.
    EXPECT_EQ(ids[1], c.count == 2 ? DISPID_UNKNOWN : 0);
  }

  BSTR names[2] = {nullptr, nullptr};
  // 9 can be neither answer, so both the 1 and the later 0 must come from the calls.
  uint32_t count = 9;
  ASSERT_EQ(info->GetNames(7, names, 2, &count), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(take(names[0]), "Ping");
  EXPECT_EQ(info->GetNames(99, names, 2, &count), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(count, 0u);

  BSTR name = nullptr;
  // MEMBERID_NIL asks about the type itself, a member id about that function.
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr), S_OK);
  EXPECT_EQ(take(name), "IThing");
  ASSERT_EQ(info->GetDocumentation(8, &name, nullptr), S_OK);
  EXPECT_EQ(take(name), "Size");
  EXPECT_EQ(info->GetDocumentation(99, &name, nullptr), TYPE_E_ELEMENTNOTFOUND);

  ComPtr<ITypeLib> lib;
  uint32_t index = 9;
  ASSERT_EQ(info->GetContainingTypeLib(lib.put(), &index), S_OK);
  EXPECT_EQ(index, 0u);
  BSTR doc = nullptr;
  ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc), S_OK);
  EXPECT_EQ(take(name), "Lib");
  EXPECT_EQ(take(doc), "Lib Library");

  EXPECT_EQ(info->Invoke(nullptr, 7, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            E_NOTIMPL);
  // A non-null start value, so that the null check shows the failed call cleared it.
  void* out = &index;
  EXPECT_EQ(info->CreateInstance(nullptr, IID_IDispatch, &out), E_NOTIMPL);
  EXPECT_EQ(out, nullptr);
  // The object describes a dispatch interface but does not implement one.
  EXPECT_FALSE(queryInterface<IDispatch>(info.get(), IID_IDispatch));
  EXPECT_TRUE(queryInterface<ITypeLib>(lib.get(), IID_ITypeLib));
}

} // namespace
} // namespace plu::platform::automation
