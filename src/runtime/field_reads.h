// Free-form reads out of text fields as the run makes them: a read that fails is the fatal
// runtime error of the read, with the locus of a read from a text field. A read that gives no
// value (the field begins with ",", "/" or ";") is handed back to the caller, which decides what
// it means.
//
// The `*_or_fail` reads end the run themselves; `read_failure` and `missing_value` give the same
// error as an ending, for rules that return what they decide.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/ending.h"
#include "text/free_form.h"

namespace gridexposure::runtime {

// Each returns true when the target received a value, false when the field gave none.
bool read_integer_or_fail(int32_t statement, std::string_view field, int32_t& target);
bool read_real_or_fail(int32_t statement, std::string_view field, float& target);
bool read_text_or_fail(int32_t statement, std::string_view field, std::span<char> target);

// The fatal error of a read of `statement` that gave `outcome` (neither value nor no value).
ErrorEnding read_failure(int32_t statement, text::ReadOutcome outcome);
// The fatal error of a field that must give a value, `what`, and gave none.
ErrorEnding missing_value(int32_t statement, std::string_view what);

// Ends the run because a field that must give a value gave none.
[[noreturn]] void fail_for_missing_value(int32_t statement, std::string_view what);

}  // namespace gridexposure::runtime
