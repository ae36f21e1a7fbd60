// The loader's JSON reader and writer.
#include "loader/plu_host/json.h"

#include <gtest/gtest.h>

namespace plu::loader {
namespace {

// Parses text into values, reads them back by key, index and kind, and writes them out again.
// Integers and doubles stay distinct both ways, a missing key reads as null, and a surrogate pair
// becomes one character. Malformed text yields a failed result.
TEST(Json, ReadsAndWritesEveryKind) {
  auto j =
      Json::parse(R"( {"a":[1,-2,1.5,true,false,null],"b":"x\"y\\z\n\u0416\ud83d\ude00","c":{}} )");
  ASSERT_TRUE(j.ok()) << j.error().message;
  EXPECT_TRUE(j.value()["a"][0].isInteger());
  EXPECT_EQ(j.value()["a"][1].integer(), -2);
  EXPECT_FALSE(j.value()["a"][2].isInteger());
  EXPECT_DOUBLE_EQ(j.value()["a"][2].number(), 1.5);
  EXPECT_EQ(j.value()["b"].string(), "x\"y\\z\nЖ😀");
  EXPECT_TRUE(j.value()["missing"].isNull());
  EXPECT_EQ(j.value().dump(), R"({"a":[1,-2,1.5,true,false,null],"b":"x\"y\\z\nЖ😀","c":{}})");
  // A whole double stays a double when written.
  EXPECT_EQ(Json(2.0).dump(), "2.0");
  EXPECT_EQ(Json(std::string("\x01\t")).dump(), R"("\u0001\t")");
}

TEST(Json, RefusesMalformedText) {
  for (const char* text : {"", "[1,", "{\"a\" 1}", "[1] 2", "\"open", "tru", "{\"a\":1,}", "-",
                           "\"\\q\"", "[\"a\nb\"]"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Json::parse(text).ok());
  }
  // The brackets balance, so it is the nesting depth of 100 that is refused.
  std::string deep(100, '[');
  EXPECT_FALSE(Json::parse(deep + std::string(100, ']')).ok());
}

// Gives the bytes taken by the first value, ignoring what follows. Brackets inside strings do not
// count, nor does an escaped quote end one: "a\"b" is 6. An unclosed value gives 0, a stray
// closing bracket 1.
TEST(Json, ValueLengthFollowsNestingAndStrings) {
  struct Case {
    const char* text;
    size_t length;
  } const cases[] = {
      {R"({"a": [1, "] }"]} rest)", 17},
      {R"("a b" rest)", 5},
      {R"("a\"b" x)", 6},
      {"12 x", 2},
      {"[1, [2]", 0},
      {"]", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Json::valueLength(c.text), c.length);
  }
}

} // namespace
} // namespace plu::loader
