// Digits read eight at a time from text that is padded: every read looks at eight bytes from
// where it stands, up to seven of them past the text's end, so the text must be followed by at
// least `padded_digits_margin` readable bytes, the first of them no digit (a line end or a zero).
// The reads of the common record line and of the common monthly data row share them.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace gridexposure::text {

inline constexpr std::size_t padded_digits_margin = 16;

constexpr uint64_t every_byte(uint8_t byte) {
  return 0x0101010101010101ULL * byte;
}

// Eight bytes of text from `p`, the first in the lowest byte, each less "0": a digit's value
// where there is a digit.
[[gnu::always_inline]] inline uint64_t eight_values(const char* p) {
  uint64_t bytes = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bytes, p, sizeof bytes);
  } else {
    for (int i = 0; i < 8; ++i) bytes |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return bytes ^ every_byte('0');
}

// How many of the eight values, from the first, are digits (0 to 9): a value of 10 or more has
// its high bit set or gets it by adding 0x76. Below the first that is not a digit no byte carries
// into the next; what a carry does above it does not matter.
[[gnu::always_inline]] inline uint64_t non_digit_bits(uint64_t values) {
  return ((values + every_byte(0x76)) | values) & every_byte(0x80);
}
[[gnu::always_inline]] inline int leading_digit_count(uint64_t values) {
  return std::countr_zero(non_digit_bits(values)) / 8;  // 8 when all are digits
}
// The same up to seven: 7 also when all eight are digits. It needs no test for a word of digits
// alone.
[[gnu::always_inline]] inline int leading_digit_count_to_seven(uint64_t values) {
  return __builtin_ctzll(non_digit_bits(values) | (uint64_t{1} << 63)) / 8;
}

// The number the first `count` values spell (1 to 8 digits): the digits moved to the top as an
// eight-digit number with leading zeros, then pairs, fours and eights of digits combined.
[[gnu::always_inline]] inline uint32_t digits_value(uint64_t values, int count) {
  uint64_t d = values << (64 - 8 * count);
  d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFULL;
  d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFULL;
  d = (d * 10000 + (d >> 32)) & 0xFFFFFFFFULL;
  return static_cast<uint32_t>(d);
}

// The same for a field whose digits are usually few (dates, whole degrees, cell numbers): one or
// two digits are combined at once, three or four in 32 bits, in fewer steps than eight take.
[[gnu::always_inline]] inline uint32_t short_digits_value(uint64_t values, int count) {
  if (count <= 2) {
    const auto first = static_cast<uint32_t>(values & 0xff);
    return count == 1 ? first : first * 10 + static_cast<uint32_t>((values >> 8) & 0xff);
  }
  if (count <= 4) {
    uint32_t d = static_cast<uint32_t>(values) << (32 - 8 * count);
    d = (d * 10 + (d >> 8)) & 0x00FF00FFu;
    return (d * 100 + (d >> 16)) & 0xFFFFu;
  }
  return digits_value(values, count);
}

// Whether a field's digits are usually few (short_digits_value) or as many as eight.
enum class DigitRun : uint8_t { short_usually, long_usually };

template <DigitRun run>
[[gnu::always_inline]] inline uint32_t run_value(uint64_t values, int count) {
  if constexpr (run == DigitRun::short_usually) return short_digits_value(values, count);
  return digits_value(values, count);
}

[[gnu::always_inline]] inline bool is_digit(char c) {
  return static_cast<unsigned char>(c) - static_cast<unsigned>('0') <= 9;
}

// The most digits a padded read of a real takes: the integer they spell is exact in a double.
inline constexpr int most_padded_real_digits = 15;

inline constexpr auto integer_powers_of_ten = [] {
  std::array<uint64_t, most_padded_real_digits + 1> powers{};
  uint64_t power = 1;
  for (uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// Reads 1 to 9 digits from `p` into `digits`; `p` is left after them, at a tenth digit if there
// is one, which the caller's check of what follows the field refuses.
template <DigitRun run>
[[gnu::always_inline]] inline bool read_padded_magnitude(const char*& p, uint32_t& digits) {
  const uint64_t values = eight_values(p);
  const int count = leading_digit_count(values);
  if (count == 0) return false;
  digits = run_value<run>(values, count);
  p += count;
  if (count == 8 && is_digit(*p)) {
    digits = digits * 10 + static_cast<uint32_t>(*p - '0');
    ++p;
  }
  return true;
}

// Reads the digits from `p` into `digits`, eight at a time, and moves `p` past them; gives their
// count. It may stop inside them once there are more than most_padded_real_digits.
template <DigitRun run>
[[gnu::always_inline]] inline int read_padded_digits(const char*& p, uint64_t& digits) {
  uint64_t values = eight_values(p);
  int count = leading_digit_count(values);
  if (count == 0) return 0;
  digits = run_value<run>(values, count);
  p += count;
  int digit_count = count;
  while (count == 8 && digit_count <= most_padded_real_digits) {
    values = eight_values(p);
    count = leading_digit_count(values);
    if (count == 0) break;
    digits = digits * integer_powers_of_ten[static_cast<std::size_t>(count)] +
             digits_value(values, count);
    digit_count += count;
    p += count;
  }
  return digit_count;
}

}  // namespace gridexposure::text
