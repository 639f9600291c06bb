// One run of gridexposure: the stages in their fixed order, and the single place where the run
// ends and its exit status is decided.
//
//  1. Start-up: the floating-point flags are cleared, so that the exception note of a stop tells
//     only what this run raised.
//  2. The coverage mask is cleared.
//  3. Loading of the 72 monthly files into the store and the mask.
//  4. Output set-up: the averages header on standard output, the value files with their header
//     rows (before standard input is touched).
//  5. The period table header from standard input.
//  6. The period records, until the end of standard input, their output written by the run's
//     background writer (runtime/background_writer.h), which lives as long as this stage.
//  7. The value files are closed in column order.
//
// A run owns everything it touches (runtime/run_context.h) and leaves nothing behind: its streams
// are closed, its threads joined and its context gone when it returns, so a process can run it
// again, on other descriptors or in another working directory.
#pragma once

#include "runtime/run_context.h"

namespace gridexposure::driver {

// Runs every stage in the working directory, on the standard streams, cores and chunk size of
// `settings` (by default the process's own), and returns the exit status: 0 normal end,
// 1 operating-system error, 2 runtime error, 3 stop. The process itself is never ended.
int run_gridexposure(const runtime::RunSettings& settings = {});

}  // namespace gridexposure::driver
