// Free-form reads out of text fields that end the run when a read fails: the fatal runtime error
// of the read, with the locus of a read from a text field. A read that gives no value (the field
// begins with ",", "/" or ";") is handed back to the caller, which decides what it means.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "text/free_form.h"

namespace gridexposure::runtime {

// Each returns true when the target received a value, false when the field gave none.
bool read_integer_or_fail(int32_t statement, std::string_view field, int32_t& target);
bool read_real_or_fail(int32_t statement, std::string_view field, float& target);
bool read_text_or_fail(int32_t statement, std::string_view field, std::span<char> target);

// Ends the run because a field that must give a value gave none.
[[noreturn]] void fail_for_missing_value(int32_t statement, std::string_view what);

}  // namespace gridexposure::runtime
