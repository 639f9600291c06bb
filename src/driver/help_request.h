// The two requests a user may make of gridexposure instead of a run: `gridexposure --help` and
// `gridexposure --version`, each only when it is the one and only argument.
//
// A run truncates the value files of an earlier run at its output set-up and then waits on
// standard input, so a user asking for help in a directory of results would lose them. These
// requests are answered before anything else: no file is opened, created or truncated and
// standard input is not touched. Every other argument list, one that holds either word among
// others included, is ignored and the run starts as always.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace gridexposure::driver {

// The text that answers the request of `args` (the arguments after the program name), or nothing
// when they ask for a run.
std::optional<std::string> help_request_answer(std::span<const char* const> args);

// Writes `answer` to standard output. Returns 0, or 2 with a line on standard error when the
// operating system refuses the write.
int write_help_answer(const std::string& answer);

}  // namespace gridexposure::driver
