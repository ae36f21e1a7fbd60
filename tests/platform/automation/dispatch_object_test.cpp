// The automation objects' common base: interface queries, lifetime and the type information it
// offers or not.
#include "platform/automation/dispatch_object.h"

#include <gtest/gtest.h>

#include "platform/automation/bstr.h"
#include "platform/automation/unknown.h"

namespace plu::platform::automation {
namespace {

constexpr IID kIidThing{0x0A1B2C3D, 0x1111, 0x2222, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr IID kIidOther{0x0A1B2C3D, 0x1111, 0x2222, {1, 1, 1, 1, 1, 1, 1, 2}};

constexpr DescribedFunction kFunctions[] = {{"Go", 5, DISPATCH_METHOD, 0}};
constexpr DescribedType kTypes[] = {{"IThing", kIidThing, TypeKind::Dispatch, kFunctions}};
constexpr DescribedLibrary kLibrary{"Things", "Things Library", kTypes};
constexpr InterfaceTypes kThingType{&kLibrary, 0};

int g_destroyed = 0;

template <const InterfaceTypes& Types>
class Thing final : public DispatchObject<IDispatch, &kIidThing, Types> {
public:
  ~Thing() override { ++g_destroyed; }
  HRESULT GetIDsOfNames(const IID&, char16_t**, uint32_t, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, const IID&, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

struct Offered {
  uint32_t count;
  HRESULT first;
  std::string name; // of the first type information, when there is one
};

Offered offered(IDispatch* object) {
  Offered out{99, S_OK, ""};
  EXPECT_EQ(object->GetTypeInfoCount(&out.count), S_OK);
  ComPtr<ITypeInfo> info;
  out.first = object->GetTypeInfo(0, 0, info.put());
  EXPECT_EQ(bool(info), Succeeded(out.first));
  if (info) {
    BSTR name = nullptr;
    EXPECT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr), S_OK);
    out.name = bstrToUtf8(name);
    bstrFree(name);
  }
  ComPtr<ITypeInfo> second;
  EXPECT_EQ(object->GetTypeInfo(1, 0, second.put()), DISP_E_BADINDEX);
  EXPECT_EQ(object->GetTypeInfo(0, 0, nullptr), E_POINTER);
  return out;
}

TEST(DispatchObject, TypeInformationQueriesAndLifetime) {
  g_destroyed = 0;
  {
    ComPtr<IDispatch> described(new Thing<kThingType>);
    ComPtr<IDispatch> plain(new Thing<kNoTypeInfo>);
    struct Case {
      const char* what;
      IDispatch* object;
      uint32_t count;
      HRESULT first;
      const char* name;
    } const cases[] = {
        {"described", described.get(), 1, S_OK, "IThing"},
        {"none", plain.get(), 0, DISP_E_BADINDEX, ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const Offered o = offered(c.object);
      EXPECT_EQ(o.count, c.count);
      EXPECT_EQ(o.first, c.first);
      EXPECT_EQ(o.name, c.name);
      for (const IID& iid : {IID_IUnknown, IID_IDispatch, kIidThing})
        EXPECT_EQ(queryInterface<IUnknown>(c.object, iid).get(), c.object);
      EXPECT_FALSE(queryInterface<IUnknown>(c.object, kIidOther));
    }
    EXPECT_EQ(g_destroyed, 0);
  }
  EXPECT_EQ(g_destroyed, 2);
}

} // namespace
} // namespace plu::platform::automation
