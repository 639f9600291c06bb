#include "text/exponent_form.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "text/exponent_digits.h"

namespace gridexposure::text {
namespace {

constexpr std::size_t width = ExponentForm::width;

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
    std::memcpy(out, text, width);
    return out + width;
  }
  if ((bits & ~float_sign_bit) == 0) {
    std::memcpy(out, is_negative ? "  -0.000E+00" : "   0.000E+00", width);
    return out + width;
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
static_assert(sizeof(MantissaText) + sizeof(ExponentText) == width);
constexpr int min_exponent = -44;
constexpr int max_exponent = 40;

constexpr auto mantissa_texts = [] {
  std::array<MantissaText, 1000> texts{};
  for (int digits = 0; digits < 1000; ++digits) {
    MantissaText& text = texts[static_cast<std::size_t>(digits)];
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
    ExponentText& text = texts[static_cast<std::size_t>(exponent - min_exponent)];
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
  __builtin_memcpy(out, mantissa_texts[static_cast<std::size_t>(digits)].bytes,
                   sizeof(MantissaText));
  if (is_negative) out[2] = '-';
  __builtin_memcpy(out + sizeof(MantissaText),
                   exponent_texts[static_cast<std::size_t>(exponent - min_exponent)].bytes,
                   sizeof(ExponentText));
  return out + sizeof(MantissaText) + sizeof(ExponentText);
}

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

}  // namespace

char* ExponentForm::put_declined(char* out, float value) {
  // NaN first among them: the average of every empty window.
  if (char* end = put_nan_infinity_or_zero(out, value)) return end;
  ExponentDigits form;
  if (!exact_exponent_digits(value, form)) return put_exact(out, value);
  return put_digits_and_exponent(out, form.is_negative, form.digits, form.exponent);
}

namespace {

constexpr std::string_view zero_text = "   0.000E+00";
constexpr std::string_view infinity_text = "    Infinity";

// The slot of a text: ",", the characters of the form, zeros in the slack.
ExponentForm::Slot slot_of(std::string_view text) {
  ExponentForm::Slot slot{};
  slot[0] = ',';
  std::memcpy(slot.data() + 1, text.data(), width);
  return slot;
}

bool has_code(const ExponentDigits& form) {
  return !form.is_negative && form.exponent >= ExponentForm::lowest_coded_exponent &&
         form.exponent <= ExponentForm::highest_coded_exponent;
}

}  // namespace

char* ExponentForm::put(char* out, float value) {
  ExponentDigits form;
  if (!fast_exponent_digits(value, form)) return put_declined(out, value);
  return put_digits_and_exponent(out, form.is_negative, form.digits, form.exponent);
}

char* ExponentForm::put_exact(char* out, float value) {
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

ExponentForm::Code ExponentForm::code_of_text(const char* text) {
  if (std::memcmp(text, "   0.", 5) != 0) {
    return std::memcmp(text, infinity_text.data(), width) == 0 ? infinity_code : no_code;
  }
  const unsigned d1 = static_cast<unsigned char>(text[5]) - '0';
  const unsigned d2 = static_cast<unsigned char>(text[6]) - '0';
  const unsigned d3 = static_cast<unsigned char>(text[7]) - '0';
  const unsigned e1 = static_cast<unsigned char>(text[10]) - '0';
  const unsigned e2 = static_cast<unsigned char>(text[11]) - '0';
  const char sign = text[9];
  if (d1 > 9 || d2 > 9 || d3 > 9 || e1 > 9 || e2 > 9 || text[8] != 'E' ||
      (sign != '+' && sign != '-')) {
    return no_code;
  }
  const int digits = static_cast<int>(d1 * 100 + d2 * 10 + d3);
  const int magnitude = static_cast<int>(e1 * 10 + e2);
  if (digits == 0) return magnitude == 0 && sign == '+' ? zero_code : no_code;
  const ExponentDigits form = {false, digits, sign == '-' ? -magnitude : magnitude};
  return digits >= lowest_digits && has_code(form) ? digits_code(digits, form.exponent) : no_code;
}

ExponentForm::Code ExponentForm::code(float value) {
  ExponentDigits form;
  if (!fast_exponent_digits(value, form)) {
    // The zeros, the infinities, NaN and the values at a rounding tie: read off the text, which
    // put settles in integers or by the exact method.
    char text[width];
    put(text, value);
    return code_of_text(text);
  }
  return has_code(form) ? digits_code(form.digits, form.exponent) : no_code;
}

ExponentForm::ExponentForm() : slots_(new Slot[code_count]) {
  slots_[zero_code] = slot_of(zero_text);
  slots_[infinity_code] = slot_of(infinity_text);
  // The digits run fastest, then the exponent, as the codes do. Each slot is the form of the one
  // before with its digits changed, no division per slot: the table is made before the first
  // monthly file loads.
  Slot* slot = &slots_[digits_code(lowest_digits, lowest_coded_exponent)];
  for (int exponent = lowest_coded_exponent; exponent <= highest_coded_exponent; ++exponent) {
    const int magnitude = exponent < 0 ? -exponent : exponent;
    Slot form = slot_of("   0.100E+00");
    form[10] = exponent < 0 ? '-' : '+';
    form[11] = static_cast<char>('0' + magnitude / 10);
    form[12] = static_cast<char>('0' + magnitude % 10);
    for (char first = '1'; first <= '9'; ++first) {
      form[6] = first;
      for (char second = '0'; second <= '9'; ++second) {
        form[7] = second;
        for (char third = '0'; third <= '9'; ++third) {
          form[8] = third;
          *slot++ = form;
        }
      }
    }
  }
}

const ExponentForm& ExponentForm::table() {
  static const ExponentForm texts;
  return texts;
}

}  // namespace gridexposure::text
