// What the forms' tests share: the test environment's switches, and a form's bytes written
// between guard bytes, so that a form that writes outside its width fails its test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace gridexposure::text {

inline bool is_environment_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Sanitizer builds run about ten times slower, so the sweeps look at a tenth of the values.
inline bool is_sanitized_build() {
  return is_environment_set("GRIDEXPOSURE_SANITIZED");
}

// Runs `put` on a buffer with guard bytes on both sides and returns the `width` bytes it wrote,
// failing when it touched a byte outside them or returned another end.
template <class Put>
std::string written_text(int width, Put put) {
  constexpr int guard_bytes = 4;
  constexpr char guard_byte = '#';
  const int written_width = std::max(width, 0);
  std::string buffer(static_cast<std::size_t>(written_width + 2 * guard_bytes), guard_byte);
  char* const start = buffer.data() + guard_bytes;
  char* const end = put(start);
  EXPECT_EQ(end - start, written_width) << "returned end";
  const std::string guards(guard_bytes, guard_byte);
  EXPECT_EQ(buffer.substr(0, guard_bytes), guards) << "wrote before its start";
  EXPECT_EQ(buffer.substr(static_cast<std::size_t>(guard_bytes + written_width)), guards)
      << "wrote past its width";
  return buffer.substr(guard_bytes, static_cast<std::size_t>(written_width));
}

}  // namespace gridexposure::text
