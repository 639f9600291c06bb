// Number forms: the fixed-width texts in which the output tables, the file names and the
// progress lines show integers and reals.
//
// - Integer form of width w: the 32-bit integer in decimal, right-aligned in w characters,
//   blank-filled on the left, "-" before a negative number, no sign before a positive one; w
//   asterisks when the sign and digits need more than w characters. 5 in width 4 is "   5",
//   -10 in width 2 is "**", INT32_MIN needs 11 characters.
// - Zero-padded integer form of width w with m digits: the same, but leading zeros make up at
//   least m digits (3 -> "03" for w = m = 2; 123 -> "**"). With m <= 1 it is the integer form.
// - Exponent form: 12 characters holding "0.", three significant digits, "E", the exponent's
//   sign and two exponent digits, with "-" in front of a negative value, right-aligned:
//   12.34f -> "   0.123E+02", -12.34f -> "  -0.123E+02", 0 -> "   0.000E+00",
//   -0 -> "  -0.000E+00". NaN (either sign) is "         NaN", the infinities are
//   "    Infinity" and "   -Infinity". The digits are the exact value the float holds rounded to
//   nearest, an exact tie going to the even last digit (1.125f -> "   0.112E+01"); a carry into a
//   new digit raises the exponent (9.9996f -> "   0.100E+02"). Exponents run from -44 (the
//   smallest subnormal, "   0.140E-44") to +39 (FLT_MAX, "   0.340E+39").
//
// Every function writes exactly its width in bytes at `out` (no terminator, so `out` needs no
// more room than that), returns the position just after them, allocates nothing and reads no
// locale. A width below 0 is taken as 0.
//
// put_exponent_form is the fast path (a few nanoseconds a value): double arithmetic, with the
// values that lie too close to a rounding tie settled from their exact fraction in 128-bit
// integers (or, where that does not fit, by the exact method); it writes the sign,
// digits and exponent that fast_exponent_digits (exponent_digits.h) gives, the same ones
// piece_code (exponent_pieces.h) makes its codes from. put_exponent_form_exact
// is the slow reference; it takes the digits from std::to_chars to 3 significant digits, which is
// exact. Neither depends on the floating-point rounding mode. The tests prove the two identical
// over whole binades, every 3-digit rounding tie and its neighbours and a stride through all 2^32
// bit patterns; with GRIDEXPOSURE_EXHAUSTIVE=1 they check every bit pattern.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace gridexposure::text {

// Integer form: `value` right-aligned in `width` characters, blank-filled, "-" for negatives,
// `width` asterisks when it does not fit. Writes exactly `width` bytes at out; returns out + width.
char* put_integer(char* out, int32_t value, int width);

// The integer forms of 0 to 10^width - 1, blank-padded, in widths 4 and 2, which every row of a
// value file and every line of the averages table writes several times.
using Width4Texts = std::array<std::array<char, 4>, 10000>;
using Width2Texts = std::array<std::array<char, 2>, 100>;
extern const Width4Texts width_4_texts;
extern const Width2Texts width_2_texts;

// put_integer in a width of 4 and of 2, a value that fits taken from the ready texts here.
inline char* put_integer_4(char* out, int32_t value) {
  if (static_cast<uint32_t>(value) >= width_4_texts.size()) return put_integer(out, value, 4);
  __builtin_memcpy(out, width_4_texts[static_cast<std::size_t>(value)].data(), 4);
  return out + 4;
}
inline char* put_integer_2(char* out, int32_t value) {
  if (static_cast<uint32_t>(value) >= width_2_texts.size()) return put_integer(out, value, 2);
  __builtin_memcpy(out, width_2_texts[static_cast<std::size_t>(value)].data(), 2);
  return out + 2;
}

// put_integer in a width of 16, the record ids' width: a value of 0 to 99,999,999 from the ready
// texts here, blanks and then up to two groups of four digits.
extern const char digit_pairs[201];
inline char* put_integer_16(char* out, int32_t value) {
  constexpr int32_t most_here = 99999999;
  if (value < 0 || value > most_here) return put_integer(out, value, 16);
  const uint32_t magnitude = static_cast<uint32_t>(value);
  const uint64_t blanks = 0x2020202020202020ull;
  __builtin_memcpy(out, &blanks, 8);
  if (magnitude < 10000) {
    __builtin_memcpy(out + 8, &blanks, 4);
    __builtin_memcpy(out + 12, width_4_texts[magnitude].data(), 4);
    return out + 16;
  }
  const uint32_t lower_four = magnitude % 10000;
  __builtin_memcpy(out + 8, width_4_texts[magnitude / 10000].data(), 4);
  __builtin_memcpy(out + 12, digit_pairs + 2 * (lower_four / 100), 2);
  __builtin_memcpy(out + 14, digit_pairs + 2 * (lower_four % 100), 2);
  return out + 16;
}

// Zero-padded integer form: as put_integer, but at least `digits` digits (leading zeros).
char* put_zero_padded(char* out, int32_t value, int width, int digits);

// The 12-character exponent form with 3 significant digits ("   0.123E+02"). Writes exactly 12
// bytes; returns out + 12. Fast path.
inline constexpr int exponent_form_width = 12;
char* put_exponent_form(char* out, float value);

// The same form computed by the exact slow method; the fast path is proven against it.
char* put_exponent_form_exact(char* out, float value);

}  // namespace gridexposure::text
