// The period table header: the first line of standard input, whose fields name the columns.
//
// Each header field takes the first column tag, in the order GridX, GridY, year.in, year.out,
// month.in, month.out, idnumber, which.bb, latitude, longitude, that occurs anywhere in its text
// (case matters, the point is an ordinary character); a field with no tag is ignored, and of
// several fields with one tag the last wins. Records are placed by latitude and longitude when
// both columns exist, otherwise by GridX, GridY and which.bb. A missing location column stops
// the run with "log_average marker1", a missing date column with "log_average_marker2", a
// missing idnumber with "log_average_marker3", each after its diagnostic lines.
#pragma once

#include <cstdint>

#include "runtime/line_reader.h"

namespace gridexposure::exposure {

// Column positions from 1; 0 when no header field took the role.
struct PeriodColumns {
  int32_t icol_x = 0;
  int32_t icol_y = 0;
  int32_t icol_year_in = 0;
  int32_t icol_year_out = 0;
  int32_t icol_month_in = 0;
  int32_t icol_month_out = 0;
  int32_t icol_id = 0;
  int32_t icol_bb = 0;
  int32_t icol_lat = 0;
  int32_t icol_lon = 0;
  // Fields of the header line; every record must have as many.
  int32_t field_count = 0;

  bool is_by_location() const { return icol_lat != 0 && icol_lon != 0; }
};

// Reads and checks the header line (end of input is the fatal "End of file").
PeriodColumns read_period_header(runtime::LineReader& input);

}  // namespace gridexposure::exposure
