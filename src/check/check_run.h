// gridcheck as a function: what the run would do with every record of the period table on
// standard input, with the monthly files of the working directory.
//
// Reads the monthly files and standard input; writes the audit to standard output, the summary
// to standard error, and only the files its options name. Returns the exit status: 0 when the
// run would end normally, 1 when it would stop or fail, 2 for a usage error or when gridcheck
// cannot do its work (an unreadable input, a file it cannot write, memory).
#pragma once

#include <span>
#include <string_view>

#include "runtime/run_context.h"

namespace gridexposure::check {

inline constexpr int exit_run_ends_normally = 0;
inline constexpr int exit_run_ends_early = 1;
inline constexpr int exit_cannot_check = 2;

// `settings` give its standard input, output and error and the cores it may work on: by default
// the process's own.
int run_gridcheck(std::span<const std::string_view> args,
                  const runtime::RunSettings& settings = {});

// "gridcheck: out of memory" on `error_fd`, written without memory of its own.
void report_out_of_memory(int error_fd);

}  // namespace gridexposure::check
