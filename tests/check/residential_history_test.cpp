// The irregularities of a residential history: records taken by start month, each compared with
// the one before it for a shared start and otherwise with the one reaching furthest so far.
#include "check/residential_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gridexposure::check {
namespace {

// Months are numbered without a break, so 2013-11 is 24167 and 2014-02 is 24170, and the gap
// between them is simply 24168 to 24169, 2013-12 to 2014-01.
constexpr int32_t month(int32_t year, int32_t month_of_year) {
  return year * 12 + month_of_year;
}

// Id and cell stay zero, as the cases differ only in line, months and use.
RecordFact record(int64_t line, int32_t first, int32_t last, RecordUse use = RecordUse::placed) {
  RecordFact fact{};
  fact.line = line;
  fact.first_month_index = first;
  fact.last_month_index = last;
  fact.use = use;
  return fact;
}

// With no shared start, a record starting before the furthest end so far is an overlap, and one
// starting two or more months after it leaves a gap. After an end in 2014-05, a start in 2014-05
// or 2014-06 is normal and one in 2014-07 leaves 2014-06 as a gap.
constexpr HistoryKind same_start = HistoryKind::same_start;
constexpr HistoryKind overlap = HistoryKind::overlap;
constexpr HistoryKind gap = HistoryKind::gap;

struct HistoryCase {
  std::string name;
  // In table order, which may differ from start order; the function under test has to do the
  // ordering.
  std::vector<RecordFact> records;
  // Each entry holds the kind, the line of the earlier record, the line of the later one, and the
  // first and last month concerned, both included.
  std::vector<HistoryIrregularity> expected;
};

TEST(ResidentialHistory, ListsOverlapsGapsAndSharedStartsInStartOrder) {
  const std::vector<HistoryCase> cases = {
      {"moves within a month and into the month after are normal",
       {record(2, month(2014, 1), month(2014, 5)), record(3, month(2014, 5), month(2014, 9)),
        record(4, month(2014, 10), month(2015, 3))},
       {}},
      {"an overlap, to the earlier end",
       {record(2, month(2014, 1), month(2014, 6)), record(3, month(2014, 4), month(2014, 12))},
       {{overlap, 2, 3, month(2014, 4), month(2014, 6)}}},
      {"a gap, the months between",
       {record(2, month(2014, 1), month(2014, 3)), record(3, month(2014, 6), month(2014, 12))},
       {{gap, 2, 3, month(2014, 4), month(2014, 5)}}},
      {"a gap across a year's end",
       {record(2, month(2013, 1), month(2013, 11)), record(3, month(2014, 2), month(2014, 12))},
       {{gap, 2, 3, month(2013, 12), month(2014, 1)}}},
      {"the same start, to the earlier end",
       {record(2, month(2014, 1), month(2014, 9)), record(3, month(2014, 1), month(2014, 4))},
       {{same_start, 2, 3, month(2014, 1), month(2014, 4)}}},
      {"a record inside a longer one: an overlap, and no gap after it",
       {record(2, month(2014, 1), month(2014, 12)), record(3, month(2014, 3), month(2014, 4)),
        record(4, month(2014, 8), month(2015, 6))},
       {{overlap, 2, 3, month(2014, 3), month(2014, 4)},
        {overlap, 2, 4, month(2014, 8), month(2014, 12)}}},
      {"unsorted: the table's order does not count, lines break a tie of starts",
       {record(9, month(2015, 1), month(2015, 12)), record(4, month(2014, 1), month(2014, 6)),
        record(7, month(2014, 1), month(2014, 8)), record(3, month(2014, 9), month(2014, 10))},
       {{same_start, 4, 7, month(2014, 1), month(2014, 6)},
        {gap, 3, 9, month(2014, 11), month(2014, 12)}}},
      {"the first of the furthest on a tie of ends",
       {record(2, month(2014, 1), month(2014, 6)), record(3, month(2014, 2), month(2014, 6)),
        record(4, month(2014, 9), month(2014, 12))},
       {{overlap, 2, 3, month(2014, 2), month(2014, 6)},
        {gap, 2, 4, month(2014, 7), month(2014, 8)}}},
      {"records that cover no month are left out; those not placed count",
       {record(2, month(2014, 1), month(2014, 3)),
        record(3, month(2014, 6), month(2014, 2)),  // ends before it starts
        record(4, 0, 0, RecordUse::untrusted_fields), record(5, 0, 0, RecordUse::no_months),
        record(6, month(2014, 3), month(2014, 8), RecordUse::not_placed)},
       {}},
      {"a single record", {record(2, month(2014, 1), month(2014, 1))}, {}},
  };
  for (const HistoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole lists, so the order of the irregularities and the absence of extra ones are
    // checked too.
    EXPECT_EQ(history_irregularities(c.records), c.expected);
  }
}

}  // namespace
}  // namespace gridexposure::check
