// The summary on standard error, for a person: the monthly files (found per domain, missing
// months as ranges with the placed records whose window holds them, files that hold fewer cells
// than most of their domain's, values raised to 1e-30 per value column or, with --verbose, per
// file, and every other warning the run gives no word of), the value files the run would create
// or replace and whether each can be, the columns the header gives each role (with every role
// tag matched more than once, both location sets, and --keep names matched twice), the count of
// records per outcome under the audit's words with the records that would lie on the grids
// swapped or with a minus sign and the blank lines, what --runnable changes, with
// --windows what the windows hold, and the verdict:
// where and how the run would end.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "check/kept_columns.h"
#include "check/monthly_check.h"
#include "check/period_check.h"
#include "check/person_windows.h"
#include "check/record_tally.h"
#include "check/run_ending.h"
#include "check/table_output.h"
#include "check/value_files_check.h"

namespace gridexposure::check {

struct CheckResults {
  const LoadingCheck* loading = nullptr;
  const ValueFilesCheck* value_files = nullptr;  // absent when no monthly header was read
  const HeaderCheck* header = nullptr;
  std::array<int64_t, outcome_count> outcome_counts{};
  int64_t records = 0;
  RecordTally tally;
  // --verbose, and the file of --runnable when asked for.
  bool is_verbose = false;
  const std::string* runnable_path = nullptr;
  const KeptColumns* kept = nullptr;      // --keep, when asked for
  const WindowTotals* windows = nullptr;  // with --windows only
  // The first place at which the run would end, in the order of its stages.
  std::optional<RunEnding> run_ending;
};

void write_summary(TableOutput& err, const CheckResults& results);

// "the run would end normally", "the run would stop at line 7 of standard input with code
// log_average_marker4", ...
std::string verdict_text(const std::optional<RunEnding>& run_ending);

}  // namespace gridexposure::check
