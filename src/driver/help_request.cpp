/*
 * Recognises a lone --help or --version and writes its reply straight to the file descriptors. A
 * caller first asks help_request_answer for the text, then hands it to write_help_answer, whose
 * result is an exit status. The reply and the report of a failed write both go through write_all.
 */
#include "driver/help_request.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "runtime/termination.h"

namespace gridexposure::driver {
namespace {

constexpr std::string_view usage_text =
    R"(Usage: gridexposure < PERIOD-TABLE > AVERAGES
       gridexposure --help | --version

Reads the monthly concentration files PM_Zuvo_NORTHCA4KM.201401.csv to
PM_Zuvo_SOUTHCA4KM.201612.csv from the working directory and the period table
from standard input. Writes the progress lines and the averages table to
standard output, and one value file per value column, COLUMN.csv, to the
working directory, replacing any file of that name.

gridexposure takes no options: any other argument is ignored and the run
starts. Change to the directory that holds the monthly files first.

The period table's columns, the files, the exit statuses and the diagnostics:
man gridexposure
)";

constexpr std::string_view version_line = "gridexposure " GRIDEXPOSURE_VERSION "\n";

// Plain writes to the descriptors: nothing of the run's streams is set up for an answer.
int write_all(int fd, std::string_view text) {
  // One write may take fewer bytes than offered, so each turn sends the rest: 300 of 700 taken
  // leaves 400.
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      // A signal interrupted the call before any byte was written; text is unchanged, so the same
      // write is repeated.
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

std::optional<std::string> help_request_answer(std::span<const char* const> args) {
  // An empty list also means a run, so args[0] is read only when it exists.
  if (args.size() != 1) return std::nullopt;
  const std::string_view arg = args[0];
  if (arg == "--help") return std::string(usage_text);
  if (arg == "--version") return std::string(version_line);
  return std::nullopt;
}

int write_help_answer(const std::string& answer) {
  const int error_number = write_all(1, answer);
  if (error_number == 0) return runtime::exit_normal;
  const std::string report =
      "gridexposure: cannot write to standard output: " + std::string(std::strerror(error_number)) +
      "\n";
  (void)write_all(2, report);
  return runtime::exit_runtime_error;
}

}  // namespace gridexposure::driver
