/*
 * Splits a line with `text::parse` and turns any outcome but `fits` into an error that carries the
 * reader's stream number and name. `split_fields` returns that error and `split_or_fail` ends the
 * run with it; both fill the caller's LineFields in place.
 */
#include "runtime/line_fields.h"

#include "runtime/termination.h"

namespace gridexposure::runtime {

std::optional<ErrorEnding> split_fields(const LineReader& reader, int32_t statement,
                                        std::string_view line, LineFields& line_fields) {
  if (text::parse(line, ",", line_fields.count, line_fields.which_separator, line_fields.fields) ==
      text::SplitOutcome::fits) {
    return std::nullopt;
  }
  return error_at(Locus::on_stream(statement, reader.stream(), reader.name()),
                  std::string(too_many_fields_message));
}

void split_or_fail(const LineReader& reader, int32_t statement, std::string_view line,
                   LineFields& line_fields) {
  if (std::optional<ErrorEnding> error = split_fields(reader, statement, line, line_fields)) {
    end_run(*error);
  }
}

}  // namespace gridexposure::runtime
