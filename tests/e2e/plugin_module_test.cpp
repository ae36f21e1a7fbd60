// The loader library with the test module in this process: the handshake, scripts run by the
// library itself, and the host's event interface as the module uses it.
#include <gtest/gtest.h>

#include <sstream>

#include "loader/plu_host/json.h"
#include "loader/plu_host/late_bound.h"
#include "loader/plu_host/script.h"
#include "loader/plugin_module.h"
#include "loader/task_object.h"
#include "platform/automation/bstr.h"
#include "platform/automation/unknown.h"
#include "platform/automation/variant.h"
#include "plu/device_registry.h"
#include "plu/plugin.h"

namespace plu::loader {
namespace {

// Loads the test module and checks what the handshake filled in: the control, two distinct entries
// and the information interface. ASSERT guards the pointers that later lines dereference, and
// EXPECT covers the rest.
TEST(PluginModule, HandshakeGivesEntriesAndInformation) {
  auto module = PluginModule::load(PLU_TEST_MODULE);
  ASSERT_TRUE(module.ok()) << module.error().message;
  PluginModule& m = *module.value();
  EXPECT_NE(m.control(), nullptr);
  EXPECT_NE(m.rawEntry(), nullptr);
  EXPECT_NE(m.safeEntry(), nullptr);
  EXPECT_NE(m.rawEntry(), m.safeEntry());
  ASSERT_NE(m.info(), nullptr);
  int32_t code = 0;
  EXPECT_EQ(m.info()->GetDriverCode(&code), S_OK);
  EXPECT_EQ(code, 3);
  // The entries take no block at all.
  EXPECT_TRUE(m.call(nullptr, nullptr));
  // The second unload checks that repeating it does no harm. Afterwards info() is null and call()
  // reports false instead of jumping into the module.
  m.unload();
  m.unload();
  EXPECT_EQ(m.info(), nullptr);
  EXPECT_FALSE(m.call(nullptr, nullptr));
}

TEST(PluginModule, FileThatIsNoPluginIsRefused) {
  // This load fails with a message that names Query, the export the handshake asks for. A path
  // that does not exist also comes back as an error result.
  auto other = PluginModule::load(PLU_NOT_A_PLUGIN);
  ASSERT_FALSE(other.ok());
  EXPECT_NE(other.error().message.find("Query"), std::string::npos);
  EXPECT_FALSE(PluginModule::load("/nonexistent/module.plu").ok());
}

TEST(PluginModule, ModuleMakesParameterTablesThroughTheHost) {
  auto module = PluginModule::load(PLU_TEST_MODULE);
  ASSERT_TRUE(module.ok()) << module.error().message;
  std::ostringstream out;
  {
    // The runner works on the loaded module, so this block ends its life before the unload below.
    // The output stream is declared outside and is read afterwards.
    ScriptRunner runner(*module.value(), out);
    // Each of the five commands writes one JSON line. $4.1 passes on the first argument of the
    // fourth command, the table that call filled in.
    auto failed = runner.run("cmd __@@EventSupport\n"
                             "call ДобавитьУстройство s:<Устройство/>\n"
                             "set НомерУстройства i:1\n"
                             "call ПолучитьСвойства empty\n"
                             "call УстановитьСвойства $4.1\n");
    ASSERT_FALSE(failed) << failed->line << ": " << failed->message;
    // One table for the whole script: reading the properties makes it, and setting them hands the
    // same one back.
    EXPECT_EQ(runner.events().tablesMade(), 1);
  }
  module.value()->unload();
  std::istringstream lines(out.str());
  std::vector<Json> objects;
  for (std::string line; std::getline(lines, line);)
    objects.push_back(Json::parse(line).value());
  ASSERT_EQ(objects.size(), 5u);
  // Indexes count from zero, so objects[3] is the fourth command and its args[0] is what the
  // script calls $4.1.
  EXPECT_EQ(objects[3]["args"][0]["rows"].integer(), 3);
  EXPECT_TRUE(objects[4]["ok"].boolean()) << objects[4].dump();
}

// The host may keep a device's interface after it deleted the device: the device still answers
// with its own document.
TEST(PluginModule, DeletedDeviceStillHeldAnswersWithItsDocument) {
  using platform::automation::ComPtr;
  using platform::automation::Variant;
  // Declared before the interface pointers and the variant, so a failed ASSERT that returns early
  // still releases them first.
  auto module = PluginModule::load(PLU_TEST_MODULE);
  ASSERT_TRUE(module.ok()) << module.error().message;
  PluginModule& m = *module.value();
  ComPtr<IModelPlu> model;
  ASSERT_EQ(m.info()->GetModel(0, model.put()), S_OK);
  const std::string code = "{1B2C3D4E-0000-4000-8000-00000000AB01}";
  const Variant xml = Variant::fromText("<Устройство Код=\"" + code +
                                        "\" Наименование=\"Склад\"><Параметры>"
                                        "<Параметр Идентификатор=\"Порт\" Значение=\"COM7\"/>"
                                        "</Параметры></Устройство>");
  ComPtr<IDeviceItem> device;
  ASSERT_EQ(model->InsertDevice(xml, device.put()), S_OK);
  ASSERT_TRUE(device);
  GUID id{};
  ASSERT_TRUE(parseGuid(code, id));
  // Starts at -1 so that the 0 expected below can only come from the call.
  int32_t deleted = -1;
  ASSERT_EQ(model->DeleteDeviceById(id, &deleted), S_OK);
  EXPECT_EQ(deleted, 0);

  Variant document;
  ASSERT_EQ(device->GetDeviceXml(&document), S_OK);
  ASSERT_EQ(document.vt, VT_DISPATCH);
  const LateBoundResult xml_text = invokeByName(document.pdispVal, "xml", {});
  ASSERT_EQ(xml_text.hr, S_OK) << xml_text.description;
  ASSERT_EQ(xml_text.result.vt, VT_BSTR);
  const std::string text = platform::automation::bstrToUtf8(xml_text.result.bstrVal);
  EXPECT_NE(text.find(code), std::string::npos) << text;
  EXPECT_NE(text.find("Склад"), std::string::npos) << text;
  EXPECT_NE(text.find("COM7"), std::string::npos) << text;
  // Every object of the module goes before the module does.
  document.clear();
  // Releasing an interface runs code inside the module, so these pointers are emptied while it is
  // still loaded. xml_text may outlive the unload because its result is only a string.
  device = {};
  model = {};
  m.unload();
}

// A table the module hands out describes its interface late-bound callers can ask for, and the
// description outlives the module.
TEST(PluginModule, TableObjectOffersItsTypeInformation) {
  using platform::automation::ComPtr;
  auto module = PluginModule::load(PLU_TEST_MODULE);
  ASSERT_TRUE(module.ok()) << module.error().message;
  PluginModule& m = *module.value();
  const Variant bounds[] = {Variant::fromI4(2), Variant::fromI4(3)};
  BlockPtr block = makeRequest("CreateComSafeArray", Variant::fromI4(kCallMethod), bounds);
  ASSERT_TRUE(m.call(block.get(), nullptr));
  ASSERT_EQ(block->ErrorFlag, 0);
  ASSERT_EQ(valueAt(*block, 0).vt, VT_DISPATCH);
  IDispatch* table = valueAt(*block, 0).pdispVal;

  uint32_t count = 0;
  ASSERT_EQ(table->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  struct Case {
    uint32_t index;
    HRESULT hr;
  } const cases[] = {{0, S_OK}, {1, DISP_E_BADINDEX}, {0xFFFFFFFFu, DISP_E_BADINDEX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(table->GetTypeInfo(c.index, 0, info.put()), c.hr);
    EXPECT_EQ(bool(info), Succeeded(c.hr));
  }
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(table->GetTypeInfo(0, 0, info.put()), S_OK);

  // "Test" is described, not dispatched.
  const LateBoundResult test = invokeByName(table, "Test", {});
  EXPECT_TRUE(Failed(test.hr));
  block.reset();
  m.unload();

  TypeAttributes attr{};
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  GUID safe_array{};
  ASSERT_TRUE(parseGuid("{C71ED758-08C7-4ACB-9497-120FDBCFDD21}", safe_array));
  EXPECT_EQ(attr.guid, safe_array);
  EXPECT_EQ(attr.kind, TypeKind::Dispatch);
  ASSERT_EQ(attr.functionCount, 1);
  FunctionDescription fn{};
  ASSERT_EQ(info->GetFuncDesc(0, &fn), S_OK);
  EXPECT_EQ(fn.memberId, 201);
  EXPECT_EQ(fn.invokeKind, DISPATCH_METHOD);
  EXPECT_EQ(fn.paramCount, 0);
  std::u16string test_name = u"test";
  char16_t* names[] = {test_name.data()};
  DISPID id = 0;
  ASSERT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK);
  EXPECT_EQ(id, 201);

  auto text = [](BSTR b) {
    std::string t = platform::automation::bstrToUtf8(b);
    platform::automation::bstrFree(b);
    return t;
  };
  BSTR name = nullptr;
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr), S_OK);
  EXPECT_EQ(text(name), "ISafeArray");
  ComPtr<ITypeLib> lib;
  ASSERT_EQ(info->GetContainingTypeLib(lib.put(), nullptr), S_OK);
  BSTR help = nullptr;
  ASSERT_EQ(lib->GetDocumentation(-1, &name, &help), S_OK);
  EXPECT_EQ(text(name), "AddIn");
  EXPECT_EQ(text(help), "ZEVOver Library");
  ASSERT_EQ(lib->GetTypeInfoCount(), 2u);
  ComPtr<ITypeInfo> cls;
  ASSERT_EQ(lib->GetTypeInfo(1, cls.put()), S_OK);
  ASSERT_EQ(cls->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr.kind, TypeKind::Class);
  ASSERT_TRUE(parseGuid("{67ACED41-31C6-434E-9632-96018EB2B4EB}", safe_array));
  EXPECT_EQ(attr.guid, safe_array);
}

} // namespace
} // namespace plu::loader
