// --persons: each person's exposure over each of their windows, across every record of theirs.
//
// Month by month over a window, the months lost are counted by the first reason that applies:
// the month lies outside January 2014 to December 2016; no record of the person covers it; every
// record covering it is one the run does not place; no placed record covering it has data there
// (its monthly file is missing or has no row for the cell). Every other month has data: its value
// is the mean of the values of the placed records with data that cover it (a move within the
// month, or an overlap), and each value column's `_mean` is the mean of those month values,
// summed in double precision and written as the nearest single-precision value (NA when no month
// has data). So months_in_window = months_with_data + the four months lost, on every row.
//
//   idnumber,window,first,last,months_in_window,months_with_data,<column>_mean...,
//   lost_outside_years,lost_no_residence,lost_not_placed,lost_no_data,months_shared,records,notes
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "check/person_records.h"
#include "check/table_output.h"
#include "check/windows_file.h"
#include "store/concentration_store.h"

namespace gridexposure::check {

enum class LostReason : uint8_t { outside_years, no_residence, not_placed, no_data };
inline constexpr std::size_t lost_reason_count = 4;

struct WindowSummary {
  int32_t months_in_window = 0;
  int32_t months_with_data = 0;
  std::array<int32_t, lost_reason_count> lost{};
  int32_t months_shared = 0;  // months with data from two placed records or more
  int32_t records = 0;        // records of the person overlapping the window
  std::vector<float> means;   // one per value column
  std::string notes;
};

// The summary of `window` over `records`, the person's records in input order (none for an id
// without records); `nv` value columns of `store`.
void summarise_window(const PersonWindow& window, std::span<const RecordFact> records,
                      const store::ConcentrationStore& store, std::size_t nv,
                      WindowSummary& summary);

// One window per person of the period table and year of the store, in the order the ids first
// appear, named after the year.
WindowPieces calendar_year_windows(const CohortRecords& cohort);

// What the summary tells of the windows.
struct WindowTotals {
  int64_t windows = 0;
  int64_t persons = 0;
  int64_t with_data_every_month = 0;
  int64_t with_no_data = 0;
  std::array<int64_t, lost_reason_count> lost{};
};

// Summarises every window, in order, into `table` when it is given; returns the totals. The
// pieces of windows are summarised on the usable cores.
WindowTotals write_person_table(const WindowPieces& windows, const CohortRecords& cohort,
                                const store::ConcentrationStore& store,
                                const std::vector<std::string>& value_names, TableOutput* table);

}  // namespace gridexposure::check
