// The words and values of plu-host scripts, read without a module.
#include "loader/plu_host/script.h"

#include <gtest/gtest.h>

#include <fstream>

#include "loader/plu_host/value_json.h"
#include "support/temp_dir.h"

namespace plu::loader {
namespace {

using platform::Error;

// Blanks and tabs split words, but a json: value runs to the end of its JSON text, so the blanks
// in the array and in the quoted string stay. Leading, trailing and doubled blanks give no empty
// words, hence five words here.
TEST(ScriptWords, JsonValuesKeepTheirBlanks) {
  auto words = splitWords("  call  Name json:{\"a\": [1, 2]} ref:json:\"x y\"\ti:1 ");
  ASSERT_TRUE(words.ok()) << words.error().message;
  EXPECT_EQ(words.value(), (std::vector<std::string>{"call", "Name", R"(json:{"a": [1, 2]})",
                                                     R"(ref:json:"x y")", "i:1"}));
  // An array left open gives the word no end, and a character stuck to a closed value does not
  // start a new word. Both refuse the whole line instead of giving the words found so far.
  EXPECT_FALSE(splitWords("call X json:[1, 2").ok());
  EXPECT_FALSE(splitWords("call X json:[1]x").ok());
}

TEST(ScriptWords, TextEscapes) {
  // The raw literal hands the backslashes over as typed. \s stands for a blank, which lets a text
  // value hold one although a bare blank would end the word.
  auto text = unescapeText(R"(a\sb\r\n\t\\c)");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), "a b\r\n\t\\c");
  // An unknown escape and a backslash with nothing after it are errors; neither is copied through
  // as plain text.
  EXPECT_FALSE(unescapeText(R"(a\q)").ok());
  EXPECT_FALSE(unescapeText("a\\").ok());
}

// Runs single words through parseValue with a fixed variable lookup. The fixture keeps the targets
// of ref: words, so a value that was read stays usable until the test ends.
class ValueSyntax : public ::testing::Test {
protected:
  platform::Result<Variant> read(std::string_view word) {
    // This lookup plays the part of the script's variables: it knows $1 and fails for whatever
    // else it is asked.
    return parseValue(word, targets_, [](std::string_view w) -> platform::Result<Variant> {
      if (w == "$1") return Variant::fromText("first");
      return Error{2, "no " + std::string(w)};
    });
  }
  // Folds success and failure into one string, so a word that fails to parse shows its message in
  // the comparison instead of the test touching a value that is not there.
  std::string json(std::string_view word) {
    auto v = read(word);
    return v ? variantToJson(v.value()).dump() : "error: " + v.error().message;
  }
  // By-reference values hold pointers into this container. Appending to a deque leaves its
  // existing elements where they are, while a growing vector could move them and leave those
  // pointers dangling.
  std::deque<Variant> targets_;
};

// Plain JSON numbers choose their type by value: 5 fits I4, 5000000000 is above 2147483647 and
// becomes R8, as does 2.5. A JSON object names its type itself, and its array elements may be
// plain values that get the same treatment. A ref: word is shown through its target, so ref:i:7
// prints like i:7.
TEST_F(ValueSyntax, EveryFormGivesItsType) {
  struct Case {
    const char* word;
    const char* json;
  } const cases[] = {
      {"i:5", R"({"type":"I4","value":5})"},
      {"i:-2147483648", R"({"type":"I4","value":-2147483648})"},
      {"i2:-5", R"({"type":"I2","value":-5})"},
      {"d:1.5", R"({"type":"R8","value":1.5})"},
      {"cy:1.5", R"({"type":"CY","value":1.5})"},
      {"cy:-0.0001", R"({"type":"CY","value":-0.0001})"},
      {"b:1", R"({"type":"BOOL","value":true})"},
      {"b:0", R"({"type":"BOOL","value":false})"},
      {R"(s:a\sb\n)", R"({"type":"BSTR","value":"a b\n"})"},
      {"s:", R"({"type":"BSTR","value":""})"},
      {"empty", R"({"type":"EMPTY"})"},
      {"null", R"({"type":"NULL"})"},
      {"$1", R"({"type":"BSTR","value":"first"})"},
      {"ref:i:7", R"({"type":"I4","value":7})"},
      {"json:5", R"({"type":"I4","value":5})"},
      {"json:5000000000", R"({"type":"R8","value":5000000000.0})"},
      {"json:2.5", R"({"type":"R8","value":2.5})"},
      {"json:\"т\"", R"({"type":"BSTR","value":"т"})"},
      {"json:true", R"({"type":"BOOL","value":true})"},
      {"json:null", R"({"type":"NULL"})"},
      {"json:[1,\"a\"]",
       R"({"type":"ARRAY","dims":1,"value":[{"type":"I4","value":1},{"type":"BSTR","value":"a"}]})"},
      {R"(json:{"type":"ARRAY","dims":2,"value":[["a","b"],[1,2]]})",
       R"({"type":"ARRAY","dims":2,"value":[[{"type":"BSTR","value":"a"},{"type":"BSTR","value":"b"}],[{"type":"I4","value":1},{"type":"I4","value":2}]]})"},
      {R"(json:{"type":"I2","value":3})", R"({"type":"I2","value":3})"},
      {R"(json:{"type":"CY","value":2.25})", R"({"type":"CY","value":2.25})"},
      {R"(json:{"type":"UI1","value":255})", R"({"type":"UI1","value":255})"},
      {R"(json:{"type":"EMPTY"})", R"({"type":"EMPTY"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(json(c.word), c.json);
  }
}

// A CY amount is a 64-bit integer counting ten-thousandths: 12 is kept as 120000 and .5 as 5000.
// The limits need 19 digits, more than a double holds exactly, so both reading and printing must
// avoid a detour through double. Leading zeros do not count towards the range.
TEST_F(ValueSyntax, CurrencyTakesItsWholeRangeExactly) {
  struct Case {
    const char* word;
    int64_t scaled;
    const char* shown;
  } const cases[] = {
      {"cy:-922337203685477.5808", INT64_MIN, "-922337203685477.5808"},
      {"cy:922337203685477.5807", INT64_MAX, "922337203685477.5807"},
      {"cy:+922337203685477.5807", INT64_MAX, "922337203685477.5807"},
      {"cy:-0000922337203685477.5", -9223372036854775000, "-922337203685477.5"},
      {"cy:12", 120000, "12.0"},
      {"cy:.5", 5000, "0.5"},
      {"cy:-0", 0, "0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    auto v = read(c.word);
    ASSERT_TRUE(v.ok()) << v.error().message;
    EXPECT_EQ(v.value().cyVal.int64, c.scaled);
    const Json shown = variantToJson(v.value());
    // The text is compared, not a parsed number, since parsing to double would hide a wrong last
    // digit. Whole amounts print with ".0", and -0 prints as 0.0.
    EXPECT_EQ(shown.dump(), std::string(R"({"type":"CY","value":)") + c.shown + "}");
    // The output form reads back to the same amount.
    auto back = jsonToVariant(Json::parse(shown.dump()).value());
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back.value().cyVal.int64, c.scaled);
  }
}

// The first two words lie one ten-thousandth outside the limits: 922337203685477.5808 would need
// 9223372036854775808, which is INT64_MAX + 1. Refusal must come before the integer wraps round.
TEST_F(ValueSyntax, CurrencyBeyondItsRangeIsRefusedWithTheRange) {
  for (const char* word : {"cy:-922337203685477.5809", "cy:922337203685477.5808",
                           "cy:9999999999999999", "cy:-100000000000000000000"}) {
    SCOPED_TRACE(word);
    auto v = read(word);
    ASSERT_FALSE(v.ok());
    EXPECT_NE(v.error().message.find("-922337203685477.5808 .. 922337203685477.5807"),
              std::string::npos)
        << v.error().message;
  }
  // Typed JSON reaches the amount by another entry point, so the same limits are checked there
  // too, along with an exponent form far out of range.
  for (const char* json :
       {R"({"type":"CY","value":922337203685477.5808})",
        R"({"type":"CY","value":-922337203685477.5809})", R"({"type":"CY","value":1e300})"})
    EXPECT_FALSE(jsonToVariant(Json::parse(json).value()).ok()) << json;
  // Signs and digits only where a decimal amount has them.
  for (const char* word : {"cy:--5", "cy:1.-1", "cy:1.+1", "cy:+-1", "cy:1e3", "cy:-", "cy:."}) {
    SCOPED_TRACE(word);
    EXPECT_FALSE(read(word).ok());
  }
}

TEST_F(ValueSyntax, ByReferenceValuesPointAtKeptVariables) {
  auto v = read("ref:i:7");
  ASSERT_TRUE(v.ok());
  // The value itself carries just a pointer and the type it points at; the integer 7 lives in
  // targets_.
  EXPECT_EQ(v.value().vt, VT_BYREF | VT_I4);
  ASSERT_EQ(targets_.size(), 1u);
  *v.value().plVal = 9; // the callee writes through the reference
  EXPECT_EQ(targets_.front().lVal, 9);
  auto e = read("ref:empty");
  ASSERT_TRUE(e.ok());
  // An empty value has no type of its own to point at, so the reference is to a whole Variant, in
  // which a callee can store a result of another type.
  EXPECT_EQ(e.value().vt, VT_BYREF | VT_VARIANT);
}

// The file's UTF-8 text becomes the BSTR value as it stands, with no escapes or JSON applied to
// it. A file that cannot be found is an error, not an empty text.
TEST_F(ValueSyntax, FileGivesItsText) {
  test::TempDir dir;
  dir.write("doc.xml", "<Устройство/>");
  EXPECT_EQ(json("file:" + dir.file("doc.xml")), R"({"type":"BSTR","value":"<Устройство/>"})");
  EXPECT_FALSE(read("file:" + dir.file("missing")).ok());
}

// Several words miss by little: 2147483648 is one above the I4 maximum, 40000 exceeds the I2
// maximum of 32767, and 1.23456 has five decimals where CY keeps four. The two-dimensional array
// has rows of one and two elements, which no rectangular array can hold. A reference to a
// reference is refused, and $2 is unknown to the fixture's lookup.
TEST_F(ValueSyntax, BadWordsAreScriptErrors) {
  for (const char* word :
       {"5", "i:", "i:x", "i:2147483648", "i2:40000", "d:", "d:1,5", "cy:1.23456", "cy:", "b:2",
        "s:\\q", "ref:ref:i:1", "json:{\"a\":1}", "json:{\"type\":\"I4\",\"value\":1.5}",
        "json:{\"type\":\"NOPE\"}", "json:{\"type\":\"ARRAY\",\"dims\":2,\"value\":[[1],[1,2]]}",
        "$2", "x:1"}) {
    SCOPED_TRACE(word);
    EXPECT_FALSE(read(word).ok());
  }
}

} // namespace
} // namespace plu::loader
