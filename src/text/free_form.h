// Free-form reading of one item out of a text field: a 32-bit integer, a single-precision
// real, or a word of n characters. This is the step after the field splitter: every cell
// number, date, id, coordinate and concentration of the run passes through here.
//
// The rules of one read, for every target type:
//  1. Trailing blanks (spaces only) are ignored.
//  2. Leading blanks, tabs and CRs are skipped. Nothing left: `end_of_file`.
//  3. A first character ",", "/" or ";" gives `no_value`.
//  4. A repeat factor, unsigned digits directly followed by "*", may precede the value
//     ("3*7" reads 7). A count of 0 is `zero_repeat` (even in "0*"), a count above 200000000
//     is `repeat_overflow`. Nothing or a separator after the "*" gives `no_value` ("3*",
//     "3* 7").
//  5. The value ends at a blank, tab, CR, ",", "/", ";" or the end of the field; the rest of
//     the field is ignored ("12 34" reads 12).
//
// Integer: optional sign, then one or more digits. The syntax is checked before the range:
// "99999999999a" is `bad_integer`, "99999999999" is `integer_overflow`.
//
// Real: optional sign, digits with at most one ".", then an optional exponent: E, D or Q in
// either case with an optional sign and digits, or a sign directly after the mantissa
// ("1.5-3" is 0.0015). Inf, Infinity and NaN in any case (NaN optionally with a closed
// parenthesised text) must end the value. A mantissa that is "." alone is
// `float_read_error`; every other syntax fault is `bad_real`. The result is the float nearest
// to the exact decimal value, ties to even; too large gives an infinity of the value's sign,
// too small gives a signed zero or a subnormal, never an error. Exponents and mantissas of
// any length are read exactly. Accuracy: bit-identical to a correctly rounded reference over
// millions of random, subnormal, near-limit and halfway-case texts (free_form_test.cpp).
//
// Text: a value opening with ' or " runs to its matching mark (a doubled mark is one mark,
// separators inside belong to the text) or to the end of the field when unclosed; the closing
// mark must be followed by a separator or the end, otherwise `invalid_string`. Any other value
// runs to the first separator. The text is cut or blank-padded to the target's size.
//
// A byte is a character; no encoding and no locale is assumed. On any outcome other than
// `value` the target keeps exactly what it held. The reads never allocate and never end the
// process: the caller turns a failure into the run's fatal error with
// `read_failure_message`.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace gridexposure::text {

// What one free-form read of one item gave.
enum class ReadOutcome : uint8_t {
  value,        // the target received a value
  no_value,     // ",", "/", ";" first, or a repeat factor with nothing after it: target untouched
  end_of_file,  // empty or all-blank field -> "End of file"
  bad_integer,  // "Bad integer for item 1 in list input"
  integer_overflow,  // "Integer overflow while reading item 1"
  bad_real,          // "Bad real number in item 1 of list input"
  float_read_error,  // "Error during floating point read"
  invalid_string,    // "Invalid string input in item 1"
  zero_repeat,       // "Zero repeat count in item 1 of list input"
  repeat_overflow,   // "Repeat count overflow in item 1 of list input"
};

// The message of a failed read, exactly as the run reports it (item number 1). Empty for
// value/no_value.
std::string_view read_failure_message(ReadOutcome outcome);

// `field` is the text of one field: at most 32 bytes in practice, but any length must work;
// trailing blanks may or may not be present (they are ignored). No allocation, no locale.
ReadOutcome read_integer(std::string_view field, int32_t& target);
ReadOutcome read_real(std::string_view field, float& target);
// Text item cut or blank-padded to target.size() characters (8 for the domain name).
ReadOutcome read_text(std::string_view field, std::span<char> target);

// The powers of ten that doubles hold exactly.
inline constexpr int most_exact_power_of_ten = 22;
inline constexpr double exact_powers_of_ten[most_exact_power_of_ten + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A double lies exactly halfway between two floats when the 29 fraction bits that a float
// lacks are 1000...0. Only then can rounding first to double and then to float differ from
// rounding once, because a double nearer to the exact value than half a double step cannot
// lie on the other side of a float midpoint without being that midpoint.
inline bool is_float_midpoint(double value) {
  constexpr uint64_t dropped_bits = (uint64_t{1} << 29) - 1;
  constexpr uint64_t halfway_bits = uint64_t{1} << 28;
  return (std::bit_cast<uint64_t>(value) & dropped_bits) == halfway_bits;
}

// The float nearest the plain decimal `digits` / 10^`fraction_digits`, negated with
// `is_negative`, as read_real reads it, for digits below 2^53 and at most 22 fraction digits:
// both are exact doubles, so one division rounds the exact value once, and rounding that double
// to float gives the nearest float. False, with `value` untouched, when the double lies on a
// float midpoint: there only the exact read decides.
inline bool plain_decimal_float(uint64_t digits, std::size_t fraction_digits, bool is_negative,
                                float& value) {
  const double rounded = static_cast<double>(digits) / exact_powers_of_ten[fraction_digits];
  if (is_float_midpoint(rounded)) return false;
  const auto magnitude = static_cast<float>(rounded);
  value = is_negative ? -magnitude : magnitude;
  return true;
}

}  // namespace gridexposure::text
