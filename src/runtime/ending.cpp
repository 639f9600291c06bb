#include "runtime/ending.h"

namespace gridexposure::runtime {

ErrorEnding error_at(const Locus& locus, std::string message) {
  return {locus.kind, locus.statement, locus.stream, std::string(locus.stream_name),
          std::move(message)};
}

void add_line(StopEnding& stop, int32_t statement, std::initializer_list<ListItem> items) {
  stop.lines.push_back({statement, list_directed_line(items)});
}

void end_run(const Ending& ending) {
  if (const auto* error = std::get_if<ErrorEnding>(&ending)) {
    runtime_error(error->locus(), error->message);
  }
  const StopEnding& stop_ending = std::get<StopEnding>(ending);
  for (const DiagnosticLine& line : stop_ending.lines) {
    standard_output().write(line.statement, line.text);
  }
  stop(stop_ending.code);
}

}  // namespace gridexposure::runtime
