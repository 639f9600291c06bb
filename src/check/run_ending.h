// Where and how the run would end, as gridcheck reports it: the outcome a rule of the run
// returned, with the file and line it met it at, and the field whose read failed.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/ending.h"

namespace gridexposure::check {

struct RunEnding {
  explicit RunEnding(runtime::Ending run_ending, std::string in_file = {}, int64_t at_line = 0)
      : ending(std::move(run_ending)), file(std::move(in_file)), line(at_line) {}

  runtime::Ending ending;
  std::string file;  // a monthly file, "standard input", or empty for the output set-up
  int64_t line;      // from 1; 0 when the ending belongs to no line
  // The field whose read failed: its position from 1 (0 for none), its column name and text.
  int32_t column = 0;
  std::string column_name;
  std::string field_text;

  bool is_stop() const { return std::holds_alternative<runtime::StopEnding>(ending); }
};

// The ending on one line: for a stop its code and diagnostic text ("log_average_marker4: bad
// dates in record. / iyear_in,imonth_in: ..."), for a fatal error its message, then the column
// and the offending text when a field's read failed.
std::string ending_text(const RunEnding& ending);

}  // namespace gridexposure::check
