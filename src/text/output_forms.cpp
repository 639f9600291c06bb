#include "text/output_forms.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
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

// --- Exponent form -----------------------------------------------------------------------------

constexpr uint32_t float_sign_bit = 0x80000000u;
constexpr uint32_t float_exponent_bits = 0x7f800000u;
constexpr uint32_t float_fraction_bits = 0x007fffffu;

// Writes NaN, the infinities and the zeros, which both paths share; returns nullptr for every
// other value.
char* put_nan_infinity_or_zero(char* out, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const bool is_negative = (bits & float_sign_bit) != 0;
  if ((bits & float_exponent_bits) == float_exponent_bits) {
    const bool is_nan = (bits & float_fraction_bits) != 0;
    const char* text = is_nan ? "         NaN" : is_negative ? "   -Infinity" : "    Infinity";
    std::memcpy(out, text, exponent_form_width);
    return out + exponent_form_width;
  }
  if ((bits & ~float_sign_bit) == 0) {
    std::memcpy(out, is_negative ? "  -0.000E+00" : "   0.000E+00", exponent_form_width);
    return out + exponent_form_width;
  }
  return nullptr;
}

// "   0.ddd" for every three digits 000..999, and "E+xx" for every exponent the form can show:
// the fast path then writes a whole form with two copies.
struct MantissaText {
  char bytes[8];
};
struct ExponentText {
  char bytes[4];
};
constexpr int min_exponent = -44;
constexpr int max_exponent = 40;

constexpr auto mantissa_texts = [] {
  std::array<MantissaText, 1000> texts{};
  for (int digits = 0; digits < 1000; ++digits) {
    MantissaText& text = texts[static_cast<size_t>(digits)];
    for (int i = 0; i < 3; ++i) text.bytes[i] = ' ';
    text.bytes[3] = '0';
    text.bytes[4] = '.';
    text.bytes[5] = static_cast<char>('0' + digits / 100);
    text.bytes[6] = static_cast<char>('0' + digits / 10 % 10);
    text.bytes[7] = static_cast<char>('0' + digits % 10);
  }
  return texts;
}();

constexpr auto exponent_texts = [] {
  std::array<ExponentText, max_exponent - min_exponent + 1> texts{};
  for (int exponent = min_exponent; exponent <= max_exponent; ++exponent) {
    ExponentText& text = texts[static_cast<size_t>(exponent - min_exponent)];
    const int magnitude = exponent < 0 ? -exponent : exponent;
    text.bytes[0] = 'E';
    text.bytes[1] = exponent < 0 ? '-' : '+';
    text.bytes[2] = static_cast<char>('0' + magnitude / 10);
    text.bytes[3] = static_cast<char>('0' + magnitude % 10);
  }
  return texts;
}();

// Writes the form of sign, three digits (100..999) and exponent (-44..40).
char* put_digits_and_exponent(char* out, bool is_negative, int digits, int exponent) {
  std::memcpy(out, mantissa_texts[static_cast<size_t>(digits)].bytes, 8);
  if (is_negative) out[2] = '-';
  std::memcpy(out + 8, exponent_texts[static_cast<size_t>(exponent - min_exponent)].bytes, 4);
  return out + exponent_form_width;
}

// 10^p for p = min_power..max_power, each the double nearest to the exact power (decimal
// literals are rounded correctly), so each entry is off by at most half an ulp. The range covers
// the decimal exponents k a nonzero float can have (-44..39) and the scale factors 10^(3-k).
constexpr int min_power = -44;
constexpr int max_power = 47;
constexpr double powers_of_ten[max_power - min_power + 1] = {
    1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35, 1e-34, 1e-33,
    1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21,
    1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,
    1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,
    1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,
    1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,
    1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,
    1e40,  1e41,  1e42,  1e43,  1e44,  1e45,  1e46,  1e47};

// The two scale factors the fast path may need for one exponent estimate, each 10^(3-k) times
// 2^32, so that the product holds the scaled value as a fixed-point number with 32 fraction bits.
// Multiplying by 2^32 is exact, so the entries are still within half an ulp of the exact powers.
constexpr double fixed_point_one = 4294967296.0;  // 2^32

struct DecadeScales {
  double threshold;     // 10^estimate: a magnitude at or above it has k = estimate + 1
  double scale_at;      // 10^(3 - estimate) * 2^32
  double scale_beyond;  // 10^(2 - estimate) * 2^32
};

constexpr int min_estimate = -44;  // the smallest subnormal
constexpr int max_estimate = 39;   // FLT_MAX

constexpr auto decade_scales = [] {
  std::array<DecadeScales, max_estimate - min_estimate + 1> scales{};
  for (int estimate = min_estimate; estimate <= max_estimate; ++estimate) {
    scales[static_cast<size_t>(estimate - min_estimate)] = {
        powers_of_ten[estimate - min_power],
        powers_of_ten[3 - estimate - min_power] * fixed_point_one,
        powers_of_ten[2 - estimate - min_power] * fixed_point_one};
  }
  return scales;
}();

// floor(e * log10(2)) + 1 for a magnitude in [2^e, 2^(e+1)): the decimal exponent k of the 0.ddd
// form (10^(k-1) <= magnitude < 10^k) or one less, as 10^(estimate-1) <= 2^e <= magnitude <
// 2 * 10^estimate. 78913 / 2^18 is log10(2) closely enough that the floor is exact for every
// binary exponent a float can have (-149 to 127; the double holds subnormals as normal numbers).
int decimal_exponent_estimate(double magnitude) {
  const int binary_exponent =
      static_cast<int>((std::bit_cast<uint64_t>(magnitude) >> 52) & 0x7ff) - 1023;
  return ((binary_exponent * 78913) >> 18) + 1;
}

// The fast path computes the scaled value s = magnitude * 10^(3-k), which lies in [100, 1000),
// as a 64-bit fixed-point number with 32 fraction bits (below 2^43, so it fits), and rounds it on
// its fraction bits. It leaves to the exact method every value whose fraction lies within
// `tie_guard_units` / 2^32 of one half, because there double arithmetic cannot tell a tie from a
// near-tie, nor which side of the tie the exact value lies on.
//
// Why the guard suffices: the magnitude is exact (every float is a double); the scale factor
// carries one rounding and the product another, each at most one ulp (2^-52 relative) in any
// rounding mode, so the product is within ((1 + 2^-52)^2 - 1) * 1000 < 4.5e-13 of the exact s;
// truncating it to 32 fraction bits loses less than 2^-32 < 2.4e-10 more. The guard, 16 / 2^32 =
// 3.7e-9, is over 15 times that total, so a fraction outside it is on the same side of one half
// as the exact one. It is still so narrow that only floats within about 1e-11 relative of a tie
// take the slow path: exact ties (about 1 value in 500 of typical data) and next to none else.
//
// The decade boundaries 100 and 1000 need no guard. Only a magnitude within a few ulps of a power
// of ten 10^j can get the exponent one off (the threshold and the product are rounded), and
// there every outcome reads the same: a scaled value near 1000 (999.99.. or 1000.00..) rounds to
// 1000 and carries to 0.100 with exponent j + 1, one near 100 rounds to 0.100 with exponent j + 1.
constexpr uint32_t tie_guard_units = 16;
constexpr uint32_t one_half_units = 0x80000000u;

bool is_finite_nonzero(uint32_t bits) {
  // Magnitude bits in 1..0x7f7fffff: not a zero, not an infinity, not a NaN.
  return (bits & ~float_sign_bit) - 1u < float_exponent_bits - 1u;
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

char* put_exponent_form(char* out, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  if (!is_finite_nonzero(bits)) return put_nan_infinity_or_zero(out, value);
  const double magnitude = std::fabs(static_cast<double>(value));
  const int estimate = decimal_exponent_estimate(magnitude);
  const DecadeScales& scales = decade_scales[static_cast<size_t>(estimate - min_estimate)];
  // Both candidates are computed and one is picked by a mask: a branch on the comparison would
  // be mispredicted for a good share of the values.
  const bool is_beyond = magnitude >= scales.threshold;
  const auto fixed_at = static_cast<int64_t>(magnitude * scales.scale_at);
  const auto fixed_beyond = static_cast<int64_t>(magnitude * scales.scale_beyond);
  const int64_t beyond_mask = -static_cast<int64_t>(is_beyond);
  const int64_t fixed = fixed_at ^ ((fixed_at ^ fixed_beyond) & beyond_mask);
  const auto fraction_units = static_cast<uint32_t>(fixed);
  if (fraction_units - (one_half_units - tie_guard_units) < 2 * tie_guard_units) {
    return put_exponent_form_exact(out, value);
  }
  int digits = static_cast<int>(fixed >> 32) + (fraction_units > one_half_units ? 1 : 0);
  int exponent = estimate + (is_beyond ? 1 : 0);
  if (digits == 1000) {
    digits = 100;
    ++exponent;
  }
  return put_digits_and_exponent(out, (bits & float_sign_bit) != 0, digits, exponent);
}

char* put_exponent_form_exact(char* out, float value) {
  if (char* end = put_nan_infinity_or_zero(out, value)) return end;
  // "d.dde+xx": std::to_chars works on the exact binary value (the float widens to the double
  // exactly) and rounds it to nearest, ties to even, independently of the rounding mode and of
  // the locale.
  char text[32];
  const double magnitude = std::fabs(static_cast<double>(value));
  const auto result =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 2);
  const int digits = (text[0] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
  int printed_exponent = 0;
  std::from_chars(text + 6, result.ptr, printed_exponent);
  if (text[5] == '-') printed_exponent = -printed_exponent;
  // d.dd x 10^e is 0.ddd x 10^(e+1).
  return put_digits_and_exponent(out, std::signbit(value), digits, printed_exponent + 1);
}

}  // namespace gridexposure::text
