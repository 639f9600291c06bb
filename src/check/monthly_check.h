// The monthly files as the run loads them, with what the run gives no word of.
//
// Every one of the 72 files is looked for in the run's order and loaded into the store and the
// mask by the run's own rules (store/monthly_rules.h). Where the run would end (a stop or a
// fatal error) the first such place is kept as the run's ending, and checking goes on: the
// rest of the file, then the other files, so that every fault is found in one pass. A file
// whose value columns differ in number from the first file's is not loaded (the run ends there).
// Besides, per file: the cells it holds, how many values were raised to the floor of 1e-30 (in
// all and per value column), cells listed twice, a blank last line,
// value column names that differ from the last header read (which names the value files), and
// the data rows that would end the run (the first few, then a count).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/run_ending.h"
#include "store/concentration_store.h"
#include "store/monthly_rules.h"

namespace gridexposure::check {

// Data rows whose faults are shown in full per file; the others are only counted.
inline constexpr std::size_t shown_row_faults = 5;

struct MonthlyFileCheck {
  store::MonthlyFile file;
  bool is_found = false;
  bool has_header = false;
  std::vector<std::string> value_names;
  int64_t rows = 0;
  int64_t cells = 0;  // the cells it has rows for, each once
  int64_t floored_values = 0;
  std::vector<int64_t> floored_by_column;  // the same per value column, when any
  // The line of a blank last line, which ends the run (0 when the last line is not blank).
  int64_t blank_last_line = 0;
  int64_t repeated_cells = 0;
  std::vector<RunEnding> row_faults;  // the first `shown_row_faults`
  int64_t row_fault_count = 0;
  std::optional<RunEnding> header_fault;
};

struct LoadingCheck {
  std::vector<MonthlyFileCheck> files;  // the 72, in the run's order
  // The first place at which the run would end while loading.
  std::optional<RunEnding> ending;
  // The header of the last file read: it names the value files and the averages columns.
  store::MonthlyHeader last_header;
};

// Loads every monthly file of the working directory into `store` and `mask`.
LoadingCheck check_monthly_files(store::ConcentrationStore& store, store::CoverageMask& mask);

}  // namespace gridexposure::check
