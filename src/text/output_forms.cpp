#include "text/output_forms.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace gridexposure::text {
namespace {

// "00", "01", ..., "99": two digits per lookup halves the divisions of a long integer.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int count_digits(uint32_t magnitude) {
  int count = 1;
  while (magnitude >= 10) {
    magnitude /= 10;
    ++count;
  }
  return count;
}

// Writes the decimal digits of `magnitude` so that the last one lands just before `end`.
void put_digits_ending_at(char* end, uint32_t magnitude) {
  while (magnitude >= 100) {
    end -= 2;
    std::memcpy(end, digit_pairs + 2 * (magnitude % 100), 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    end -= 2;
    std::memcpy(end, digit_pairs + 2 * magnitude, 2);
  } else {
    *--end = static_cast<char>('0' + magnitude);
  }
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
    std::memset(out, '*', static_cast<size_t>(width));
    return end;
  }
  put_digits_ending_at(end, magnitude);
  char* const first_digit = end - shown_digits;
  std::memset(first_digit, '0', static_cast<size_t>(shown_digits - digit_count));
  char* const text_start = end - length;
  std::memset(out, ' ', static_cast<size_t>(text_start - out));
  if (is_negative) *text_start = '-';
  return end;
}

// --- Exponent form -----------------------------------------------------------------------------

constexpr uint32_t float_sign_bit = 0x80000000u;
constexpr uint32_t float_exponent_bits = 0x7f800000u;
constexpr uint32_t float_fraction_bits = 0x007fffffu;

// Writes NaN, the infinities and the zeros, which both paths share; returns nullptr for every
// other value.
char* put_special_value(char* out, float value) {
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

// Writes the form of sign, three digits (100..999, or 0 for a zero) and exponent (-44..40).
char* put_digits_and_exponent(char* out, bool is_negative, int digits, int exponent) {
  std::memcpy(out, mantissa_texts[static_cast<size_t>(digits)].bytes, 8);
  if (is_negative) out[2] = '-';
  std::memcpy(out + 8, exponent_texts[static_cast<size_t>(exponent - min_exponent)].bytes, 4);
  return out + exponent_form_width;
}

// 10^p for p = min_power..max_power, each the double nearest to the exact power (decimal
// literals are rounded correctly), so each entry is off by at most half an ulp. The range covers
// 10^(3-k) for every decimal exponent k a nonzero float can have (-44..39) and one beyond.
constexpr int min_power = -37;
constexpr int max_power = 47;
constexpr double powers_of_ten[max_power - min_power + 1] = {
    1e-37, 1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25,
    1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12,
    1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,
    1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,
    1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,
    1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40,
    1e41,  1e42,  1e43,  1e44,  1e45,  1e46,  1e47};

double power_of_ten(int power) {
  return powers_of_ten[power - min_power];
}

// The decimal exponent k of the 0.ddd form for a magnitude in [2^e, 2^(e+1)), when no carry
// follows: k = floor(e * log10(2)) + 1, so that 10^(k-1) <= 2^e <= magnitude < 2 * 10^k and the
// scaled value magnitude * 10^(3-k) lies in [100, 2000). 78913 / 2^18 is log10(2) closely enough
// that the floor is exact for every binary exponent a float can have.
int decimal_exponent_estimate(double magnitude) {
  const int binary_exponent =
      static_cast<int>((std::bit_cast<uint64_t>(magnitude) >> 52) & 0x7ff) - 1023;
  return ((binary_exponent * 78913) >> 18) + 1;
}

// How far from a rounding tie (n + 0.5) the computed scaled value must be for the fast path to
// trust its rounding. The scaled value is magnitude * 10^(3-k): the magnitude is exact (every
// float is a double), the power carries one rounding and the product another, each at most one
// ulp (2^-52 relative) in any rounding mode. So the computed value is within
// ((1 + 2^-52)^2 - 1) * 1000 < 4.5e-13 of the exact one below 1000. A guard of 1e-9 is over 2000
// times wider, yet so narrow that only floats within about 2e-12 relative of a tie take the slow
// path, and every float that is exactly a tie does.
//
// The decade boundaries 100 and 1000 need no guard: an exact value just below 1000 rounds to
// 1000 and carries to 0.100 with the next exponent, which is what an exact value just above
// 1000 gives when scaled one decade further; and the exact scaled value never lies below 100.
constexpr double tie_guard = 1e-9;

}  // namespace

char* put_integer(char* out, int32_t value, int width) {
  return put_integer_padded_to(out, value, width, 1);
}

char* put_zero_padded(char* out, int32_t value, int width, int digits) {
  return put_integer_padded_to(out, value, width, digits);
}

char* put_exponent_form(char* out, float value) {
  if (char* end = put_special_value(out, value)) return end;
  const double magnitude = std::fabs(static_cast<double>(value));
  int exponent = decimal_exponent_estimate(magnitude);
  double scaled = magnitude * power_of_ten(3 - exponent);
  if (scaled >= 1000.0) {
    ++exponent;
    scaled = magnitude * power_of_ten(3 - exponent);
  }
  const int whole = static_cast<int>(scaled);
  // Exact: `whole` and `scaled` share their binary exponent range and differ by less than one.
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < tie_guard) return put_exponent_form_exact(out, value);
  int digits = fraction > 0.5 ? whole + 1 : whole;
  if (digits == 1000) {
    digits = 100;
    ++exponent;
  }
  return put_digits_and_exponent(out, std::signbit(value), digits, exponent);
}

char* put_exponent_form_exact(char* out, float value) {
  if (char* end = put_special_value(out, value)) return end;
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
