// Cores a run may work on, never less than 1. They size the worker threads of loading and of the
// records.
#pragma once

namespace gridexposure::runtime {

// The cores of the current run (runtime/run_context.h): by default those of this process.
unsigned usable_core_count();

// The cores this process may run on: its affinity mask, which a batch scheduler or `taskset`
// narrows.
unsigned cores_of_this_process();

}  // namespace gridexposure::runtime
