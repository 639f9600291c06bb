// The tidy tables of --long and --averages: CSV with a header row, LF line ends, "NA" for a
// missing value, numbers as the shortest decimal text that reads back to the same
// single-precision value. Both cover the records the run would place, in input order.
//
// Both begin with the record's line, its id field's text as it stands (as in the audit) and the
// --keep columns.
//
// --long, one row per month of a placed record's window:
//   line,id,<kept...>,domain,x,y,year,month,has_data,<value columns...>
// with the value the run writes to the value file for that month (0 for a month whose monthly
// file was missing or held no row for the cell: has_data 0).
//
// --averages, one row per placed or empty-window record:
//   line,id,<kept...>,domain,x,y,window_months,data_months,<column>,<column>_data_mean,...
// with, per value column, the run's average (the single-precision value the averages table
// shows rounded; NA for an empty window) and the average over the months with data only, summed
// the same way (NA when there are none).
//
// The value columns are named from the last monthly header read, as the run names its value
// files.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "check/period_check.h"
#include "check/table_output.h"
#include "check/value_texts.h"
#include "exposure/window_values.h"
#include "store/concentration_store.h"

namespace gridexposure::check {

// The rows of both tables; the tables are passed in (either may be absent, nullptr), so that
// threads that work ahead can each write into pieces of their own.
class TidyTables {
 public:
  // `texts`, when given, holds the --long row text of every cell month.
  explicit TidyTables(std::vector<std::string> value_names, const ValueTexts* texts = nullptr);

  // `kept_names` are the --keep columns' names, each after a ',' (empty without --keep).
  void write_headers(TableOutput* long_table, TableOutput* averages_table,
                     std::string_view kept_names = {}) const;
  // Writes a placed record's rows; other records write nothing.
  void write(const AuditRow& row, const store::ConcentrationStore& store, TableOutput* long_table,
             TableOutput* averages_table) const;
  // The same for a placed record whose window `values` are at hand, with their `averages` of
  // every store column when already made (RecordCheck::count_data_months), or empty.
  void write(const AuditRow& row, const exposure::WindowValues& values, TableOutput* long_table,
             TableOutput* averages_table, std::span<const float> averages) const;

 private:
  std::vector<std::string> value_names_;
  const ValueTexts* texts_;
};

}  // namespace gridexposure::check
