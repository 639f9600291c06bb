/*
 * Runs parse over single lines and checks the outcome, the field texts and the separator numbers
 * it hands back. Most tests go through the split helper, which pads the line, calls parse and
 * copies the results into a Split. The overflow test calls parse directly, because it needs guard
 * values around the output arrays. The last test covers nblankl and nblankr, which give positions
 * counted from 1.
 */
#include "text/field_splitter.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace gridexposure::text {
namespace {

struct Split {
  SplitOutcome outcome;
  // Owned copies, because the views that parse fills in refer to text which is gone once split
  // returns.
  std::vector<std::string> fields;
  std::array<int32_t, fields_per_line> which_separator;
};

// Splits `content` as the run does: separator ",", 32-character fields, 100 of them, the line
// padded with blanks to 2056 characters.
Split split(const std::string& content, std::string_view separators = ",",
            std::size_t width = text_field_width, bool is_padded = true) {
  std::string line = content;
  // Only shorter lines are padded, so content of 2056 characters or more reaches parse unchanged.
  if (is_padded && line.size() < 2056) line.resize(2056, ' ');
  Split result{};
  // No separator has the number -1, so a position that parse leaves alone can be told from one it
  // wrote.
  result.which_separator.fill(-1);
  std::array<std::string_view, fields_per_line> fields;
  // Starts negative so that the copying loop below does nothing if parse leaves the count unset.
  int32_t count = -1;
  result.outcome = parse(line, separators, count, result.which_separator, fields, width);
  for (int32_t i = 0; i < count; ++i) result.fields.emplace_back(fields[i]);
  return result;
}

struct SplitCase {
  const char* name;
  std::string line;
  std::vector<std::string> fields;
};

// A line whose only non-blank character is its first yields no field, even for a letter, while
// "a," yields two. A lone "," gives one empty field but ",," gives three, so the field count is
// not simply separators plus one.
TEST(FieldSplitter, SplitsEveryEdgeCaseOfTheRunsLines) {
  const std::vector<SplitCase> cases = {
      {"all blanks", "", {}},
      {"single non-blank character", "a", {}},
      {"two characters", "ab", {"ab"}},
      {"three fields", "a,b,c", {"a", "b", "c"}},
      {"leading blanks dropped", "  a , b", {"a", "b"}},
      {"inner blank kept", "a b,c", {"a b", "c"}},
      {"empty middle field", "a,,b", {"a", "", "b"}},
      {"blank middle field", "a, ,b", {"a", "", "b"}},
      {"empty first field", ",a", {"", "a"}},
      {"empty last field", "a,b,", {"a", "b", ""}},
      {"lone separator", ",", {""}},
      {"two separators", ",,", {"", "", ""}},
      {"field cut to 32", std::string(40, 'z') + ",b", {std::string(32, 'z'), "b"}},
      {"quotes are ordinary", "'a,b',c", {"'a", "b'", "c"}},
      {"tab is ordinary", "\ta\t,b", {"\ta\t", "b"}},
      {"nul and 0xff are ordinary", std::string("a\0b,\xff", 5), {std::string("a\0b", 3), "\xff"}},
      {"single character after blanks", "     a", {}},
      {"single character then separator", "a,", {"a", ""}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Split result = split(c.line);
    EXPECT_EQ(result.outcome, SplitOutcome::fits);
    EXPECT_EQ(result.fields, c.fields);
  }
}

TEST(FieldSplitter, ContentViewGivesTheSameFieldsAsThePaddedLine) {
  for (const char* line : {"", "a", "ab", " , ", ",", "a,b,", "  x  ", "1,2,3.5,  "}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(split(line, ",", 32, false).fields, split(line).fields);
  }
}

TEST(FieldSplitter, SeparatorAsLastCharacterOfTheLineGivesAnEmptyFinalField) {
  std::string line(2055, 'a');
  // The first field is 10 characters and the second 2044, which the width cuts to 32. The comma
  // added next brings the line to exactly 2056 characters, so split adds no blanks after it.
  line[10] = ',';
  line += ',';
  Split result = split(line);
  ASSERT_EQ(result.fields.size(), 3u);
  EXPECT_EQ(result.fields[0], std::string(10, 'a'));
  EXPECT_EQ(result.fields[1], std::string(32, 'a'));
  EXPECT_EQ(result.fields[2], "");
}

// Separators are numbered from 1 in the order given, so "," is 1 and ";" is 2. Position i holds
// the separator that ended the field before field i: "a" ends at ";", so position 1 holds 2.
TEST(FieldSplitter, RecordsWhichSeparatorEndedEachField) {
  Split result = split("a;b,c;d", ",;");
  ASSERT_EQ(result.fields.size(), 4u);
  EXPECT_EQ(result.which_separator[0], -1) << "position 0 is never written";
  EXPECT_EQ(result.which_separator[1], 2);
  EXPECT_EQ(result.which_separator[2], 1);
  EXPECT_EQ(result.which_separator[3], 2);
  EXPECT_EQ(result.which_separator[4], -1) << "the final field leaves its position unwritten";
}

TEST(FieldSplitter, LowerNumberedSeparatorWinsAtTheSameOffset) {
  Split result = split("a,b", ",,");
  ASSERT_EQ(result.fields.size(), 2u);
  EXPECT_EQ(result.which_separator[1], 1);
}

TEST(FieldSplitter, ZeroWidthOnlyCountsFields) {
  Split result = split("abc,def,g", ",", 0);
  EXPECT_EQ(result.fields, (std::vector<std::string>{"", "", ""}));
}

TEST(FieldSplitter, EmptyTextHasNoField) {
  Split result = split("", ",", 32, false);
  EXPECT_TRUE(result.fields.empty());
}

TEST(FieldSplitter, NeverWritesPastTheFieldArrays) {
  struct Case {
    const char* name;
    int separators;
    bool has_final_text;
    SplitOutcome outcome;
  };
  const Case cases[] = {
      {"100 fields", 99, true, SplitOutcome::fits},
      {"99 separators and an empty final field", 99, false, SplitOutcome::fits},
      {"101 fields", 100, true, SplitOutcome::too_many_fields},
      {"100 separators, empty final field", 100, false, SplitOutcome::too_many_fields},
      {"a million separators", 1000000, false, SplitOutcome::too_many_fields},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    for (int i = 0; i < c.separators; ++i) line += "1,";
    if (c.has_final_text) line += "1";
    // Guard cells around the arrays catch any write past them.
    struct Guarded {
      int32_t before = 7;
      std::array<int32_t, fields_per_line> which{};
      int32_t after = 7;
    } which;
    // One element more than parse is given, so the last one serves as the guard for the views.
    std::array<std::string_view, fields_per_line + 1> fields;
    fields.back() = "guard";
    int32_t count = 0;
    SplitOutcome outcome =
        parse(line, ",", count, which.which, std::span(fields).first(fields_per_line));
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(fields.back(), "guard");
    EXPECT_EQ(which.before, 7);
    EXPECT_EQ(which.after, 7);
    // Both fitting cases come to 100 fields: 99 separators and a final "1", or 99 separators and
    // an empty last field.
    if (outcome == SplitOutcome::fits) {
      EXPECT_EQ(count, 100);
    }
  }
}

// An all-blank text gives its length on the left and 1 on the right, so left exceeds right for "
// " (3 and 1). An empty text gives 0 and 1. A tab counts as non-blank.
TEST(NonBlankPositions, FollowTheirEdgeRules) {
  struct Case {
    std::string text;
    int32_t left, right;
  };
  const Case cases[] = {
      {"", 0, 1},   {"   ", 3, 1}, {"a", 1, 1},  {"  ab  ", 3, 4},
      {"\t", 1, 1}, {" a", 2, 2},  {"a ", 1, 1}, {"x  y", 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(nblankl(c.text), c.left);
    EXPECT_EQ(nblankr(c.text), c.right);
  }
}

}  // namespace
}  // namespace gridexposure::text
