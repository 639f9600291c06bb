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

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/ending.h"
#include "runtime/line_fields.h"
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
  // The text of each header field, without trailing blanks, by position from 1: how a report
  // names a record's field.
  std::vector<std::string> names{};

  std::string_view name(int32_t position) const { return names.at(position - 1); }

  bool is_by_location() const { return icol_lat != 0 && icol_lon != 0; }
};

// The column tags in the order they are tried against one header field.
inline constexpr std::array<std::string_view, 10> column_tags = {
    "GridX",     "GridY",    "year.in",  "year.out", "month.in",
    "month.out", "idnumber", "which.bb", "latitude", "longitude"};

// The tag (index into `column_tags`) a header field of this name takes, if any.
std::optional<std::size_t> column_role(std::string_view name);

// The position a column tag was given, 0 when no field took it.
int32_t column_of_tag(const PeriodColumns& columns, std::size_t tag);

// What the header line makes of the columns: their positions, or how the run ends there (the
// fatal "End of file" of an empty input, a line of more than 100 fields, or the stop of the
// first failing check). `header` keeps the fields of the line, valid until the next read.
struct HeaderOutcome {
  PeriodColumns columns;
  std::optional<runtime::Ending> ending;
  std::string line;  // the header line as read, for a checker that writes it anew
};
HeaderOutcome judge_period_header(runtime::LineReader& input, runtime::LineFields& header);

// Reads and checks the header line, ending the run as `judge_period_header` says.
PeriodColumns read_period_header(runtime::LineReader& input);

}  // namespace gridexposure::exposure
