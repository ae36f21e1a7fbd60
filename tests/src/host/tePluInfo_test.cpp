// The module information and name-check interfaces.
#include <gtest/gtest.h>

#include "platform/automation/bstr.h"
#include "platform/automation/error_info.h"
#include "support/fake_event_support.h"
#include "tests/src/host/host_fixture.h"

namespace plu::test {
namespace {

namespace pa = platform::automation;

TEST_F(HostTest, PluInfoDescribesTheModule) {
  IPluInfo* info = Dll().PluInfo();
  int32_t code = 0;
  EXPECT_EQ(info->GetDriverCode(&code), S_OK);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(info->GetFrameworkCode(&code), S_OK);
  EXPECT_EQ(code, 1);
  // The name is returned as a string that the caller owns and must free.
  BSTR name = nullptr;
  EXPECT_EQ(info->GetFileName(&name), S_OK);
  EXPECT_EQ(pa::bstrToUtf8(name), Dll().ModuleFileName);
  pa::bstrFree(name);
  EXPECT_EQ(info->SetLoaderValue(42), S_OK);
  EXPECT_EQ(Dll().LoaderValue, 42);
  IMethodNames* names = nullptr;
  info->GetMethodNames(&names);
  // The getter and QueryInterface must lead to the same object, so the pointers themselves are
  // compared.
  EXPECT_EQ(names, Dll().MethodNames());
  void* asked = nullptr;
  EXPECT_EQ(info->QueryInterface(IID_IMethodNames, &asked), S_OK);
  EXPECT_EQ(asked, names);
}

TEST_F(HostTest, GetModelAnswersPastTheEndEmptyAndFailsForNegative) {
  IPluInfo* info = Dll().PluInfo();
  IModelPlu* model = nullptr;
  ASSERT_EQ(info->GetModel(0, &model), S_OK);
  ASSERT_NE(model, nullptr);
  GUID id{};
  EXPECT_EQ(model->GetModelId(&id), S_OK);
  EXPECT_EQ(id, kBaseModelId);
  // The model comes with a reference for the caller, which is given back here. The variable keeps
  // its old address, so the null check after the next call proves that the call wrote to it.
  model->Release();
  // The first index past the end is not an error: the call succeeds with a null model, so a caller
  // can walk the models until it gets null.
  EXPECT_EQ(info->GetModel(List().Models->Count(), &model), S_OK);
  EXPECT_EQ(model, nullptr);
  // Error information left from earlier calls would make the last check pass by itself, so it is
  // cleared before the negative index is tried.
  pa::clearErrorInfo();
  EXPECT_EQ(info->GetModel(-1, &model), E_UNEXPECTED);
  EXPECT_TRUE(pa::takeErrorInfo());
}

TEST_F(HostTest, SetEventSupportTakesOnlyTheHostsEventInterface) {
  IPluInfo* info = Dll().PluInfo();
  FakeEventSupport events;
  EXPECT_EQ(info->SetEventSupport(&events), S_OK);
  EXPECT_EQ(Dll().EventSupport.get(), &events);
  EXPECT_EQ(List().EventSupport.get(), &events);
  // An object without the interface leaves both as they were.
  EXPECT_EQ(info->SetEventSupport(Dll().MethodNames()), E_UNEXPECTED);
  EXPECT_EQ(Dll().EventSupport.get(), &events);
  // Null is accepted and means letting go: both holders drop their references, and the fake's
  // count returns to zero.
  EXPECT_EQ(info->SetEventSupport(nullptr), S_OK);
  EXPECT_FALSE(Dll().EventSupport);
  EXPECT_FALSE(List().EventSupport);
  EXPECT_EQ(events.refs, 0);
}

// Names match without regard to case in either language. "Печать" is a method but not a base
// method, and an empty name counts as both a property and a method, yet as none of the narrower
// kinds.
TEST_F(HostTest, NameChecks) {
  IMethodNames* names = Dll().MethodNames();
  struct Case {
    const char* name;
    bool property, method, base, on, off;
  } const cases[] = {
      {"SwitchOn", false, true, true, true, false},
      {"sWITCHoN", false, true, true, true, false},
      {"выключить", false, true, true, false, true},
      {"НастроитьУстройства", false, true, true, false, false},
      {"Печать", false, true, false, false, false},
      {"Usable", true, false, false, false, false},
      {"ИмяУстройства", true, false, false, false, false},
      {"", true, true, false, false, false},
      {"НетТакого", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pa::Bstr name{std::string_view(c.name)};
    EXPECT_EQ(names->IsPropertyName(name.get()), c.property);
    EXPECT_EQ(names->IsMethodName(name.get()), c.method);
    EXPECT_EQ(names->IsBaseMethodName(name.get()), c.base);
    EXPECT_EQ(names->IsSwitchOnName(name.get()), c.on);
    EXPECT_EQ(names->IsSwitchOffName(name.get()), c.off);
  }
}

} // namespace
} // namespace plu::test
