// Laying document data out by a template: binding, widths, row counts and rows.
#include "src/templates/uTemplateObj.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "src/base/kvErrors.h"
#include "src/templates/uTemplateXml.h"
#include "template_values.h"

namespace plu {
namespace {

using test::At;
using test::Number;
using test::Pairs;
using test::Text;
using test::Variant;

// Takes template XML through the loader and the layout and compares the printed text. The loader
// yields a template value whose sections table goes to RenderTemplate together with document data
// built by Pairs; tests that need the model itself call Build and then Render on TTemplateObj,
// because column widths are checked only after rendering. Expected text consists of rows padded to
// the row width, each ended by CR LF. Failing input must raise an exception and give no partial
// text.
Variant templateOf(const std::string& xml) {
  int32_t number = 0;
  std::string description;
  Variant tmpl;
  LoadTemplateXml(xml, number, description, tmpl);
  // ASSERT macros return without a value, so they cannot be used in a function that returns one; a
  // failed load is recorded here and the test goes on.
  EXPECT_FALSE(tmpl.isEmpty()) << xml;
  return tmpl;
}

// Elements 0 and 1 of the template value hold the number and the description; element 2 is the
// sections table the layout works on.
Variant sectionsOf(const std::string& xml) {
  return At(templateOf(xml), {2});
}

// Padding counts characters by skipping UTF-8 continuation bytes (10xxxxxx). "Хлеб x 2" has 12
// bytes but 8 characters, so 12 blanks are added. The text must not be longer than the width,
// since the difference is unsigned.
std::string row(std::string_view text, size_t width = 20) {
  std::string s(text);
  s.append(width -
               std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }),
           ' ');
  return s + "\r\n";
}

// The first column is fixed at 5 characters and the second takes what is left of the row, aligned
// right.
const char* const kReceipt = R"(<Template><Section Name="Итог">
  <CompositeString MinRows="1" MaxRows="3">
    <CompositeField Length="5"><Field IsParameter="False" Value="Итого"/></CompositeField>
    <CompositeField Resizable="True" Length="1" HorizontalAlign="1">
      <Field Name="Sum" Type="1" Format="NFD=2" IsParameter="True"/></CompositeField>
  </CompositeString></Section></Template>)";

TEST(RenderTemplate, FixedTextAndResizableNumber) {
  const Variant data = Pairs({{"Итог", Pairs({{"Sum", Number(1234.5)}})}});
  // The width 10 is raised to 20, so the number gets 20 - 5 = 15 characters: 8 blanks and
  // "1234,50". At 22 it gets 17.
  EXPECT_EQ(RenderTemplate(sectionsOf(kReceipt), data, 10), "Итого        1234,50\r\n");
  EXPECT_EQ(RenderTemplate(sectionsOf(kReceipt), data, 22), "Итого          1234,50\r\n");
}

TEST(RenderTemplate, RowWidthAtLeastTwenty) {
  const Variant sections = sectionsOf(
      R"(<Template><Section Name="S"><CompositeString MinRows="1"/></Section></Template>)");
  // An empty value is enough to bring the section in; its name in the data decides that it is
  // printed, not its content.
  const Variant data = Pairs({{"S", Variant()}});
  for (const auto& [given, width] : {std::pair{10, 20}, {-5, 20}, {20, 20}, {21, 21}}) {
    SCOPED_TRACE(given);
    EXPECT_EQ(RenderTemplate(sections, data, given), std::string(width, ' ') + "\r\n");
  }
}

TEST(RenderTemplate, ColumnWidthsShareTheFreeRow) {
  const Variant sections = sectionsOf(R"(<Template><Section Name="S">
    <CompositeString><CompositeField Length="15"/>
      <CompositeField Resizable="True" Length="1"/><CompositeField Resizable="True" Length="1"/>
    </CompositeString>
    <CompositeString><CompositeField Length="10"/>
      <CompositeField Resizable="True" Length="1"/><CompositeField Resizable="True" Length="3"/>
    </CompositeString>
    <CompositeString><CompositeField Length="4"/><CompositeField Length="7"/></CompositeString>
    <CompositeString><CompositeField Length="4"/><CompositeField Resizable="True"/></CompositeString>
    <CompositeString><CompositeField Length="30"/><CompositeField Resizable="True" Length="1"/>
    </CompositeString></Section></Template>)");
  TTemplateObj layout;
  layout.Build(sections, 20);
  (void)layout.Render(Pairs({{"S", Variant()}}));
  // Each resizable column gets the free width times its Length over the sum of the resizable
  // Lengths. With 20 - 15 = 5 free and Lengths 1 and 1, both get 2.5, rounded to 2, and one
  // character stays unused. With 10 free and Lengths 1 and 3, 2.5 becomes 2 and 7.5 becomes 8, so
  // halves go to the even number. Fixed columns keep their Length, a resizable column without
  // Length gets 0, and an overfull row leaves a negative width: 20 - 30 = -10.
  const std::vector<std::vector<int64_t>> expected = {
      {15, 2, 2}, {10, 2, 8}, {4, 7}, {4, 0}, {30, -10}};
  const auto& groups = layout.Sections[0].CompositeStrings;
  // Stops the test on a wrong count, because the loop below indexes the groups by the expected
  // size.
  ASSERT_EQ(groups.Count(), expected.size());
  for (size_t g = 0; g < expected.size(); ++g) {
    SCOPED_TRACE(g);
    std::vector<int64_t> widths;
    for (const auto& column : groups[g].CompositeFields)
      widths.push_back(column->Width);
    EXPECT_EQ(widths, expected[g]);
  }
}

TEST(RenderTemplate, DataBinding) {
  const Variant sections = sectionsOf(R"(<Template>
    <Section Name="Строка"><CompositeString MinRows="1" MaxRows="1">
      <CompositeField Length="20"><Field Name="Товар" IsParameter="true"/>
        <Field Value=" x" IsParameter="FALSE"/>
        <Field Name="Кол" Prefix=" " IsParameter="True"/></CompositeField>
    </CompositeString></Section>
    <Section Name="Unused"><CompositeString MinRows="1"/></Section></Template>)");
  // The data drives the output: each matching entry prints the section once, in data order and
  // without regard to case. "Nothing" matches no section and is skipped, and the section "Unused"
  // has no entry and stays out despite its MinRows of 1. When a key occurs twice in one entry the
  // later value wins, so "Молоко" replaces "Сыр".
  const Variant data = Pairs({
      {"СТРОКА", Pairs({{"товар", Text("Хлеб")}, {"Кол", Variant::fromI4(2)}})},
      {"Nothing", Variant::fromI4(5)},
      {"строка", Pairs({{"Товар", Text("Сыр")}, {"ТОВАР", Text("Молоко")}})},
  });
  EXPECT_EQ(RenderTemplate(sections, data, 20), row("Хлеб x 2") + row("Молоко x "));
}

// PrintEmptyData decides about a group whose parameter fields find no data. With "false" the whole
// group is dropped, prefix and postfix included; with "True" it prints "[]". The second group
// holds only fixed text and is printed in both cases.
TEST(RenderTemplate, MissingDataAndPrintEmptyData) {
  const char* const xml = R"(<Template><Section Name="S">
    <CompositeString MinRows="1" MaxRows="1" PrintEmptyData="%s">
      <CompositeField Length="20"><Field Name="Card" Prefix="[" Postfix="]" IsParameter="True"/>
      </CompositeField></CompositeString>
    <CompositeString MinRows="1" MaxRows="1">
      <CompositeField Length="20"><Field Value="fixed" IsParameter="False"/></CompositeField>
    </CompositeString></Section></Template>)";
  const Variant data = Pairs({{"S", Pairs({{"Other", Text("1")}})}});
  EXPECT_EQ(RenderTemplate(sectionsOf(FormatText(xml, {"false"})), data, 20), row("fixed"));
  EXPECT_EQ(RenderTemplate(sectionsOf(FormatText(xml, {"True"})), data, 20),
            row("[]") + row("fixed"));
  const Variant given = Pairs({{"S", Pairs({{"card", Text("42")}})}});
  EXPECT_EQ(RenderTemplate(sectionsOf(FormatText(xml, {"false"})), given, 20),
            row("[42]") + row("fixed"));
}

// The cell asks for as many rows as its text needs, here 12 characters at width 5, so 3. MaxRows
// limits that number and MinRows fills up with blank rows. Cutting and marking need one row, so
// only MinRows 4 makes such a group taller.
TEST(RenderTemplate, RowCountsWrapIntoMaxRows) {
  const char* const xml = R"(<Template><Section Name="S">
    <CompositeString MinRows="%s" MaxRows="%s"><CompositeField Length="5" TextPlacement="%s">
      <Field Name="T" IsParameter="True"/></CompositeField></CompositeString></Section></Template>)";
  const Variant data = Pairs({{"S", Pairs({{"T", Text("ABCDEFGHIJKL")}})}});
  struct Case {
    const char *min_rows, *max_rows, *placement;
    std::string text;
  } const cases[] = {
      {"0", "5", "0", row("ABCDE") + row("FGHIJ") + row("KL")},
      {"0", "2", "0", row("ABCDE") + row("FGHIJ")}, // wrapped cell keeps its start (left)
      {"0", "5", "1", row("ABCDE")},
      {"0", "5", "2", row("#####")},
      {"4", "5", "1", row("ABCDE") + row("") + row("") + row("")},
      {"1", "0", "0", ""}, // MaxRows 0 with columns prints nothing
      {"1", "-3", "0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.min_rows) + "/" + c.max_rows + "/" + c.placement);
    EXPECT_EQ(RenderTemplate(sectionsOf(FormatText(xml, {c.min_rows, c.max_rows, c.placement})),
                             data, 20),
              c.text);
  }
}

// The code page prints a character beyond the 16-bit range as one "?", so it takes one cell.
TEST(RenderTemplate, CharactersOutsideTheCodePageTakeOneCell) {
  const char* const xml = R"(<Template><Section Name="S">
    <CompositeString MinRows="1" MaxRows="3">
      <CompositeField Length="5" TextPlacement="%s" HorizontalAlign="%s">
        <Field Name="T" IsParameter="True"/></CompositeField>
      <CompositeField Length="3"><Field Value="|Z|" IsParameter="False"/></CompositeField>
    </CompositeString></Section></Template>)";
  struct Case {
    const char *placement, *align, *text;
    std::string printed;
  } const cases[] = {
      {"0", "0", "ab😀cdefgh😀", row("ab?cd|Z|") + row("efgh?")},
      {"1", "0", "ab😀cdefgh😀", row("ab?cd|Z|")},
      {"1", "1", "ab😀cdefgh😀", row("efgh?|Z|")},
      {"2", "0", "ab😀cd", row("ab?cd|Z|")},
      {"0", "0", "中文ab", row("??ab |Z|")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.placement) + "/" + c.align + " " + c.text);
    const Variant data = Pairs({{"S", Pairs({{"T", Text(c.text)}})}});
    EXPECT_EQ(RenderTemplate(sectionsOf(FormatText(xml, {c.placement, c.align})), data, 20),
              c.printed);
  }
}

TEST(RenderTemplate, ColumnsBeyondTheRowAreNotWritten) {
  // The first cell fits its 30 characters into one row, so the second row allowed by MaxRows is
  // not used. The finished row is cut at 20 characters, and the second column, which would start
  // at 30, leaves no trace and does not wrap.
  const Variant sections = sectionsOf(R"(<Template><Section Name="S">
    <CompositeString MinRows="1" MaxRows="2">
      <CompositeField Length="30"><Field Value="0123456789abcdefghijKLMNOPQRST" IsParameter="0"/>
      </CompositeField>
      <CompositeField Length="5"><Field Value="after" IsParameter="0"/></CompositeField>
    </CompositeString></Section></Template>)");
  EXPECT_EQ(RenderTemplate(sections, Pairs({{"S", Variant()}}), 20), row("0123456789abcdefghij"));
}

TEST(RenderTemplate, BadInputFailsTheWholeLayout) {
  const Variant with_parameter = sectionsOf(kReceipt);
  const Variant no_parameter = sectionsOf(
      R"(<Template><Section Name="S"><CompositeString MinRows="1" MaxRows="1"><CompositeField
         Length="3"><Field Value="abc" IsParameter="False"/></CompositeField></CompositeString>
         </Section></Template>)");
  // The two IsParameter cases fail although their data names no section, so the conversion does
  // not depend on bound data. The one-dimensional case passes a whole template value as data,
  // which is an array but not a table of names and values.
  struct Case {
    const char* name;
    Variant sections, data;
    const char* message;
  } const cases[] = {
      {"field without IsParameter",
       sectionsOf("<Template><Section><CompositeString><CompositeField><Field Name='a'/>"
                  "</CompositeField></CompositeString></Section></Template>"),
       Pairs({}), "Could not convert variant of type (OleStr) into type (Boolean)"},
      {"IsParameter no Boolean",
       sectionsOf("<Template><Section><CompositeString><CompositeField><Field "
                  "IsParameter='yes'/></CompositeField></CompositeString></Section></Template>"),
       Pairs({}), "Could not convert variant of type (OleStr) into type (Boolean)"},
      {"data no array", with_parameter, Text("Итог"), "Invalid argument"},
      {"data one-dimensional", with_parameter, templateOf(kReceipt),
       "Variant or safe array index out of bounds"},
      {"section data no array", with_parameter, Pairs({{"Итог", Variant::fromI4(1)}}),
       "Invalid argument"},
      {"sections no array", Variant(), Pairs({}), "Invalid argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)RenderTemplate(c.sections, c.data, 20);
      // Unlike FAIL, this records the failure and lets the remaining cases run.
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // A section without parameter fields never reads its data.
  EXPECT_EQ(RenderTemplate(no_parameter, Pairs({{"s", Variant::fromI4(1)}}), 20), row("abc"));
}

TEST(RenderTemplate, SizesBeyondTheCapsFail) {
  const char* const xml = R"(<Template><Section Name="S"><CompositeString MinRows="%s"
    MaxRows="%s"><CompositeField Length="%s"/></CompositeString></Section></Template>)";
  // Each case pushes one size over its limit and keeps the others small: the row width, the row
  // count and the column length. MinRows and MaxRows are both raised in the second case so that
  // neither holds the other down.
  struct Case {
    const char *min_rows, *max_rows, *length;
    int32_t row_width;
  } const cases[] = {
      {"1", "1", "1", static_cast<int32_t>(kMaxRowWidth) + 1},
      {"2147483647", "2147483647", "1", 20},
      {"1", "1", "2147483647", 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.min_rows) + "/" + c.length + "/" + std::to_string(c.row_width));
    try {
      (void)RenderTemplate(sectionsOf(FormatText(xml, {c.min_rows, c.max_rows, c.length})),
                           Pairs({{"S", Variant()}}), c.row_width);
      ADD_FAILURE() << "no error";
    } catch (const EKvException& e) {
      EXPECT_EQ(e.Code, 20048);
    }
  }
  // Right at the cap the row is still laid out.
  EXPECT_EQ(RenderTemplate(sectionsOf(FormatText(xml, {"1", "1", "1"})), Pairs({{"S", Variant()}}),
                           static_cast<int32_t>(kMaxRowWidth))
                .size(),
            static_cast<size_t>(kMaxRowWidth) + 2);
}

TEST(TemplateModel, CopyFromKeepsAttributesNotRenderedState) {
  TTemplateObj layout;
  layout.Build(sectionsOf(kReceipt), 30);
  (void)layout.Render(Pairs({{"Итог", Pairs({{"Sum", Number(5)}})}}));
  TSectionList copy;
  copy.CopyFrom(layout.Sections, nullptr);
  const TSectionItem& section = copy[0];
  EXPECT_EQ(section.Name, "Итог");
  EXPECT_EQ(section.RowWidth, 30);
  const auto& group = section.CompositeStrings[0];
  // The back pointers must lead to the copied section. Pointers taken over from the source would
  // tie the copy to the lifetime of the other layout.
  EXPECT_EQ(group.Section, &section);
  EXPECT_TRUE(group.Lines.empty());
  EXPECT_EQ(group.CompositeFields[1].Fields[0].Format, "NFD=2");
  EXPECT_EQ(group.CompositeFields[1].Fields[0].Section, &section);
  EXPECT_EQ(group.CompositeFields[1].Width, 0);
  EXPECT_EQ(copy.Owner, nullptr);

  // A list accepts only a source of a matching kind; copying sections into a field list raises an
  // error.
  TFieldList fields(nullptr);
  try {
    fields.CopyFrom(layout.Sections, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Не перекрыт");
  }
}

} // namespace
} // namespace plu
