// tests/support/table_fixture.h -- table objects filled for a test, and bytes shown as hex for
// byte-exact comparisons. Header-only: it needs the base library the test links.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/error_info.h"
#include "src/base/kvSafeArray.h"

namespace plu::test {

// "03 00 00 00 ..."
inline std::string hex(std::span<const uint8_t> bytes) {
  std::string out;
  char cell[4];
  for (uint8_t b : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", b);
    out += cell;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// 32-bit words as a record's little-endian bytes.
inline std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

// A table of rows x cols cells given row by row.
inline platform::automation::ComPtr<ISafeArray>
tableOf(int32_t rows, int32_t cols, const std::vector<platform::automation::Variant>& cells) {
  auto t = CreateSafeArray();
  EXPECT_EQ(t->SetBounds(rows, cols), S_OK);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j)
      EXPECT_EQ(t->SetValue(i, j, cells[i * cols + j]), S_OK);
  return t;
}

// A storage-file method of a table called as a host calls it: its result, Ok, and the text of
// the thread's error information.
struct FileCall {
  HRESULT hr;
  bool ok;
  std::string error;
};
using FileMethod = HRESULT (ISafeArray::*)(BSTR, VARIANT_BOOL*);
inline FileCall fileCall(ISafeArray* t, FileMethod method, const std::string& path) {
  using namespace platform::automation;
  Bstr name(std::string_view{path});
  VARIANT_BOOL ok = VARIANT_TRUE;
  clearErrorInfo();
  const HRESULT hr = (t->*method)(name.get(), &ok);
  auto info = takeErrorInfo();
  return {hr, ok == VARIANT_TRUE, info ? info->description : ""};
}

} // namespace plu::test
