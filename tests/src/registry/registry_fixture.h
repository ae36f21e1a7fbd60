// A device class and a device list of the tests' own, with a registered base model.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "platform/xml/dom_object.h"
#include "src/base/kvErrors.h"
#include "src/base/kvGlobal.h"
#include "src/base/kvXmlUtils.h"
#include "src/registry/teDeviceItem.h"
#include "src/registry/teDevicesList.h"

namespace plu::test {

using platform::automation::Variant;

// Open and close steps that store a code and answer as a test says; counts the calls.
class TestDevice : public TDeviceItem {
public:
  using TDeviceItem::TDeviceItem;
  bool OpenDevice() override {
    ++opens;
    if (open_code) SetDeviceError(open_code);
    return open_ok;
  }
  bool CloseDevice() override {
    ++closes;
    if (close_code) SetDeviceError(close_code);
    return close_ok;
  }
  int32_t ShowSettings() override { return settings_answer; }

  bool open_ok = true;
  int32_t open_code = 0;
  bool close_ok = true;
  int32_t close_code = 0;
  int opens = 0;
  int closes = 0;
  int32_t settings_answer = 0;
};

inline const GUID kTestModelId{
    0x9828E362, 0xA822, 0x4B95, {0x8C, 0x1E, 0x8A, 0xE9, 0x33, 0xFB, 0xE3, 0xE8}};

class TestList : public TDevicesList {
public:
  TestList()
      : TDevicesList([](TDevicesList& list) -> TDeviceItem* { return new TestDevice(&list); }) {
    Models->RegisterBaseModel(
        MakeBaseModelDescriptor("Тестовый принтер", "TestPrinter", "Принтер чеков"));
  }
  TestDevice* Device(int32_t index) const { return static_cast<TestDevice*>(GetDevice(index)); }
  TestDevice* Add() { return static_cast<TestDevice*>(NewDevice()); }
};

inline Variant Text(std::string_view s) {
  return Variant::fromText(s);
}

inline std::string XmlOf(const VARIANT& doc_variant) {
  auto doc = platform::xml::documentFromVariant(doc_variant);
  return doc ? doc->xml() : std::string();
}

// The code and text of the framework error a call raises.
template <class F> std::pair<int32_t, std::string> ErrorOf(F&& f) {
  try {
    f();
  } catch (const EKvException& e) {
    return {e.Code, e.what()};
  } catch (const std::exception& e) {
    return {-1, e.what()};
  }
  return {0, {}};
}

} // namespace plu::test
