// A device as the settings dialog sees it, with fixed answers and a record of what was asked.
#pragma once

#include <string>
#include <vector>

#include "src/base/kvSettingsForms.h"

namespace plu::test {

// String reads, writes, resets and the test steps each append a line to one list, so a test can
// check their order; the description, printer names, name comparison and font parsing leave no
// entry. Values written are not stored, so later reads don't change.
class FakeSettingsDevice final : public ISettingsDevice {
public:
  [[nodiscard]] SettingsDescription Description() const override {
    return {"Модель", "1.2.3", "Принтер чеков", "Разработчик", "", "почта;телефон"};
  }
  [[nodiscard]] std::string GetString(std::string_view name) const override {
    log("GetString " + std::string(name));
    return name == "WinPrinter" ? "Касса №1" : "";
  }
  [[nodiscard]] bool SetParamText(std::string_view name, std::string_view value,
                                  std::string& error) override {
    log("SetParamText " + std::string(name) + "=" + std::string(value));
    // On success error keeps whatever the caller had in it.
    if (name != "RowLength") return true;
    error = "Недопустимое значение";
    return false;
  }
  void SetDefaults() override { log("SetDefaults"); }
  void RestoreOpeningValues() override { log("RestoreOpeningValues"); }
  void BeginTest() override { log("BeginTest"); }
  [[nodiscard]] bool RunTest(std::string& text) override {
    log("RunTest");
    text = "Нет бумаги";
    return false;
  }
  void EndTest(bool& ok, std::string& text) override {
    // Logged before both arguments change: after RunTest's results the entry is "EndTest 0 Нет
    // бумаги", and the caller gets back true and "Нет бумаги!".
    log("EndTest " + std::to_string(ok) + " " + text);
    ok = !ok;
    text += "!";
  }
  [[nodiscard]] std::vector<std::string> PrinterNames() const override {
    return {"Касса №1", "", "lp"};
  }
  [[nodiscard]] bool SameName(std::string_view a, std::string_view b) const override {
    // Compares byte lengths only, so "lp" matches "ab".
    return a.size() == b.size();
  }
  [[nodiscard]] SettingsFont ParseFont(std::string_view text) const override {
    // Without a semicolon find gives npos and the whole text becomes the name; the size stays 9
    // even for "Arial;12".
    return {std::string(text.substr(0, text.find(';'))), 9};
  }

  // Mutable because const methods such as GetString record here too.
  mutable std::vector<std::string> calls;

private:
  void log(std::string call) const { calls.push_back(std::move(call)); }
};

} // namespace plu::test
