// What the summary says of the records beyond their outcomes, gathered record by record: the
// changes --runnable makes and the kept lines that would still end the run, records outside the
// grids that would lie on them with latitude and longitude swapped or with a minus sign before
// the longitude, blank lines, and for every month of each domain how many placed records have it
// in their window and how many of them count it as a month without data.
//
// Each thread tallies its own records; tallies are merged in input order.
#pragma once

#include <array>
#include <cstdint>

#include "check/audit_words.h"
#include "check/period_check.h"
#include "grid/grid_model.h"
#include "store/concentration_store.h"

namespace gridexposure::check {

struct RecordTally {
  // Records per kind of change; records kept but changed, and dropped.
  std::array<int64_t, change_count> changes{};
  int64_t changed = 0;
  int64_t dropped = 0;
  // Kept records whose line would still stop or fail the run, and the first one's line.
  int64_t still_ending = 0;
  int64_t first_still_ending_line = 0;
  // Records located by latitude and longitude outside the grids, and those of them that would lie
  // on the grids with latitude and longitude swapped, or with a minus sign before the longitude.
  int64_t outside_by_location = 0;
  int64_t would_lie_swapped = 0;
  int64_t would_lie_with_minus = 0;
  // Blank lines, the first, and the last line of the table.
  int64_t blank_lines = 0;
  int64_t first_blank_line = 0;
  int64_t last_blank_line = 0;
  int64_t last_line = 0;
  // Placed records (a window of at least a month) per domain by the store months (from 0) their
  // window begins and ends at; and per domain and month, those whose cell has no data there.
  using WindowCounts = std::array<std::array<int32_t, store::store_months>, store::store_months>;
  std::array<WindowCounts, grid::domain_count> windows{};
  std::array<std::array<int64_t, store::store_months>, grid::domain_count> no_data{};

  void add(const AuditRow& row, const store::ConcentrationStore& store);
  // Adds the tally of later records.
  void merge(const RecordTally& later);

  // Placed records of `domain` whose window holds any store month from `first` to `last`.
  int64_t records_with_months(grid::Domain domain, int32_t first, int32_t last) const;
  bool is_last_line_blank() const { return blank_lines > 0 && last_blank_line == last_line; }
};

}  // namespace gridexposure::check
