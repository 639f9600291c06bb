// The quick read of the common record line against the general steps alone: whenever it gives
// an outcome, the steps give the same one, field for field; it gives one for the common shape and
// leaves every unusual line to the steps; the judge gives the steps' outcome for every line.
#include "exposure/record_quick_read.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <random>
#include <string>

#include "exposure/record_rules.h"
#include "runtime/floating_point_flags.h"
#include "runtime/line_reader.h"

namespace gridexposure::exposure {
namespace {

using grid::Domain;
using namespace std::string_literals;

// Columns as the header "idnumber,year.in,month.in,year.out,month.out,latitude,longitude" gives
// them, or with a name column first and a note column last.
PeriodColumns plain_columns() {
  PeriodColumns c;
  c.icol_id = 1;
  c.icol_year_in = 2;
  c.icol_month_in = 3;
  c.icol_year_out = 4;
  c.icol_month_out = 5;
  c.icol_lat = 6;
  c.icol_lon = 7;
  c.field_count = 7;
  return c;
}

PeriodColumns columns_with_name_and_note() {
  PeriodColumns c;
  c.icol_id = 2;
  c.icol_year_in = 3;
  c.icol_month_in = 4;
  c.icol_year_out = 5;
  c.icol_month_out = 6;
  c.icol_lat = 7;
  c.icol_lon = 8;
  c.field_count = 9;
  return c;
}

PeriodColumns grid_cell_columns() {
  PeriodColumns c = plain_columns();
  c.icol_lat = 0;
  c.icol_lon = 0;
  c.icol_x = 6;
  c.icol_y = 7;
  c.icol_bb = 8;
  c.field_count = 8;
  return c;
}

// The rules and the quick read over one set of columns, with data on North (36, 94), the cell of
// 38.5, -121.5, South (65, 38), the cell of 34, -118, and North (57, 53), the origin's.
class Judges {
 public:
  explicit Judges(const PeriodColumns& columns) : columns_(columns) {
    mask_->clear();
    mask_->mark(36, 94, Domain::North);
    mask_->mark(65, 38, Domain::South);
    mask_->mark(57, 53, Domain::North);
  }

  // Whether the quick read gave an outcome; when it did, it must be the steps' outcome. Judged
  // where it lies, followed by an LF and digits that are no part of it, the line gets the same.
  // The judge gives the steps' outcome either way.
  bool judge_and_compare(const std::string& line) {
    RecordOutcome quick;
    const bool is_quick = RecordRulesTestSeam::quickly(rules_, line, quick);
    const RecordOutcome full = this->full(line);
    if (is_quick) expect_same(quick, full);
    const std::string lying = line + "\n" + std::string(quick_read_margin - 1, '7');
    const LineInPlace line_in_place{{lying.data(), line.size()}};
    RecordOutcome in_place;
    EXPECT_EQ(RecordRulesTestSeam::quickly(rules_, line_in_place, in_place), is_quick) << line;
    if (is_quick) expect_same(in_place, full);
    expect_same(rules_.judge(line, judge_row_), full);
    expect_same(rules_.judge(line_in_place, judge_row_), full);
    return is_quick;
  }

  RecordOutcome full(const std::string& line) {
    return RecordRulesTestSeam::by_steps(rules_, line, row_);
  }
  bool is_answered(const std::string& line) const {
    RecordOutcome quick;
    return RecordRulesTestSeam::quickly(rules_, line, quick);
  }

 private:
  static void expect_same(const RecordOutcome& quick, const RecordOutcome& full) {
    EXPECT_EQ(quick.verdict, full.verdict);
    EXPECT_EQ(quick.pass_over, full.pass_over);
    EXPECT_EQ(quick.is_located, full.is_located);
    EXPECT_EQ(quick.has_dates, full.has_dates);
    EXPECT_EQ(quick.has_position, full.has_position);
    EXPECT_EQ(quick.ending != nullptr, full.ending != nullptr);
    EXPECT_EQ(quick.failed_column, full.failed_column);
    EXPECT_EQ(std::bit_cast<uint32_t>(quick.lat_deg), std::bit_cast<uint32_t>(full.lat_deg));
    EXPECT_EQ(std::bit_cast<uint32_t>(quick.lon_deg), std::bit_cast<uint32_t>(full.lon_deg));
    const PlacedRecord& q = quick.record;
    const PlacedRecord& f = full.record;
    EXPECT_EQ(q.id, f.id);
    EXPECT_EQ(q.iyear_in, f.iyear_in);
    EXPECT_EQ(q.imonth_in, f.imonth_in);
    EXPECT_EQ(q.iyear_out, f.iyear_out);
    EXPECT_EQ(q.imonth_out, f.imonth_out);
    EXPECT_EQ(q.x, f.x);
    EXPECT_EQ(q.y, f.y);
    EXPECT_EQ(q.domain, f.domain);
  }

  PeriodColumns columns_;
  std::unique_ptr<store::CoverageMask> mask_ = std::make_unique<store::CoverageMask>();
  runtime::LineReader input_;
  RecordRules rules_{columns_, *mask_, input_};
  runtime::LineFields row_;
  runtime::LineFields judge_row_;
};

TEST(QuickRecordRead, GivesTheRulesOutcomeForTheCommonShapeAndLeavesTheRestToThem) {
  const struct {
    const char* line;
    bool is_quick;
  } cases[] = {
      // The common shape: placed, or passed over for each reason.
      {"1001,2015,3,2015,5,38.5,-121.5", true},
      {"1001,2015,3,2015,5,34,-118", true},
      {"1001,2015,3,2015,5,37.000000,-120.500000", true},
      {"1001,2015,3,2015,5,38.6,-121.5", true},   // a cell without data
      {"1001,2015,3,2015,5,35,-119", true},       // between the grids
      {"1001,2015,3,2015,5,37,-110", true},       // east of both grids
      {"1001,1800,1,1800,1,37,-110", true},       // outside: its dates are never judged
      {"1001,2016,12,2014,1,38.5,-121.5", true},  // inverted period: placed
      {"-7,1916,1,2016,12,38.5,-121.5", true},
      {"0001001,02015,03,2015,05,038.50,-121.500000", true},
      {"-0,2015,3,2015,5,-0.0,-121.5", true},
      {"1001,2015,3,2015,5,.5,-121.5", true},
      {"1001,2015,3,2015,5,38.,-121.5", true},
      {"999999999,2015,3,2015,5,38.49999999999,-121.50000000001", true},
      {"12345678,2015,3,2015,5,38.12345678,-121.1234567", true},
      {"1001,2015,3,2015,5,38.5,-121.123456789012", true},
      // Dates that stop the run, wrong field counts and empty lines: the rules alone.
      {"1001,2015,13,2015,5,38.5,-121.5", false},
      {"1001,1915,3,2015,5,38.5,-121.5", false},
      {"1001,2015,3,2017,5,38.5,-121.5", false},
      {"1001,2015,3,2015,5,38.5,-121.5,", false},
      {"1001,2015,3,2015,5,38.5", false},
      {"", false},
      {",,,,,,", false},
      // Anything but a plain number in a used field: the rules alone, whatever they make of it.
      {"1001,2015,3,2015,5, 38.5,-121.5", false},
      {"1001,2015,3,2015,5,38.5,-121.5 ", false},
      {"1001,2015,3,2015,5,38.5,-121.5\t", false},
      {"1001,+2015,3,2015,5,38.5,-121.5", false},
      {"1001,2015,3,2015,5,3.85e1,-121.5", false},
      {"1001,2015,3,2015,5,38.5d0,-121.5", false},
      {"1001,2015,3,2015,5,38.5-1,-121.5", false},
      {"1001,2015,3,2015,5,38.5.1,-121.5", false},
      {"1001,2015,3,2015,5,.,-121.5", false},
      {"1001,2015,3,2015,5,-,-121.5", false},
      {"1001,2015,3,2015,5,nan,-121.5", false},
      {"1001,2015,3,2015,5,38.5,-121.5/", false},
      {"1001,2015,3,2015,5,38.5;,-121.5", false},
      {"3*1001,2015,3,2015,5,38.5,-121.5", false},
      {"'1001',2015,3,2015,5,38.5,-121.5", false},
      {"1001,2014.5,3,2015,5,38.5,-121.5", false},
      {"1234567890,2015,3,2015,5,38.5,-121.5", false},         // ten digits
      {"1001,2015,3,2015,5,38.51234567890123,-121.5", false},  // sixteen digits
      {"1001,2015,3,2015,5,,-121.5", false},
      // 2^24 + 1 is a midpoint between two floats, exact as a double.
      {"1001,2015,3,2015,5,16777217,-121.5", false},
  };
  Judges judges(plain_columns());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(judges.judge_and_compare(c.line), c.is_quick);
  }
}

// The plain fields are read eight bytes at a time: digit runs that fill, cross or overrun eight
// bytes, bytes next to the digits that are nearly digits, and lines about as long as the plain
// shape allows.
TEST(QuickRecordRead, ReadsDigitsEightAtATimeAsTheRulesReadThem) {
  const std::string longest_dates = "-999999999,-000000001,-000000012,-000002016,-000000012,";
  const struct {
    std::string line;
    bool is_quick;
  } cases[] = {
      {"12345678,2015,3,2015,5,38.5,-121.5", true},   // eight digits
      {"123456789,2015,3,2015,5,38.5,-121.5", true},  // nine
      {"00000000012,2015,3,2015,5,38.5,-121.5", false},
      {"1001,00002015,000000003,2015,5,38.5,-121.5", true},
      {"1001,2015,3,2015,5,38.12345678,-121.87654321", true},
      {"1001,2015,3,2015,5,38.123456789,-121.1234567890", true},
      {"1001,2015,3,2015,5,12345678.25,-121.5", true},         // outside both grids
      {"1001,2015,3,2015,5,38.1234567890123,-121.5", true},    // fifteen digits
      {"1001,2015,3,2015,5,381234567890123.,-121.5", true},    // fifteen before the point
      {"1001,2015,3,2015,5,38.12345678901234,-121.5", false},  // sixteen
      {"1001,2015,3,2015,5,3812345678901234,-121.5", false},
      {"1001,2015,3,2015,5,0000000038.50000,-121.5", true},
      {"1001,2015,3,2015,5,38.5,-121.5:", false},  // ":" and "/" beside the digits
      {"1001,2015,3,2015,5,38/5,-121.5", false},
      {"1001,2015,3,2015,5,38.5,-121.5\xff"s, false},
      {"1001\xfa,2015,3,2015,5,38.5,-121.5"s, false},
      {"1001,2015,3\xff"
       "9,2015,5,38.5,-121.5"s,
       false},
      {"1001,2015,3,2015,5,38.5,-121.5\0"s, false},
      {"1001,2015,3,2015,5,38.5\0,-121.5"s, false},
      {"1001,2015,3,2015,5,38.5,,-121.5", false},
      {"1001,2015,3,,2015,5,38.5,-121.5", false},
      {"1001,2015,3,2015,5,38.5,-121.5,", false},
      {"1001,2015,3,2015,5,38.5,--121.5", false},
      {"1001,2015,3,2015,5,-38.5-,-121.5", false},
      {"1001,2015,3,2015,5,38..5,-121.5", false},
      // The longest plain line, outside both grids (its dates, which stop the run, never judged),
      // then one digit more; then the longest that is placed, and one digit more.
      {longest_dates + "-38.5000000000000,-121.500000000000", true},
      {longest_dates + "-38.5000000000000,-121.5000000000000", false},
      {"-999999999,000001916,000000001,000002016,000000012,0038.50000000000,-121.500000000000",
       true},
      {"-999999999,000001916,000000001,000002016,000000012,0038.500000000000,-121.500000000000",
       false},
  };
  Judges judges(plain_columns());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(judges.judge_and_compare(c.line), c.is_quick);
  }
}

// Short digit runs are combined apart from long ones: every field at every length from one digit
// to nine (leading zeros where a date or a placed position needs them), each read as the rules
// read it.
TEST(QuickRecordRead, ReadsEveryFieldAtEveryLengthAsTheRulesReadIt) {
  const std::vector<std::string> base = {"1001", "2015", "3", "2015", "5", "38.5", "-121.5"};
  const auto padded = [](const std::string& digits, std::size_t width) {
    std::string text(width > digits.size() ? width - digits.size() : 0, '0');
    return text.append(digits);
  };
  const auto negative = [](const std::string& digits, const char* fraction) {
    std::string text = "-";
    return text.append(digits).append(fraction);
  };
  const std::string counting = "123456789";
  std::vector<std::pair<std::size_t, std::string>> variants;  // field, text
  for (std::size_t width = 1; width <= 9; ++width) {
    const std::string distinct = counting.substr(0, width);
    variants.push_back({0, distinct});
    variants.push_back({2, padded("3", width)});
    variants.push_back({4, padded("5", width)});
    variants.push_back({5, distinct + ".25"});
    variants.push_back({6, negative(distinct, ".25")});
    if (width >= 2) variants.push_back({4, padded("12", width)});
    if (width >= 2) variants.push_back({5, padded("38", width) + ".5"});
    if (width >= 3) variants.push_back({6, negative(padded("121", width), ".5")});
    if (width >= 4) variants.push_back({1, padded("2015", width)});
    if (width >= 4) variants.push_back({3, padded("2016", width)});
  }
  Judges judges(plain_columns());
  for (const auto& [field, text] : variants) {
    std::vector<std::string> fields = base;
    fields[field] = text;
    std::string line = fields[0];
    for (std::size_t f = 1; f < fields.size(); ++f) line += "," + fields[f];
    SCOPED_TRACE(line);
    EXPECT_TRUE(judges.judge_and_compare(line));
  }
}

TEST(QuickRecordRead, FieldsTheRunDoesNotUseMayHoldAnything) {
  const struct {
    const char* line;
    bool is_quick;
  } cases[] = {
      {"Ann Lee,1001,2015,3,2015,5,38.5,-121.5,n/a; 'x' \"y\"", true},
      {",1001,2015,3,2015,5,38.5,-121.5,", true},
      {"   ,1001,2015,3,2015,5,34,-118,   ", true},
      {"a,b,1001,2015,3,2015,5,38.5,-121.5", false},  // ten fields
      {"Lee, Ann,1001,2015,3,2015,5,38.5,-121.5,", false},
  };
  Judges judges(columns_with_name_and_note());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(judges.judge_and_compare(c.line), c.is_quick);
  }
}

// A line the quick read leaves to the steps must have raised no flag the steps would not: with
// decimals of one place, which are exact, any flag would be the projection's, and dates that stop
// the run leave the line before it is projected.
TEST(QuickRecordRead, ALineLeftToTheRulesLeavesTheFloatingPointFlagsAsTheyWere) {
  Judges judges(plain_columns());
  for (const char* line : {"1001,2015,13,2015,5,38.5,-121.5", "1001,1800,3,2015,5,34,-118"}) {
    SCOPED_TRACE(line);
    runtime::clear_floating_point_flags();
    EXPECT_FALSE(judges.is_answered(line));
    const runtime::FloatingPointFlags flags = runtime::current_floating_point_flags();
    EXPECT_EQ(flags.raised, 0);
    EXPECT_FALSE(flags.is_denormal);
  }
}

TEST(QuickRecordRead, RecordsByGridCellAreLeftToTheRules) {
  Judges judges(grid_cell_columns());
  EXPECT_FALSE(judges.judge_and_compare("1001,2015,3,2015,5,36,94,North"));
}

// Random lines of the common shape, some with one character replaced by one that may or may not
// keep the shape: the quick read agrees with the rules on every line it answers, and answers
// every line of the common shape that does not end the run.
TEST(QuickRecordRead, AgreesWithTheRulesOnRandomLines) {
  std::mt19937_64 random(14);
  auto pick = [&](uint64_t below) { return random() % below; };
  auto decimal = [&](int whole, uint64_t digits) {
    std::string text = std::to_string(whole);
    if (pick(4) != 0) {
      text += '.';
      for (uint64_t i = pick(digits); i > 0; --i) text += static_cast<char>('0' + pick(10));
    }
    return text;
  };
  const std::string junk = " +-.,eE/*'\t;0123456789";
  Judges judges(plain_columns());
  for (int i = 0; i < 20000; ++i) {
    const int year_in = 1990 + static_cast<int>(pick(30));
    const int year_out = year_in + static_cast<int>(pick(8));
    std::string line = std::to_string(pick(2000000)) + "," + std::to_string(year_in) + "," +
                       std::to_string(1 + pick(12)) + "," + std::to_string(year_out) + "," +
                       std::to_string(1 + pick(12)) + "," +
                       decimal(33 + static_cast<int>(pick(8)), 14) + "," +
                       decimal(-124 + static_cast<int>(pick(7)), 13);
    const bool is_changed = pick(3) == 0;
    if (is_changed) line[pick(line.size())] = junk[pick(junk.size())];
    SCOPED_TRACE(line);
    const bool is_quick = judges.judge_and_compare(line);
    if (!is_changed && judges.full(line).verdict != RecordVerdict::ends_run) {
      ASSERT_TRUE(is_quick);
    }
  }
}

}  // namespace
}  // namespace gridexposure::exposure
