// GlobalId text forms: the strict parser, its exact error, and the variant test built on it.
#include "src/base/kvTypes.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "src/base/kvErrors.h"

namespace plu {
namespace {

using platform::automation::Variant;

constexpr GlobalId kSample{
    0x761D2911, 0x3335, 0x478B, {0xA4, 0x81, 0x81, 0xBC, 0x22, 0xAA, 0x96, 0x3F}};
constexpr const char* kNotGlobalId = "Значение не является идентификатором объекта.";

TEST(GlobalIdText, ParsesOnlyTheBracedForm) {
  struct Case {
    const char* text;
    // The empty text is the one accepted form without braces and gives GUID_NULL, the same value
    // as the braced zeros. Digits may be in either case.
    std::optional<GlobalId> expected; // nullopt: the parse fails
  } const cases[] = {
      {"", GUID_NULL},
      {"{761D2911-3335-478B-A481-81BC22AA963F}", kSample},
      {"{761d2911-3335-478b-a481-81bc22aa963f}", kSample},
      {"{00000000-0000-0000-0000-000000000000}", GUID_NULL},
      {"761D2911-3335-478B-A481-81BC22AA963F", std::nullopt},    // 36 characters, no braces
      {" {761D2911-3335-478B-A481-81BC22AA963F}", std::nullopt}, // blank before
      {"{761D2911-3335-478B-A481-81BC22AA963F} ", std::nullopt}, // blank after
      {"{761D2911-3335-478B-A481-81BC22AA963G}", std::nullopt},  // bad digit
      {"{761D2911-3335-478B-A481-81BC22AA96-F}", std::nullopt},  // sign where a digit goes
      {"{761D2911-3335-478B-A481-81BC22AA963}", std::nullopt},   // one digit short
      {"{761D2911-3335-478B-A481-81BC22AA963F0}", std::nullopt}, // one digit more
      {"{761D2911 3335-478B-A481-81BC22AA963F}", std::nullopt},  // blank for a hyphen
      {"(761D2911-3335-478B-A481-81BC22AA963F)", std::nullopt},  // other brackets
      {"abc", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Accepted texts go through both the UTF-8 and the UTF-16 overload, rejected ones through the
    // UTF-8 overload alone.
    if (c.expected) {
      EXPECT_EQ(StrToGlobalId(c.text), *c.expected);
      EXPECT_EQ(StrToGlobalId(platform::automation::utf8ToUtf16(c.text)), *c.expected);
      continue;
    }
    // EKvException must be caught ahead of Exception: in the other order a coded exception with
    // the same message would pass unnoticed.
    try {
      (void)StrToGlobalId(c.text);
      ADD_FAILURE() << "no exception";
    } catch (const EKvException&) {
      ADD_FAILURE() << "a coded exception where the plain one belongs";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), kNotGlobalId);
    }
  }
}

TEST(GlobalIdText, ToTextIsBracedUpperCase) {
  EXPECT_EQ(GlobalIdToStr(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(GlobalIdToStr(StrToGlobalId("{761d2911-3335-478b-a481-81bc22aa963f}")),
            "{761D2911-3335-478B-A481-81BC22AA963F}");
  // Distinct bytes expose a swapped order. The first three fields print as whole numbers, high
  // digits first; Data4 prints byte by byte, with a hyphen after its second byte, 0A.
  GlobalId bytes{0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
  EXPECT_EQ(GlobalIdToStr(bytes), "{01020304-0506-0708-090A-0B0C0D0E0F10}");
}

TEST(GlobalIdText, VarIsGlobalIdNeverRaises) {
  Variant good = Variant::fromText("{761D2911-3335-478B-A481-81BC22AA963F}");
  Variant empty = Variant::fromText("");
  Variant bad = Variant::fromText("abc");
  Variant number = Variant::fromI4(5);
  Variant ansi;
  // vt decides which union member is read, so it has to be set together with strVal.
  ansi.vt = VT_STRING;
  ansi.strVal = platform::automation::ansiAlloc("{761d2911-3335-478b-a481-81bc22aa963f}");
  // by_ref points at this local pointer, which in turn borrows the string of good; both must stay
  // alive during the checks.
  BSTR text = good.bstrVal;
  Variant by_ref = Variant::byRef(VT_BSTR, &text);

  EXPECT_TRUE(VarIsGlobalId(good));
  // An empty text counts as an identifier, in line with the parser, but an empty Variant does not.
  EXPECT_TRUE(VarIsGlobalId(empty));
  EXPECT_TRUE(VarIsGlobalId(ansi));
  EXPECT_TRUE(VarIsGlobalId(by_ref));
  EXPECT_FALSE(VarIsGlobalId(bad));
  EXPECT_FALSE(VarIsGlobalId(number));
  EXPECT_FALSE(VarIsGlobalId(Variant()));
}

TEST(GlobalIdText, NewIdsAreDistinctRandomGuids) {
  GlobalId a = NewGlobalId();
  GlobalId b = NewGlobalId();
  EXPECT_TRUE(SameGlobalId(a, a));
  EXPECT_FALSE(SameGlobalId(a, b));
  EXPECT_FALSE(SameGlobalId(a, GUID_NULL));
  // The top four bits of Data3 hold the version, 4 for random GUIDs. The mask 0xC0 keeps the top
  // two bits of Data4[0], which must be binary 10, so that byte lies between 0x80 and 0xBF.
  EXPECT_EQ(a.Data3 >> 12, 4);
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
  // The text form must lose nothing: parsing it gives back the same identifier.
  EXPECT_EQ(StrToGlobalId(GlobalIdToStr(a)), a);
}

} // namespace
} // namespace plu
