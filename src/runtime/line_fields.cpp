#include "runtime/line_fields.h"

#include "runtime/termination.h"

namespace gridexposure::runtime {

void split_or_fail(const LineReader& reader, int32_t statement, std::string_view line,
                   LineFields& line_fields) {
  if (text::parse(line, ",", line_fields.count, line_fields.which_separator, line_fields.fields) ==
      text::SplitOutcome::fits) {
    return;
  }
  runtime_error(Locus::on_stream(statement, reader.stream(), reader.name()),
                "Line has more than 100 fields");
}

}  // namespace gridexposure::runtime
