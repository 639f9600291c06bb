#include "text/output_forms.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "text/exponent_digits.h"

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

using exponent_digits_detail::float_exponent_bits;
using exponent_digits_detail::float_fraction_bits;
using exponent_digits_detail::float_sign_bit;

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

namespace {

using uint128 = unsigned __int128;

// 5^0 .. 5^27, each below 2^63.
constexpr int most_five_power = 27;
constexpr auto powers_of_five = [] {
  std::array<uint64_t, most_five_power + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 5;
  return powers;
}();

int bit_width_of(uint128 value) {
  const auto high = static_cast<uint64_t>(value >> 64);
  return high != 0 ? 64 + static_cast<int>(std::bit_width(high))
                   : static_cast<int>(std::bit_width(static_cast<uint64_t>(value)));
}

// Where fast_exponent_digits declines for a value near a rounding tie: its digits from the exact
// fraction num / den = magnitude x 10^(3-k), both in 128-bit integers, rounded to nearest with a
// tie to the even digit, as std::to_chars rounds. Declines (false) where either integer would
// not fit (far from the values a run writes), and for the zeros, infinities and NaN; the caller
// then takes the exact method.
bool exact_exponent_digits(float value, ExponentDigits& out) {
  namespace d = exponent_digits_detail;
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  if (!d::is_finite_nonzero(bits)) return false;
  const uint32_t biased = (bits & d::float_exponent_bits) >> 23;
  const uint32_t fraction = bits & d::float_fraction_bits;
  // magnitude = significand x 2^binary_exponent, exactly.
  const uint64_t significand = biased == 0 ? fraction : fraction | 0x800000u;
  const int binary_exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  const double magnitude = std::fabs(static_cast<double>(value));
  const int estimate = d::decimal_exponent_estimate(magnitude);
  const d::DecadeScales& scales =
      d::decade_scales[static_cast<std::size_t>(estimate - d::min_estimate)];
  // The decimal exponent k; the quotient's range below checks it.
  const int exponent = estimate + (magnitude >= scales.threshold ? 1 : 0);
  const int scale = 3 - exponent;
  const int shift = binary_exponent + scale;  // 10^scale = 5^scale x 2^scale
  if (scale > most_five_power || -scale > most_five_power) return false;
  uint128 num = significand;
  uint128 den = 1;
  if (scale >= 0) {
    num *= powers_of_five[static_cast<std::size_t>(scale)];
  } else {
    den = powers_of_five[static_cast<std::size_t>(-scale)];
  }
  constexpr int most_bits = 126;
  if (shift >= 0) {
    if (bit_width_of(num) + shift > most_bits) return false;
    num <<= shift;
  } else {
    if (bit_width_of(den) - shift > most_bits) return false;
    den <<= -shift;
  }
  const uint128 quotient = num / den;
  const uint128 twice_rest = 2 * (num - quotient * den);
  if (quotient < 100 || quotient > 999) return false;
  int digits = static_cast<int>(quotient);
  if (twice_rest > den || (twice_rest == den && (digits & 1) != 0)) ++digits;
  out = {(bits & d::float_sign_bit) != 0, digits == 1000 ? 100 : digits,
         digits == 1000 ? exponent + 1 : exponent};
  return true;
}

// Where the fast path declines: the digits settled in integers, else by the exact method. Out of
// line, so that the fast path keeps its digits in registers and its frame small.
[[gnu::noinline]] char* put_exponent_form_declined(char* out, float value) {
  ExponentDigits form;
  if (!exact_exponent_digits(value, form)) return put_exponent_form_exact(out, value);
  return put_digits_and_exponent(out, form.is_negative, form.digits, form.exponent);
}

}  // namespace

char* put_exponent_form(char* out, float value) {
  ExponentDigits form;
  if (!fast_exponent_digits(value, form)) return put_exponent_form_declined(out, value);
  return put_digits_and_exponent(out, form.is_negative, form.digits, form.exponent);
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
