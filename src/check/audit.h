// The audit on standard output: a CSV header row, then one row per record line of standard
// input, in input order, LF line ends, fields quoted where they need it.
//
//   line,id,<kept columns...>,mode,latitude,longitude,domain,x,y,outcome,reason,reason_code,
//   reached,window_first,window_last,window_months,data_months,notes,changes
//
// `line` counts the header as line 1; `id` is the id field's text as it stands, and the --keep
// columns the texts of the fields they name; `reason_code` is the reason's short code and
// `changes` what --runnable changes in the line (audit_words.h); `mode` is
// "latlon" or "cell"; latitude and longitude are the values read (latitude-and-longitude mode);
// `domain` is "North", "South" or empty; the window columns are YYYY-MM and month counts, empty
// when the dates were not read or do not pass.
#pragma once

#include "check/period_check.h"
#include "check/table_output.h"

namespace gridexposure::check {

// `kept_names` are the --keep columns' names, each after a ',' (empty without --keep).
void write_audit_header(TableOutput& out, std::string_view kept_names = {});
// The `changes` field of a row: its change words and the flag of a line that would still end
// the run, joined by ';'.
std::string changes_text(const AuditRow& row);
// Returns where, in `out`, the row's `reached` field begins.
std::size_t write_audit_row(TableOutput& out, const AuditRow& row);

}  // namespace gridexposure::check
