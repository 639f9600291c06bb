// How a rule of the run says that the run ends here, without ending it: the stop it makes (its
// diagnostic lines and stop code) or the fatal runtime error it raises (locus and message).
//
// The rules of loading, of the period table header and of the records return these; the run
// alone turns one into its report and its end (`end_run`), while a checker records it and goes
// on. An ending made on a thread working ahead of the run is never ended there: the run redoes
// that piece of work on its own thread and ends it itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/output_stream.h"
#include "runtime/termination.h"

namespace gridexposure::runtime {

// One list-directed diagnostic line, ready to be written to standard output by `statement`.
struct DiagnosticLine {
  int32_t statement;
  std::string text;
};

struct StopEnding {
  std::vector<DiagnosticLine> lines;
  std::string_view code;
};

struct ErrorEnding {
  Locus::Kind kind = Locus::Kind::none;
  int32_t statement = 0;
  int32_t stream = 0;
  std::string stream_name;
  std::string message;
  // What the run was doing, in the user's terms, for the report's last line (termination.h):
  // "reading line 18 of standard input: field year.in (column 2) holds '2014.5'". Empty when the
  // locus says all there is.
  std::string activity;

  Locus locus() const { return {kind, statement, stream, stream_name}; }
};

using Ending = std::variant<StopEnding, ErrorEnding>;

// The ending of a fatal runtime error at `locus`, its stream name kept.
ErrorEnding error_at(const Locus& locus, std::string message);

// The part of an activity that names the field of a line whose read failed: "field year.in
// (column 2) holds '2014.5'", or "... is empty"; the text without its trailing blanks.
std::string field_activity(std::string_view header_name, int32_t column, std::string_view text);

// Adds one list-directed line to a stop's diagnostic lines.
void add_line(StopEnding& stop, int32_t statement, std::initializer_list<ListItem> items);

// Writes the diagnostic lines of a stop to standard output, then stops; or raises the error.
[[noreturn]] void end_run(const Ending& ending);

}  // namespace gridexposure::runtime
