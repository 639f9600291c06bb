// Exponent forms by number: a 16-bit code for each text a loaded value can show, and the table of
// "," + text pieces that turns a value-file month into one fixed-size copy.
//
// Every value a data row puts into the store is raised to at least 1e-30, so it shows as
// "   0.000E+00" (the zeros of creation), "    Infinity", or "   0.dddE+ee" / "   0.dddE-ee" with
// a first digit of 1 to 9 and an exponent from -29 to +39: 62,102 texts in all. Code 0 is
// "   0.000E+00", code 1 "    Infinity", and the others follow the exponent, then the digits.
// Every other text (a negative value, NaN, an exponent below -29) has no code: such a value gets
// `no_piece_code`, and its piece is made from the value itself with the same routine.
//
// The code of a value is made from the sign, digits and exponent that fast_exponent_digits
// (exponent_digits.h) gives put_exponent_form, and read off put_exponent_form's text where that
// routine declines, so a piece always holds exactly what put_exponent_form writes.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "text/output_forms.h"

namespace gridexposure::text {

inline constexpr uint16_t no_piece_code = 0xffff;
inline constexpr std::size_t piece_length = 1 + exponent_form_width;
// Room the copy of a piece may write beyond its length.
inline constexpr std::size_t piece_slack = 3;

// The code of an exponent-form text of 12 characters, or no_piece_code.
uint16_t piece_code_of_text(const char* text);

// The code of the exponent form of `value`, or no_piece_code.
uint16_t piece_code(float value);

namespace exponent_pieces_detail {

inline constexpr uint16_t zero_code = 0;
inline constexpr uint16_t infinity_code = 1;
inline constexpr uint16_t first_digits_code = 2;
inline constexpr int lowest_exponent = -29;
inline constexpr int highest_exponent = 39;
inline constexpr int lowest_digits = 100;
inline constexpr int digit_values = 900;  // 100 to 999

// The code of "   0.dddE+ee" for digits 100 to 999 and an exponent from -29 to +39.
inline uint16_t digits_code(int digits, int exponent) {
  return static_cast<uint16_t>(first_digits_code + (exponent - lowest_exponent) * digit_values +
                               (digits - lowest_digits));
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

}  // namespace exponent_pieces_detail

// The code of the exponent form of the float nearest the decimal `digits` / 10^`fraction_digits`
// (digits from 1 to 10^15 - 1, at most 15 fraction digits), made from the decimal's own digits:
// or no_piece_code when the decimal lies too close to a 3-digit rounding tie for that to be sure,
// and the caller takes piece_code of the float. The float lies within 2^-24 of the decimal,
// relatively, so within 6e-5 units of the third digit of the decimal; a decimal more than 1.2e-4
// units from the tie (one in 4096 half-units) rounds to the same three digits as its float, and
// at a power of ten the same way (0.100 of the next exponent). Proven against piece_code over
// every decimal the tests make (exponent_pieces_test.cpp).
[[gnu::always_inline]] inline uint16_t decimal_piece_code(uint64_t digits,
                                                          std::size_t fraction_digits) {
  namespace d = exponent_pieces_detail;
  const int digit_count = d::decimal_digit_count(digits);
  int exponent = digit_count - static_cast<int>(fraction_digits);
  if (digit_count <= 3) {
    return d::digits_code(
        static_cast<int>(digits * d::decimal_powers[static_cast<std::size_t>(3 - digit_count)]),
        exponent);
  }
  const uint64_t unit = d::decimal_powers[static_cast<std::size_t>(digit_count - 3)];
  uint64_t kept = digits / unit;
  const uint64_t twice_rest = 2 * (digits - kept * unit);
  const uint64_t gap = twice_rest > unit ? twice_rest - unit : unit - twice_rest;
  if (gap * 4096 <= unit) return no_piece_code;
  if (twice_rest > unit) ++kept;
  if (kept == 1000) {
    kept = 100;
    ++exponent;
  }
  return d::digits_code(static_cast<int>(kept), exponent);
}

// The 62,102 pieces, "," and the text of each code, 16 bytes apart.
class ExponentPieces {
 public:
  static constexpr std::size_t code_count = 62102;
  static constexpr std::size_t slot_length = piece_length + piece_slack;

  ExponentPieces();

  using Slot = std::array<char, slot_length>;

  const char* piece(uint16_t code) const { return slots_[code].data(); }
  // The slots, for loops that keep them at hand rather than reach them through the table.
  const Slot* slots() const { return slots_.get(); }

  // Writes "," and the exponent form of `value`, whose code is `code`, at `out`; returns
  // out + 13. Up to piece_slack bytes after that may be overwritten.
  char* put(char* out, uint16_t code, float value) const { return put(slots(), out, code, value); }
  static char* put(const Slot* slots, char* out, uint16_t code, float value) {
    if (code == no_piece_code) [[unlikely]] {
      *out = ',';
      return put_exponent_form(out + 1, value);
    }
    __builtin_memcpy(out, slots[code].data(), slot_length);
    return out + piece_length;
  }

 private:
  std::unique_ptr<Slot[]> slots_;
};

// The one table of the process, made at the first call: it never changes, so a process that runs
// again makes it only once. Throws std::bad_alloc (and makes it at a later call) when its memory
// cannot be had.
const ExponentPieces& exponent_pieces();

}  // namespace gridexposure::text
