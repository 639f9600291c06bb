// --history: every irregularity in a person's residential history, one row each:
//
//   idnumber,kind,line_a,line_b,first,last,months
//
// A person's records (those that cover months) are taken in the order of their start month,
// then of their line, whatever their order in the period table. Walking that order, each record
// is compared with the one before it for `same-start` (both start in the same month: the months
// they share, from that start to the earlier end); otherwise with the record that reaches
// furthest so far (the latest end among those before it, the first such on a tie): `overlap`
// when it starts before the month in which that record ends (from its start to the earlier of
// the two ends), `gap` when it starts more than one month after that end (the months between).
// A record lying inside a longer one makes no gap; a move within a month (a start in the month
// the furthest record ends) and a start in the month after are the normal course and not listed.
// `line_a` is the earlier record's line, `line_b` the record compared. Persons come in the order
// their ids first appear in the period table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "check/person_records.h"
#include "check/table_output.h"

namespace gridexposure::check {

enum class HistoryKind : uint8_t { same_start, overlap, gap };

struct HistoryIrregularity {
  HistoryKind kind;
  int64_t line_a;
  int64_t line_b;
  int32_t first_month_index;
  int32_t last_month_index;

  bool operator==(const HistoryIrregularity&) const = default;
};

std::string_view history_kind_word(HistoryKind kind);

// The irregularities of one person's records, given in any order.
std::vector<HistoryIrregularity> history_irregularities(std::span<const RecordFact> records);

// The history table of every person of `cohort`.
void write_history_table(const CohortRecords& cohort, TableOutput& table);

}  // namespace gridexposure::check
