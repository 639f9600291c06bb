/*
 * Builds endings as plain values and, in `end_run`, carries one out. Rules fill a StopEnding
 * through `add_line` or make an ErrorEnding with `error_at`; nothing is written or stopped until
 * `end_run` gets the variant.
 */
#include "runtime/ending.h"

#include "text/field_splitter.h"

namespace gridexposure::runtime {

ErrorEnding error_at(const Locus& locus, std::string message) {
  return {locus.kind,         locus.statement,
          locus.stream,       std::string(locus.stream_name),
          std::move(message), {}};
}

std::string field_activity(std::string_view header_name, int32_t column, std::string_view text) {
  std::string activity = "field " + std::string(text::without_trailing_blanks(header_name)) +
                         " (column " + std::to_string(column) + ")";
  // Text of blanks alone counts as empty: "   " is reported as "is empty", not as quoted blanks.
  const std::string_view shown = text::without_trailing_blanks(text);
  if (shown.empty()) return activity + " is empty";
  return activity + " holds '" + std::string(shown) + "'";
}

void add_line(StopEnding& stop, int32_t statement, std::initializer_list<ListItem> items) {
  stop.lines.push_back({statement, list_directed_line(items)});
}

void end_run(const Ending& ending) {
  if (const auto* error = std::get_if<ErrorEnding>(&ending)) {
    // Control must not come back from this call: the `std::get` below would throw on a variant
    // that holds an ErrorEnding.
    runtime_error(error->locus(), error->message, error->activity);
  }
  const StopEnding& stop_ending = std::get<StopEnding>(ending);
  for (const DiagnosticLine& line : stop_ending.lines) {
    standard_output().write(line.statement, line.text);
  }
  stop(stop_ending.code);
}

}  // namespace gridexposure::runtime
