// The audit on standard output: a CSV header row, then one row per record line of standard
// input, in input order, LF line ends, fields quoted where they need it.
//
//   line,id,mode,latitude,longitude,domain,x,y,outcome,reason,reached,window_first,window_last,
//   window_months,data_months,notes
//
// `line` counts the header as line 1; `id` is the id field's text as it stands; `mode` is
// "latlon" or "cell"; latitude and longitude are the values read (latitude-and-longitude mode);
// `domain` is "North", "South" or empty; the window columns are YYYY-MM and month counts, empty
// when the dates were not read or do not pass.
#pragma once

#include "check/period_check.h"
#include "check/table_output.h"

namespace gridexposure::check {

void write_audit_header(TableOutput& out);
// Returns where, in `out`, the row's `reached` field begins.
std::size_t write_audit_row(TableOutput& out, const AuditRow& row);

}  // namespace gridexposure::check
