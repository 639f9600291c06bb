#include "text/output_forms.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace gridexposure::text {

// "00", "01", ..., "99": two digits per lookup halves the divisions of a long integer.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

namespace {

constexpr uint32_t powers_of_ten_32[] = {1,      10,      100,      1000,      10000,
                                         100000, 1000000, 10000000, 100000000, 1000000000};

// Without a loop: bit_width * 1233 / 4096 is floor(log10(2^bit_width)), the digit count of the
// smallest number of that bit width less one, or the count itself; one comparison tells.
int count_digits(uint32_t magnitude) {
  const uint32_t nonzero = magnitude | 1u;  // zero shows one digit, as one does
  const int estimate = (static_cast<int>(std::bit_width(nonzero)) * 1233) >> 12;
  return estimate + (nonzero >= powers_of_ten_32[estimate] ? 1 : 0);
}

// Fills [first, last) with `c` by a few overlapping stores. The lengths are short and known only
// at run time, where a call to memset (which the compiler makes of a plain loop) costs more than
// the fill.
void fill(char* first, char* last, char c) {
  const ptrdiff_t length = last - first;
  const uint64_t pattern = 0x0101010101010101ull * static_cast<unsigned char>(c);
  if (length >= 8) {
    for (; last - first > 8; first += 8) std::memcpy(first, &pattern, 8);
    std::memcpy(last - 8, &pattern, 8);
  } else if (length >= 4) {
    std::memcpy(first, &pattern, 4);
    std::memcpy(last - 4, &pattern, 4);
  } else if (length >= 2) {
    std::memcpy(first, &pattern, 2);
    std::memcpy(last - 2, &pattern, 2);
  } else if (length == 1) {
    *first = c;
  }
}

// The two digits of `pair`, 0 to 99.
const char* pair_of(uint32_t pair) {
  return digit_pairs + 2 * static_cast<std::size_t>(pair);
}

// Writes the decimal digits of `magnitude` so that the last one lands just before `end`.
void put_digits_ending_at(char* end, uint32_t magnitude) {
  while (magnitude >= 100) {
    end -= 2;
    std::memcpy(end, pair_of(magnitude % 100), 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    end -= 2;
    std::memcpy(end, pair_of(magnitude), 2);
  } else {
    *--end = static_cast<char>('0' + magnitude);
  }
}

// Writes all ten digits of `magnitude`, leading zeros included, ending just before `end`: five
// pair lookups that do not wait on each other, where the loop above chains its divisions.
void put_ten_digits_ending_at(char* end, uint32_t magnitude) {
  const uint32_t top_pair = magnitude / 100000000;  // 0..42
  const uint32_t low_eight = magnitude % 100000000;
  const uint32_t upper_four = low_eight / 10000;
  const uint32_t lower_four = low_eight % 10000;
  std::memcpy(end - 10, pair_of(top_pair), 2);
  std::memcpy(end - 8, pair_of(upper_four / 100), 2);
  std::memcpy(end - 6, pair_of(upper_four % 100), 2);
  std::memcpy(end - 4, pair_of(lower_four / 100), 2);
  std::memcpy(end - 2, pair_of(lower_four % 100), 2);
}

char* put_integer_padded_to(char* out, int32_t value, int width, int min_digits) {
  if (width <= 0) return out;
  const bool is_negative = value < 0;
  // Unsigned negation, so that INT32_MIN has a magnitude too.
  const uint32_t magnitude =
      is_negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  const int digit_count = count_digits(magnitude);
  const int shown_digits = digit_count > min_digits ? digit_count : min_digits;
  const int length = shown_digits + (is_negative ? 1 : 0);
  char* const end = out + width;
  if (length > width) {
    fill(out, end, '*');
    return end;
  }
  // In a width of 10 or more the leading zeros of the ten digits land where the fills below
  // write zeros, blanks and the sign.
  if (width >= 10) {
    put_ten_digits_ending_at(end, magnitude);
  } else {
    put_digits_ending_at(end, magnitude);
  }
  char* const first_digit = end - shown_digits;
  fill(first_digit, end - digit_count, '0');
  char* const text_start = end - length;
  fill(out, text_start, ' ');
  if (is_negative) *text_start = '-';
  return end;
}

// The blank-padded integer forms of 0 to texts.size() - 1.
template <typename Texts>
constexpr Texts make_blank_padded_texts() {
  Texts texts{};
  const std::size_t width = texts[0].size();
  for (std::size_t value = 0; value < texts.size(); ++value) {
    std::size_t rest = value;
    std::size_t position = width;
    do {
      texts[value][--position] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    while (position > 0) texts[value][--position] = ' ';
  }
  return texts;
}

}  // namespace

constexpr Width4Texts width_4_texts = make_blank_padded_texts<Width4Texts>();
constexpr Width2Texts width_2_texts = make_blank_padded_texts<Width2Texts>();

char* put_integer(char* out, int32_t value, int width) {
  // The widths of the value-file prefix and of the cell numbers, filled from ready texts.
  if (width == 4 && static_cast<uint32_t>(value) < width_4_texts.size()) {
    std::memcpy(out, width_4_texts[static_cast<std::size_t>(value)].data(), 4);
    return out + 4;
  }
  if (width == 2 && static_cast<uint32_t>(value) < width_2_texts.size()) {
    std::memcpy(out, width_2_texts[static_cast<std::size_t>(value)].data(), 2);
    return out + 2;
  }
  // A non-negative value always fits a width of ten or more (the record ids): blanks, then its
  // digits.
  if (width >= 10 && value >= 0) {
    char* const end = out + width;
    fill(out, end, ' ');
    put_digits_ending_at(end, static_cast<uint32_t>(value));
    return end;
  }
  return put_integer_padded_to(out, value, width, 1);
}

char* put_zero_padded(char* out, int32_t value, int width, int digits) {
  return put_integer_padded_to(out, value, width, digits);
}

}  // namespace gridexposure::text
