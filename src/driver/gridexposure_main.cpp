// gridexposure: assigns gridded monthly concentrations to period records. It takes no options:
// the monthly files come from the working directory, the period table from standard input (see
// the manual page). Only a lone `--help` or `--version` is answered instead of a run; every other
// argument is ignored.
#include <optional>
#include <span>
#include <string>

#include "driver/help_request.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  const std::span<const char* const> args(argv + 1, static_cast<std::size_t>(argc - 1));
  if (std::optional<std::string> answer = gridexposure::driver::help_request_answer(args)) {
    return gridexposure::driver::write_help_answer(*answer);
  }
  return gridexposure::driver::run_gridexposure();
}
