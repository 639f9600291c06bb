// The number of cores this process may run on (its affinity mask, which a batch scheduler or
// `taskset` narrows), never less than 1. Sizes the worker threads of loading and of the records.
#pragma once

namespace gridexposure::runtime {

unsigned usable_core_count();

}  // namespace gridexposure::runtime
