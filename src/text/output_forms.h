// Number forms: the fixed-width texts in which the output tables, the file names and the
// progress lines show integers.
//
// - Integer form of width w: the 32-bit integer in decimal, right-aligned in w characters,
//   blank-filled on the left, "-" before a negative number, no sign before a positive one; w
//   asterisks when the sign and digits need more than w characters. 5 in width 4 is "   5",
//   -10 in width 2 is "**", INT32_MIN needs 11 characters.
// - Zero-padded integer form of width w with m digits: the same, but leading zeros make up at
//   least m digits (3 -> "03" for w = m = 2; 123 -> "**"). With m <= 1 it is the integer form.
//
// Every function writes exactly its width in bytes at `out` (no terminator, so `out` needs no
// more room than that), returns the position just after them, allocates nothing and reads no
// locale. A width below 0 is taken as 0.
//
// The exponent form of the value files and the averages line has a type of its own
// (exponent_form.h).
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

}  // namespace gridexposure::text
