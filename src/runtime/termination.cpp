/*
 * Turns a stop or a fatal error into a report on the run's standard error, followed by a thrown
 * RunEnded that carries the exit status. Each report path first settles the background writing,
 * then builds its text and sends it; both error paths share one tail with the call frames and the
 * activity. On a thread working ahead, the throwing functions skip all of that and only throw,
 * since the run redoes the work on its own thread.
 */
#include "runtime/termination.h"

#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <cstring>
#include <string>

#include "runtime/background_writer.h"
#include "runtime/call_frames.h"
#include "runtime/floating_point_flags.h"
#include "runtime/output_stream.h"
#include "runtime/run_context.h"
#include "runtime/stream_numbers.h"
#include "runtime/thread_role.h"

namespace gridexposure::runtime {
namespace {

// One write may take only part of the text: of 100 bytes with 30 taken, the loop goes on with the
// other 70. A call interrupted by a signal took nothing and is repeated; another failure, or a
// count of zero, drops the rest.
void write_to_standard_error(std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(current_run().descriptors().error, text.data(), text.size());
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      return;  // Nowhere left to report to.
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string locus_line(const Locus& locus) {
  std::string line = "At line " + std::to_string(locus.statement) + " of file ";
  line += source_name;
  switch (locus.kind) {
    case Locus::Kind::none:
      return {};
    case Locus::Kind::text:
      break;
    case Locus::Kind::unit:
      line += " (unit = " + std::to_string(locus.stream) + ")";
      break;
    case Locus::Kind::named_stream:
      line += " (unit = " + std::to_string(locus.stream) + ", file = '";
      line += locus.stream_name;
      line += "')";
      break;
  }
  return line + "\n";
}

// What a report on `locus` names when the routine that raised it says nothing more: the stream
// and its file.
std::string default_activity(const Locus& locus) {
  // A named stream other than 5, 10 and 6 counts as a value file, so a new kind of stream needs
  // its own case before the last line.
  if (locus.kind != Locus::Kind::named_stream) return {};
  const std::string name(locus.stream_name);
  const std::string unit = " (unit " + std::to_string(locus.stream) + ")";
  if (locus.stream == standard_input_stream) return "reading standard input" + unit;
  if (locus.stream == monthly_file_stream) return "reading " + name + unit;
  if (locus.stream == standard_output_stream) return "writing to standard output" + unit;
  return "writing to value file " + name + unit;
}

void write_call_frames() {
  std::string listing;
  // The listing is gathered whole before it is written, so running out of memory midway replaces
  // it instead of leaving part of it on the screen.
  try {
    for (const std::string& line : call_frame_lines()) listing += line + "\n";
  } catch (const std::bad_alloc&) {
    listing = "(no memory left to list the call frames)\n";
  }
  write_to_standard_error(listing);
}

// The line after the call frames that says, in the user's terms, what the run was doing.
void write_activity(std::string_view activity) {
  if (activity.empty()) return;
  std::string line = "while ";
  line += activity;
  line += "\n";
  write_to_standard_error(line);
}

void write_termination_tail(std::string_view activity) {
  write_to_standard_error("\nError termination. Backtrace:\n");
  write_call_frames();
  write_activity(activity);
}

}  // namespace

// Each name brings its own leading space, so invalid plus overflow gives " IEEE_INVALID_FLAG
// IEEE_OVERFLOW_FLAG", which stop appends right after its colon.
std::string exception_note_flags() {
  const FloatingPointFlags raised = current_floating_point_flags();
  std::string flags;
  if (raised.raised & FE_INVALID) flags += " IEEE_INVALID_FLAG";
  if (raised.raised & FE_DIVBYZERO) flags += " IEEE_DIVIDE_BY_ZERO";
  if (raised.raised & FE_OVERFLOW) flags += " IEEE_OVERFLOW_FLAG";
  if (raised.raised & FE_UNDERFLOW) flags += " IEEE_UNDERFLOW_FLAG";
  if (raised.is_denormal) flags += " IEEE_DENORMAL";
  return flags;
}

void stop(std::string_view code) {
  if (is_working_ahead_on_this_thread()) throw RunEnded{exit_stop};
  settle_background_writing();
  std::string flags = exception_note_flags();
  std::string report;
  if (!flags.empty()) {
    report = "Note: The following floating-point exceptions are signalling:" + flags + "\n";
  }
  report += "STOP ";
  report += code;
  report += "\n";
  write_to_standard_error(report);
  throw RunEnded{exit_stop};
}

// Does not look at the thread's role; runtime_error makes that check before calling it.
void report_runtime_error(const Locus& locus, std::string_view message, std::string_view activity) {
  settle_background_writing();
  std::string report = locus_line(locus);
  report += error_report_word;
  report += " runtime error: ";
  report += message;
  report += "\n";
  write_to_standard_error(report);
  write_termination_tail(activity.empty() ? default_activity(locus) : std::string(activity));
}

void runtime_error(const Locus& locus, std::string_view message, std::string_view activity) {
  if (is_working_ahead_on_this_thread()) throw RunEnded{exit_runtime_error};
  report_runtime_error(locus, message, activity);
  throw RunEnded{exit_runtime_error};
}

void os_error(int error_number, std::string_view message, std::string_view activity) {
  if (is_working_ahead_on_this_thread()) throw RunEnded{exit_os_error};
  settle_background_writing();
  std::string report = "Operating system error: ";
  // The number comes in as an argument, so calls made while settling cannot change it through
  // errno.
  report += std::strerror(error_number);
  report += "\n";
  report += message;
  report += "\n";
  write_to_standard_error(report);
  write_termination_tail(activity);
  throw RunEnded{exit_os_error};
}

// When closing fails, 0 and 3 both become 2, while 1 stays 1.
int finish_run(int exit_status) {
  if (close_all_streams()) return exit_status;
  // Output was lost: never end as if the run had succeeded or merely stopped.
  return exit_status == exit_os_error ? exit_os_error : exit_runtime_error;
}

}  // namespace gridexposure::runtime
