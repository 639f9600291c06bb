// The period table as the run can take it (--runnable): the faults the tables of R, pandas and
// spreadsheets carry, mended, and nothing else changed.
//
// The header loses a byte order mark. In every line one pair of double quotes around a field is
// removed (a field that holds a quote or a comma between its quotes stays as it is); a blank line
// is dropped. With the header's columns known, a record is dropped when its location (latitude or
// longitude, or GridX, GridY or which.bb) is empty, NA or NaN, or when it starts after 2016 (its
// window is empty); an end after December 2016 (a year.out after 2016 with a month.out from 1 to
// 12) becomes 2016-12, which leaves the month window as it was. Lines end in LF. A kept record
// whose line would still stop or fail the run is kept as it is and flagged: the run's rules judge
// every changed line again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "check/audit_words.h"
#include "check/period_check.h"
#include "check/table_output.h"
#include "exposure/record_rules.h"
#include "runtime/line_fields.h"

namespace gridexposure::check {

// The text without the blanks before and after it.
std::string_view without_blanks_around(std::string_view text);

// A field the user's tools write for a missing value: empty, all blanks, NA or NaN (any case).
bool is_missing_value_text(std::string_view text);

// The header line as the run can take it, and what was changed in it.
std::string runnable_header(std::string_view line, ChangeSet& changes);

// The records' lines as the run can take them. One per thread: it keeps the split of the line it
// judges again.
class RunnableLines {
 public:
  RunnableLines(const HeaderCheck& header, const store::CoverageMask& mask,
                const runtime::LineReader& input);

  // Sets the row's `changes` and `still_ends_run` for its line `line`, and writes the line as
  // the run can take it, followed by an LF, to `out` when given, unless it is dropped.
  void mend(std::string_view line, AuditRow& row, TableOutput* out);

 private:
  ChangeSet rewrite(std::string_view line, std::string& mended);
  bool ends_run(std::string_view line);

  const HeaderCheck& header_;
  std::optional<exposure::RecordRules> rules_;
  runtime::LineFields fields_;
  std::vector<std::string_view> pieces_;
  std::string mended_;
};

}  // namespace gridexposure::check
