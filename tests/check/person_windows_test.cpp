// A person's window month by month: the months lost by the first reason that applies, the month
// values of several records averaged, and the notes on records that count in no window.
#include "check/person_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace gridexposure::check {
namespace {

// Counts months in one unbroken run with no 1 taken off: 2013-12 is 24168 and 2014-01 is 24169.
// Neighbouring months differ by 1 across a year's end, so last - first + 1 is the length of a
// window.
constexpr int32_t month(int32_t year, int32_t month_of_year) {
  return year * 12 + month_of_year;
}

struct Cell {
  int32_t x;
  int32_t y;
};
// Cell a: pm25 = 10 + the store month (1 to 36), no2 = 100, no data in 2014-03. Cell b: pm25 =
// 50, no2 = 200 in every month. Cell c: the floor 1e-30 in 2014-01, nothing else.
constexpr Cell a{20, 30};
constexpr Cell b{21, 30};
constexpr Cell c{22, 30};

// The store is filled once for the whole suite and then only read, so every case sees the same
// values.
class PersonWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    store_ = new store::ConcentrationStore();
    // Two value columns: pm25 is column 1 and no2 is column 2 in the offsets below. The same 2 has
    // to be passed to summarise_window.
    store_->create(2);
    // Store months 1 to 36 run from 2014-01 to 2016-12. Month 12 gives 2014 + 11 / 12 = 2014 and
    // month 12; month 13 gives 2015 and month 1. Cases with months before or after these expect
    // them as lost outside the years.
    for (int32_t m = 1; m <= 36; ++m) {
      const int32_t year = 2014 + (m - 1) / 12;
      const int32_t month_of_year = (m - 1) % 12 + 1;
      auto set = [&](Cell cell, float pm25, float no2) {
        store_->element(
            store_->offset(1, month_of_year, year, cell.x, cell.y, grid::Domain::North)) = pm25;
        store_->element(
            store_->offset(2, month_of_year, year, cell.x, cell.y, grid::Domain::North)) = no2;
      };
      // Month 3 is left unwritten for cell a in both columns, which is what makes 2014-03 a month
      // without data in the cases.
      if (m != 3) set(a, static_cast<float>(10 + m), 100.0f);
      set(b, 50.0f, 200.0f);
      if (m == 1) set(c, 1e-30f, 1e-30f);
    }
  }
  static void TearDownTestSuite() { delete store_; }

  static store::ConcentrationStore* store_;
};

// The static member is not inline, so it needs this one definition outside the class; it stays
// null until SetUpTestSuite runs.
store::ConcentrationStore* PersonWindowTest::store_ = nullptr;

// The id is always 7, the id of the window each case asks for. Fields not set here stay zero, and
// the cell is a unless a case names another.
RecordFact record(int64_t line, RecordUse use, int32_t first, int32_t last, Cell cell = a) {
  RecordFact fact{};
  fact.line = line;
  fact.id = 7;
  fact.first_month_index = first;
  fact.last_month_index = last;
  fact.x = cell.x;
  fact.y = cell.y;
  fact.domain = grid::Domain::North;
  fact.use = use;
  return fact;
}

constexpr RecordUse placed = RecordUse::placed;
constexpr RecordUse not_placed = RecordUse::not_placed;
// Stands for the mean of a window with no month of data. NaN compares unequal to itself, so the
// test looks for it with std::isnan.
const float na = std::nanf("");

// In every case with_data and the four lost counts add up to the months of the window. "Every
// reason in its order" has 7 months: 2013-12 is outside the years, 2014-01 and 2014-06 have no
// residence, 2014-05 is not placed, 2014-03 has no data, and 2014-02 and 2014-04 give (12 + 14) /
// 2 = 13.
struct WindowCase {
  std::string name;
  int32_t first;
  int32_t last;
  std::vector<RecordFact> records;
  int32_t with_data;
  std::array<int32_t, lost_reason_count> lost;  // outside years, no residence, not placed, no data
  // Months whose value is averaged from two or more records with data. A month where only one of
  // two records has data is not shared, though it may still be noted as an overlap.
  int32_t shared;
  // Records that reach into the window, whether placed or not; those that count in no window or
  // lie wholly outside it are left out.
  int32_t overlapping;
  // One mean per value column, pm25 first. Records are averaged within a month before the months
  // are averaged, so a shared month weighs no more than another: the move in 2014-02 gives 11, (12
  // + 50) / 2 = 31, 50 and 50, whose mean is 35.5.
  std::vector<float> means;
  // Notes are joined by "; ". A month in which one record ends and the next begins is a move and
  // gives no note, but two records of the same single month do overlap.
  std::string notes;
};

TEST_F(PersonWindowTest, MonthsAreLostByTheFirstReasonAndSharedMonthsAveraged) {
  const std::vector<WindowCase> cases = {
      {"a window across the years' start",
       month(2013, 11),
       month(2014, 2),
       {record(2, placed, month(2013, 1), month(2014, 12))},
       2,
       {2, 0, 0, 0},
       0,
       1,
       {11.5f, 100.0f},
       ""},
      {"a window of one month",
       month(2014, 4),
       month(2014, 4),
       {record(2, placed, month(2014, 1), month(2014, 6))},
       1,
       {0, 0, 0, 0},
       0,
       1,
       {14.0f, 100.0f},
       ""},
      {"a window past the years' end",
       month(2016, 11),
       month(2017, 2),
       {record(2, placed, month(2016, 1), month(2016, 12), b)},
       2,
       {2, 0, 0, 0},
       0,
       1,
       {50.0f, 200.0f},
       ""},
      {"every reason in its order",
       month(2013, 12),
       month(2014, 6),
       {record(2, placed, month(2014, 2), month(2014, 4)),
        record(3, not_placed, month(2014, 5), month(2014, 5))},
       2,
       {1, 2, 1, 1},
       0,
       2,
       {13.0f, 100.0f},
       ""},
      {"a month shared by a move",
       month(2014, 1),
       month(2014, 4),
       {record(2, placed, month(2014, 1), month(2014, 2)),
        record(3, placed, month(2014, 2), month(2014, 4), b)},
       4,
       {0, 0, 0, 0},
       1,
       2,
       {35.5f, 162.5f},
       ""},
      {"an overlap ending in a move",
       month(2014, 1),
       month(2014, 6),
       {record(2, placed, month(2014, 1), month(2014, 4)),
        record(3, placed, month(2014, 2), month(2014, 4)),
        record(4, placed, month(2014, 4), month(2014, 6), b)},
       5,
       {0, 0, 0, 1},
       2,
       3,
       // 2014-01 11; 02 12 twice; 03 without data; 04 (14 + 14 + 50) / 3; 05 and 06 50. No2 100
       // to 02, 04 (100 + 100 + 200) / 3, then 200.
       {static_cast<float>((11.0 + 12.0 + 78.0 / 3.0 + 50.0 + 50.0) / 5.0),
        static_cast<float>((100.0 + 100.0 + 400.0 / 3.0 + 200.0 + 200.0) / 5.0)},
       "2 records overlap in 2014-02 to 2014-04"},
      {"three records, then two",
       month(2014, 4),
       month(2014, 6),
       {record(2, placed, month(2014, 1), month(2014, 5)),
        record(3, placed, month(2014, 4), month(2014, 6), b),
        record(4, not_placed, month(2014, 4), month(2014, 4))},
       3,
       {0, 0, 0, 0},
       2,
       3,
       // Months 2014-04 (14 and 50), 2014-05 (15 and 50), 2014-06 (50); no2 150, 150, 200.
       {(32.0f + 32.5f + 50.0f) / 3.0f, 500.0f / 3.0f},
       "3 records overlap in 2014-04; 2 records overlap in 2014-05"},
      {"a placed record without data beside one with data",
       month(2014, 3),
       month(2014, 3),
       {record(2, placed, month(2014, 3), month(2014, 3)),
        record(3, placed, month(2014, 3), month(2014, 3), b)},
       1,
       {0, 0, 0, 0},
       0,
       2,
       {50.0f, 200.0f},
       "2 records overlap in 2014-03"},
      {"a record not placed beside a placed one without data",
       month(2014, 3),
       month(2014, 3),
       {record(2, not_placed, month(2014, 1), month(2014, 12)),
        record(3, placed, month(2014, 3), month(2014, 3))},
       0,
       {0, 0, 0, 1},
       0,
       2,
       {na, na},
       "2 records overlap in 2014-03"},
      {"a value raised to the floor is data",
       month(2014, 1),
       month(2014, 1),
       {record(2, placed, month(2014, 1), month(2014, 1), c)},
       1,
       {0, 0, 0, 0},
       0,
       1,
       {1e-30f, 1e-30f},
       ""},
      {"records that count in no window are named",
       month(2014, 1),
       month(2014, 2),
       {record(5, RecordUse::untrusted_fields, 0, 0), record(6, RecordUse::no_months, 0, 0),
        record(7, placed, month(2014, 5), month(2014, 2)),
        record(8, placed, month(2014, 1), month(2014, 1))},
       1,
       {0, 1, 0, 0},
       0,
       1,
       {11.0f, 100.0f},
       "line 5 not counted: its field count is not the header's; line 6 not counted: its dates "
       "name no months; line 7 ends before it starts"},
      {"an id without records",
       month(2014, 1),
       month(2014, 3),
       {},
       0,
       {0, 3, 0, 0},
       0,
       0,
       {na, na},
       "no record of this id"},
      {"records outside the window",
       month(2015, 1),
       month(2015, 2),
       {record(2, placed, month(2014, 1), month(2014, 12)),
        record(3, not_placed, month(2015, 3), month(2015, 9))},
       0,
       {0, 2, 0, 0},
       0,
       0,
       {na, na},
       ""},
  };
  // One summary serves all cases, so a count, mean or note left over from the case before would
  // show up as a failure in the next.
  WindowSummary summary;
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PersonWindow window{"7", "w", 7, c.first, c.last};
    summarise_window(window, c.records, *store_, 2, summary);
    EXPECT_EQ(summary.months_in_window, c.last - c.first + 1);
    EXPECT_EQ(summary.months_with_data, c.with_data);
    EXPECT_EQ(summary.lost, c.lost);
    EXPECT_EQ(summary.months_shared, c.shared);
    EXPECT_EQ(summary.records, c.overlapping);
    // Stops the test on a wrong size, since the loop below indexes both vectors by the expected
    // one.
    ASSERT_EQ(summary.means.size(), c.means.size());
    for (std::size_t v = 0; v < c.means.size(); ++v) {
      if (std::isnan(c.means[v])) {
        EXPECT_TRUE(std::isnan(summary.means[v]));
      } else {
        // Compared exactly, without a tolerance, so the expected means are written as sums that
        // round to the very float the summary should hold.
        EXPECT_EQ(summary.means[v], c.means[v]) << "column " << v;
      }
    }
    EXPECT_EQ(summary.notes, c.notes);
  }
}

}  // namespace
}  // namespace gridexposure::check
