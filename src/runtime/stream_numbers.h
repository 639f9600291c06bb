// The stream numbers of the run, each known by its number in diagnostics ("unit = 20") and closed
// at the end in the order of their numbers.
#pragma once

#include <cstdint>

namespace gridexposure::runtime {

inline constexpr int32_t standard_input_stream = 5;
inline constexpr int32_t standard_output_stream = 6;

// The monthly file being read.
inline constexpr int32_t monthly_file_stream = 10;

// The value file of monthly header field `position` (3 and up).
constexpr int32_t value_file_stream(int32_t position) {
  return 20 + position;
}

}  // namespace gridexposure::runtime
