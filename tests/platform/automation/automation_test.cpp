/*
 * Checks the automation value types and object registry for what they own and what they refuse.
 * Strings and arrays are built, placed in variants, copied and cleared, to show that a copy
 * survives its source. Arrays are also tested for bounds, storage order and locking. A small
 * reference-counted class is registered by name and created through the registry, and its static
 * count of destroyed objects shows whether references balance. That count is shared state, so the
 * test resets it before use.
 */
#include <gtest/gtest.h>

#include "platform/automation/bstr.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/error_info.h"
#include "platform/automation/safearray.h"
#include "platform/automation/unknown.h"
#include "platform/automation/variant.h"

namespace plu::platform::automation {
namespace {

TEST(Bstr, CountsUnitsAndRoundTripsUtf8) {
  // Units are UTF-16, not bytes or characters: the Cyrillic word has six UTF-8 bytes but three
  // units, and the emoji takes a surrogate pair, so "a" plus the emoji also makes three. The last
  // literal is read as a C string and ends at its NUL, leaving one unit.
  struct Case {
    const char* utf8;
    uint32_t units;
  } const cases[] = {
      {"", 0}, {"abc", 3}, {"Чек", 3}, {"a\xF0\x9F\x98\x80", 3}, {"x\0y", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    Bstr s{std::string_view(c.utf8)};
    EXPECT_EQ(bstrLen(s.get()), c.units);
    EXPECT_EQ(s.utf8(), c.utf8);
  }
  EXPECT_EQ(bstrLen(nullptr), 0u);
  EXPECT_EQ(utf16ToUtf8(u"\xD800"), "\xEF\xBF\xBD"); // a lone surrogate is replaced
  // With the length given, the NUL counts as an ordinary unit. bstrLen must therefore use the
  // stored length, since a scan for the terminator would stop at 1.
  Bstr with_nul{std::u16string_view(u"a\0b", 3)};
  EXPECT_EQ(bstrLen(with_nul.get()), 3u);
}

TEST(Variant, DeepCopyOwnsItsArrayAndText) {
  SafeArrayPtr array(safeArrayCreateVector(VT_VARIANT, 0, 2));
  ASSERT_TRUE(array);
  Variant text = Variant::fromText("Итого");
  int32_t i = 1;
  ASSERT_EQ(safeArrayPutElement(array.get(), &i, &text), S_OK);
  // release() gives up the array, so the variant becomes its one owner and it is not freed twice.
  Variant original = Variant::fromArray(array.release(), VT_VARIANT);
  Variant copy(original);
  ASSERT_NE(copy.parray, original.parray);
  // Clearing the source first makes the later read meaningful: an array or text shared with the
  // copy would be gone by then.
  original.clear();
  Variant element;
  ASSERT_EQ(safeArrayGetElement(copy.parray, &i, &element), S_OK);
  EXPECT_EQ(bstrToUtf8(element.bstrVal), "Итого");
}

TEST(Variant, CopyIndFollowsReferences) {
  int32_t target = 41;
  Variant ref = Variant::byRef(VT_I4, &target);
  Variant value;
  // The target changes after the reference was made, so getting 42 shows that the copy reads
  // through the pointer at copy time rather than taking an earlier snapshot.
  target = 42;
  ASSERT_EQ(variantCopyInd(value, ref), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 42);

  Variant inner = Variant::fromText("x");
  Variant ref_to_variant = Variant::byRef(VT_VARIANT, &inner);
  ASSERT_EQ(variantCopyInd(value, ref_to_variant), S_OK);
  EXPECT_EQ(value.vt, VT_BSTR);
  // The text is duplicated, since both variants free their own string when they are cleared.
  EXPECT_NE(value.bstrVal, inner.bstrVal);
}

TEST(SafeArray, BoundsIndicesAndStorageOrder) {
  // Each bound is a count followed by a lower bound, so {3, 1} ends at 1 + 3 - 1 = 3. The bound
  // queries number dimensions from 1, which makes 2 the last valid one here.
  const SAFEARRAYBOUND bounds[] = {{2, 0}, {3, 1}}; // [0..1, 1..3]
  SafeArrayPtr a(safeArrayCreate(VT_I4, bounds));
  ASSERT_TRUE(a);
  int32_t lo = 0, hi = 0;
  EXPECT_EQ(safeArrayGetLBound(a.get(), 2, &lo), S_OK);
  EXPECT_EQ(safeArrayGetUBound(a.get(), 2, &hi), S_OK);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  EXPECT_EQ(safeArrayGetUBound(a.get(), 3, &hi), DISP_E_BADINDEX);
  for (int32_t r = 0; r <= 1; ++r)
    for (int32_t c = 1; c <= 3; ++c) {
      const int32_t idx[] = {r, c};
      // The value encodes its own indices, for example 12 for [1,2], so a cell stored in the wrong
      // place shows up in the storage check below.
      const int32_t value = r * 10 + c;
      ASSERT_EQ(safeArrayPutElement(a.get(), idx, &value), S_OK);
    }
  // Every pair leaves the array by one step in one dimension: above and below the first, then
  // below and above the second.
  const int32_t outside[][2] = {{2, 1}, {-1, 1}, {0, 0}, {0, 4}};
  for (const auto& idx : outside) {
    int32_t v;
    EXPECT_EQ(safeArrayGetElement(a.get(), idx, &v), DISP_E_BADINDEX);
  }
  void* data = nullptr;
  ASSERT_EQ(safeArrayAccessData(a.get(), &data), S_OK);
  const auto* cells = static_cast<const int32_t*>(data);
  EXPECT_EQ(cells[0], 1);  // [0,1]
  EXPECT_EQ(cells[1], 11); // [1,1]: the first index varies fastest
  EXPECT_EQ(cells[2], 2);
  // Access to the data holds a lock, and a refused destroy leaves the array intact. The unlock
  // must follow, or the owner could not free the array at the end.
  EXPECT_EQ(safeArrayDestroy(a.get()), E_UNEXPECTED); // locked
  ASSERT_EQ(safeArrayUnaccessData(a.get()), S_OK);
}

TEST(SafeArray, RefusesImpossibleSizesAndTypes) {
  // The product of the two counts still fits 64 bits, but multiplied by the size of a variant it
  // does not. The size check has to notice this instead of allocating a small wrapped amount.
  const SAFEARRAYBOUND huge[] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
  EXPECT_EQ(safeArrayCreate(VT_VARIANT, huge), nullptr);
  EXPECT_EQ(safeArrayCreateVector(VT_NULL, 0, 1), nullptr);
  // A length of zero is valid and gives a real array, distinct from the null that reports a
  // failure.
  SafeArrayPtr empty(safeArrayCreateVector(VT_BSTR, 0, 0));
  EXPECT_TRUE(empty);
}

// Counts its destructions, so a test can tell a leaked reference (count too low) from one released
// too early (count rises too soon).
struct Counted final : IUnknown {
  inline static int destroyed = 0;
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(this);
      // The caller receives a reference of its own and must release it. On an unknown interface
      // the out pointer is set to null and no reference is taken.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  virtual ~Counted() { ++destroyed; }
  PLU_IMPLEMENT_REFCOUNT(Counted);
};

TEST(Interfaces, RegistryCreatesAndCountsReferences) {
  const CLSID clsid{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
  registerClass("Test.Counted", clsid, [] {
    auto* c = new Counted;
    // The factory hands the new object over together with this reference, which createInstance has
    // to pass on or drop.
    c->AddRef();
    return static_cast<IUnknown*>(c);
  });
  Counted::destroyed = 0;
  {
    void* raw = nullptr;
    ASSERT_EQ(createInstance("TEST.counted", IID_IUnknown, &raw), S_OK);
    // adopt takes over the reference createInstance returned without adding another. The two
    // variants hold their own, so the object dies when all three go out of scope.
    auto obj = ComPtr<IUnknown>::adopt(static_cast<IUnknown*>(raw));
    Variant held = Variant::fromUnknown(obj.get());
    Variant copy(held);
    EXPECT_EQ(Counted::destroyed, 0);
  }
  EXPECT_EQ(Counted::destroyed, 1);
  void* raw = nullptr;
  EXPECT_EQ(createInstance("Test.Missing", IID_IUnknown, &raw), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(createInstance(clsid, IID_IDispatch, &raw), E_NOINTERFACE);
  // The missing class created nothing. The IDispatch request did create an object and then failed
  // to get the interface, so the second destruction shows that the factory's reference was dropped
  // on that path.
  EXPECT_EQ(Counted::destroyed, 2);
}

TEST(ErrorInfo, TakeClears) {
  setErrorInfo({"src", "Ошибка"});
  auto info = takeErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->description, "Ошибка");
  // Taking the record empties the slot, so an old error cannot be reported again for a later call.
  EXPECT_FALSE(takeErrorInfo());
}

} // namespace
} // namespace plu::platform::automation
