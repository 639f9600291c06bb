// Every way a run ends: the normal end, a stop with a stop code, a fatal runtime error and a
// fatal operating-system error.
//
// Everything here goes to the current run's standard error (runtime/run_context.h) at once (no
// buffering), lines ended by LF. A stop or a fatal error writes its report, then throws
// `RunEnded`; only the run catches it and hands its exit status to `finish_run`, which closes
// every open output stream (writing out its buffer) and reports a write failure met there
// instead of letting it pass. This is the one termination path: nothing else ends the run, and
// nothing here ends the process.
//
// Exit statuses: 0 normal end, 1 operating-system error, 2 runtime error, 3 stop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gridexposure::runtime {

inline constexpr int exit_normal = 0;
inline constexpr int exit_os_error = 1;
inline constexpr int exit_runtime_error = 2;
inline constexpr int exit_stop = 3;

// The fixed source name shown in every locus line and the word opening every error line.
inline constexpr std::string_view source_name = "gridexposure";
inline constexpr std::string_view error_report_word = "gridexposure";

// Thrown by every stop and fatal error after its report is written.
struct RunEnded {
  int exit_status;
};

// Where a fatal runtime error happened: which numbered statement, and on which stream.
struct Locus {
  enum class Kind : uint8_t { none, text, unit, named_stream };
  Kind kind = Kind::none;
  int32_t statement = 0;
  int32_t stream = 0;
  std::string_view stream_name;

  // No locus line at all (the store's size check).
  static Locus none() { return {}; }
  // A free-form read from a text field or a write into a text: "At line %d of file %s".
  static Locus in_text(int32_t statement) { return {Kind::text, statement, 0, {}}; }
  // A stream number without a name (opening a value file failed).
  static Locus on_unit(int32_t statement, int32_t stream) {
    return {Kind::unit, statement, stream, {}};
  }
  // An open file, standard input or standard output.
  static Locus on_stream(int32_t statement, int32_t stream, std::string_view name) {
    return {Kind::named_stream, statement, stream, name};
  }
};

// Writes the exception note (when a selected floating-point flag is raised) and "STOP " + code.
[[noreturn]] void stop(std::string_view code);

// Locus line, error line, empty line, "Error termination. Backtrace:", the call frames (see
// call_frames.h) and, when the run knows it, one line that says in the user's terms what it was
// doing: "while " + `activity` ("while reading line 18 of standard input: field year.in (column 2)
// holds '2014.5'"). Without an `activity`, a report on an open stream names the stream and its
// file ("while writing to value file v1.csv (unit 23)").
[[noreturn]] void runtime_error(const Locus& locus, std::string_view message,
                                std::string_view activity = {});

// "Operating system error: " + the system's text for `error_number`, then the message and the
// rest of a runtime error report; exit status 1.
[[noreturn]] void os_error(int error_number, std::string_view message,
                           std::string_view activity = {});

// Writes a runtime error report without ending the run; used where a failure must be reported
// while the run is already ending.
void report_runtime_error(const Locus& locus, std::string_view message,
                          std::string_view activity = {});

// The floating-point flags of the process that a stop reports, as the note's text (empty when
// none is raised): " IEEE_INVALID_FLAG IEEE_DIVIDE_BY_ZERO ..." in that fixed order.
std::string exception_note_flags();

// Closes every open output stream in stream-number order (standard output last), writing out its
// buffer. A failure to write is reported and makes the status at least a runtime error's.
// Returns the exit status the process must end with.
int finish_run(int exit_status);

}  // namespace gridexposure::runtime
