// The period records: every line of standard input after the header, read, checked, placed on a
// cell and written, in input order.
//
// A record is placed by latitude and longitude (projected onto the grids) or by the GridX, GridY
// and which.bb it names. It is passed over silently when it lies outside both grids, outside its
// domain's accepted cells, or on a cell without data. A field count other than the header's
// stops the run with "log_average_marker3", dates outside 1916 to 2016 or months outside 1 to 12
// with "log_average_marker4", a domain name other than "North" and "South" with
// "log_average_marker5". A used field that is empty, holds no valid value or gives none ends the
// run with a fatal error.
#pragma once

#include "exposure/output_tables.h"
#include "exposure/period_header.h"
#include "runtime/line_reader.h"
#include "store/concentration_store.h"

namespace gridexposure::exposure {

// Reads records until the end of `input`; each placed record is written before the next is read,
// and a record that ends the run ends it before the next is read (what each record means:
// record_rules.h). Records may be worked on ahead by worker threads, with the same result as
// one by one.
void process_period_records(runtime::LineReader& input, const PeriodColumns& columns,
                            const store::CoverageMask& mask, const store::ConcentrationStore& store,
                            const OutputTables& tables);

}  // namespace gridexposure::exposure
