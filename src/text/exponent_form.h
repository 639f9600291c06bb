// Exponent form: the fixed-width text in which the value files show every month and the
// averages line every average, its 16-bit codes and the table of ready texts they name. How a
// month's value is printed is decided here alone.
//
// The form: "0.", three significant digits, "E", the exponent's sign and two exponent digits,
// with "-" in front of a negative value, right-aligned in `width` characters:
// 12.34f -> "   0.123E+02", -12.34f -> "  -0.123E+02", 0 -> "   0.000E+00",
// -0 -> "  -0.000E+00". NaN (either sign) is "         NaN", the infinities are
// "    Infinity" and "   -Infinity". The digits are the exact value the float holds rounded to
// nearest, an exact tie going to the even last digit (1.125f -> "   0.112E+01"); a carry into a
// new digit raises the exponent (9.9996f -> "   0.100E+02"). Exponents run from -44 (the
// smallest subnormal, "   0.140E-44") to +39 (FLT_MAX, "   0.340E+39").
//
// put is the fast path (a few nanoseconds a value): double arithmetic, with the values that lie
// too close to a rounding tie settled from their exact fraction in 128-bit integers (or, where
// that does not fit, by the exact method); it writes the sign, digits and exponent that
// fast_exponent_digits (exponent_digits.h) gives, the same ones `code` makes its code from.
// put_exact is the slow reference; it takes the digits from std::to_chars to 3 significant
// digits, which is exact. Neither depends on the floating-point rounding mode or the locale, and
// each writes exactly `width` bytes (no terminator) and returns the position after them. The
// tests prove the two identical over whole binades, every 3-digit rounding tie and its neighbours
// and a stride through all 2^32 bit patterns; with GRIDEXPOSURE_EXHAUSTIVE=1 every bit pattern.
//
// The codes: every value a data row puts into the store is raised to at least the store's floor
// (grid::smallest_concentration), so it shows as "   0.000E+00" (an element no row reached),
// "    Infinity", or "   0.dddE+ee" / "   0.dddE-ee" with a first digit of 1 to 9 and an
// exponent from the floor's to FLT_MAX's: `code_count` texts in all. Code 0 is "   0.000E+00",
// code 1 "    Infinity", and the others follow the exponent, then the digits. Every other text
// (a negative value, NaN, an exponent below the floor's) has no code: such a value gets
// `no_code`, and its piece is made from the value itself by `put`. The code of a value is made
// from the digits `put` writes (or read off its text where the fast digits decline), so a piece
// always holds exactly what `put` writes.
//
// The table: for every code its piece, "," and the text, in a slot of 16 bytes, so that a month
// of a value file is one fixed-size copy. One table per process (`table()`), made at its first
// call, before the first monthly file loads.
#pragma once

#include <array>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "grid/grid_model.h"
#include "text/exponent_digits.h"

namespace gridexposure::text {

namespace exponent_form_detail {

// The exponent of the form of a positive normal float, at compile time: the k of
// 10^(k-1) <= value < 10^k, one more when its three digits round up to 1000. Double arithmetic
// is exact enough away from the decade's edges, where the floor and FLT_MAX lie; the tests check
// the codes at both ends against the form's text.
constexpr int form_exponent(float value) {
  namespace d = exponent_digits_detail;
  const double magnitude = value;
  int exponent = d::min_power + 1;
  while (magnitude >= d::powers_of_ten[exponent - d::min_power]) ++exponent;
  if (magnitude * d::powers_of_ten[3 - exponent - d::min_power] >= 999.5) ++exponent;
  return exponent;
}

inline constexpr auto decimal_powers = [] {
  std::array<uint64_t, 20> powers{};
  uint64_t power = 1;
  for (uint64_t& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

// The number of decimal digits of `value`, 1 or more.
inline int decimal_digit_count(uint64_t value) {
  // 1233 / 4096 is log10(2) closely enough for every 64-bit width.
  const int estimate = (std::bit_width(value | 1) * 1233) >> 12;
  return estimate + (value >= decimal_powers[static_cast<std::size_t>(estimate)] ? 1 : 0);
}

}  // namespace exponent_form_detail

class ExponentForm {
 public:
  // --- The form ---------------------------------------------------------------------------------
  static constexpr std::size_t width = 12;

  // The form of `value` at `out`, by the fast path; returns out + width.
  static char* put(char* out, float value);
  // The same by the exact slow method, which the fast path is proven against.
  static char* put_exact(char* out, float value);

  // --- The codes --------------------------------------------------------------------------------
  using Code = uint16_t;
  static constexpr Code no_code = 0xffff;
  static constexpr Code zero_code = 0;
  static constexpr Code infinity_code = 1;
  static constexpr int lowest_coded_exponent =
      exponent_form_detail::form_exponent(grid::smallest_concentration);
  static constexpr int highest_coded_exponent = exponent_form_detail::form_exponent(FLT_MAX);
  static constexpr int lowest_digits = 100;
  static constexpr int digit_values = 900;  // 100 to 999
  static constexpr std::size_t code_count =
      2 +
      static_cast<std::size_t>(highest_coded_exponent - lowest_coded_exponent + 1) * digit_values;
  static_assert(code_count < no_code);

  // The code of `value`'s form, or no_code.
  static Code code(float value);
  // The code of a form's `width` characters, or no_code.
  static Code code_of_text(const char* text);
  // The code of "   0.dddE+ee" for digits 100 to 999 and a coded exponent.
  static Code digits_code(int digits, int exponent) {
    return static_cast<Code>(2 + (exponent - lowest_coded_exponent) * digit_values +
                             (digits - lowest_digits));
  }
  // The code of the form of the float nearest the decimal `digits` / 10^`fraction_digits`
  // (digits from 1 to 10^15 - 1, at most 15 fraction digits), made from the decimal's own digits;
  // or no_code when the decimal lies too close to a 3-digit rounding tie for that to be sure, and
  // the caller takes `code` of the float. The float lies within 2^-24 of the decimal, relatively,
  // so within 6e-5 units of the third digit of the decimal; a decimal more than 1.2e-4 units from
  // the tie (one in 4096 half-units) rounds to the same three digits as its float, and at a power
  // of ten the same way (0.100 of the next exponent). Proven against `code` over every decimal
  // the tests make (exponent_form_test.cpp).
  [[gnu::always_inline]] static Code code_of_decimal(uint64_t digits, std::size_t fraction_digits);

  // --- The table of pieces ----------------------------------------------------------------------
  static constexpr std::size_t piece_length = 1 + width;
  // Room the copy of a piece may write beyond its length.
  static constexpr std::size_t piece_slack = 3;
  static constexpr std::size_t slot_length = piece_length + piece_slack;
  using Slot = std::array<char, slot_length>;

  ExponentForm();
  // The one table of the process, made at the first call: it never changes, so a process that
  // runs again makes it only once. Throws std::bad_alloc (and makes it at a later call) when its
  // memory cannot be had.
  static const ExponentForm& table();

  const char* piece(Code code) const { return slots_[code].data(); }
  // The slots, for loops that keep them at hand rather than reach them through the table.
  const Slot* slots() const { return slots_.get(); }

  // Writes "," and the form of `value`, whose code is `code`, at `out`; returns
  // out + piece_length. Up to piece_slack bytes after that may be overwritten.
  char* put_piece(char* out, Code code, float value) const {
    return put_piece(slots(), out, code, value);
  }
  static char* put_piece(const Slot* slots, char* out, Code code, float value) {
    if (code == no_code) [[unlikely]] {
      *out = ',';
      return put(out + 1, value);
    }
    __builtin_memcpy(out, slots[code].data(), slot_length);
    return out + piece_length;
  }

 private:
  // Where the fast digits decline: the digits settled in integers, else by the exact method. Out
  // of line, so that the fast path keeps its digits in registers and its frame small.
  [[gnu::noinline]] static char* put_declined(char* out, float value);

  std::unique_ptr<Slot[]> slots_;
};

inline ExponentForm::Code ExponentForm::code_of_decimal(uint64_t digits,
                                                        std::size_t fraction_digits) {
  namespace d = exponent_form_detail;
  const int digit_count = d::decimal_digit_count(digits);
  int exponent = digit_count - static_cast<int>(fraction_digits);
  if (digit_count <= 3) {
    return digits_code(
        static_cast<int>(digits * d::decimal_powers[static_cast<std::size_t>(3 - digit_count)]),
        exponent);
  }
  const uint64_t unit = d::decimal_powers[static_cast<std::size_t>(digit_count - 3)];
  uint64_t kept = digits / unit;
  const uint64_t twice_rest = 2 * (digits - kept * unit);
  const uint64_t gap = twice_rest > unit ? twice_rest - unit : unit - twice_rest;
  if (gap * 4096 <= unit) return no_code;
  if (twice_rest > unit) ++kept;
  if (kept == 1000) {
    kept = 100;
    ++exponent;
  }
  return digits_code(static_cast<int>(kept), exponent);
}

}  // namespace gridexposure::text
