#include "text/exponent_pieces.h"

#include <cstring>
#include <string_view>

#include "text/exponent_digits.h"

namespace gridexposure::text {
namespace {

using namespace exponent_pieces_detail;

constexpr std::string_view zero_text = "   0.000E+00";
constexpr std::string_view infinity_text = "    Infinity";

static_assert(first_digits_code + (highest_exponent - lowest_exponent + 1) * digit_values ==
              ExponentPieces::code_count);
static_assert(ExponentPieces::code_count < no_piece_code);

// The slot of a text: ",", the 12 characters, zeros in the slack.
ExponentPieces::Slot slot_of(std::string_view text) {
  ExponentPieces::Slot slot{};
  slot[0] = ',';
  std::memcpy(slot.data() + 1, text.data(), exponent_form_width);
  return slot;
}

}  // namespace

uint16_t piece_code_of_text(const char* text) {
  if (std::memcmp(text, "   0.", 5) != 0) {
    return std::memcmp(text, infinity_text.data(), exponent_form_width) == 0 ? infinity_code
                                                                             : no_piece_code;
  }
  const unsigned d1 = static_cast<unsigned char>(text[5]) - '0';
  const unsigned d2 = static_cast<unsigned char>(text[6]) - '0';
  const unsigned d3 = static_cast<unsigned char>(text[7]) - '0';
  const unsigned e1 = static_cast<unsigned char>(text[10]) - '0';
  const unsigned e2 = static_cast<unsigned char>(text[11]) - '0';
  const char sign = text[9];
  if (d1 > 9 || d2 > 9 || d3 > 9 || e1 > 9 || e2 > 9 || text[8] != 'E' ||
      (sign != '+' && sign != '-')) {
    return no_piece_code;
  }
  const int digits = static_cast<int>(d1 * 100 + d2 * 10 + d3);
  const int magnitude = static_cast<int>(e1 * 10 + e2);
  if (digits == 0) return magnitude == 0 && sign == '+' ? zero_code : no_piece_code;
  const int exponent = sign == '-' ? -magnitude : magnitude;
  if (digits < lowest_digits || exponent < lowest_exponent || exponent > highest_exponent) {
    return no_piece_code;
  }
  return digits_code(digits, exponent);
}

uint16_t piece_code(float value) {
  ExponentDigits form;
  if (!fast_exponent_digits(value, form)) {
    // The zeros, the infinities, NaN and the values at a rounding tie: read off the text, which
    // put_exponent_form settles in integers or by the exact method.
    char text[exponent_form_width];
    put_exponent_form(text, value);
    return piece_code_of_text(text);
  }
  if (form.is_negative || form.exponent < lowest_exponent || form.exponent > highest_exponent) {
    return no_piece_code;
  }
  return digits_code(form.digits, form.exponent);
}

ExponentPieces::ExponentPieces() : slots_(new Slot[code_count]) {
  slots_[zero_code] = slot_of(zero_text);
  slots_[infinity_code] = slot_of(infinity_text);
  // The digits run fastest, then the exponent, as the codes do. Each slot is the form of the one
  // before with its digits changed, no division per slot: the table is made before the first
  // monthly file loads.
  Slot* slot = &slots_[first_digits_code];
  for (int exponent = lowest_exponent; exponent <= highest_exponent; ++exponent) {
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

const ExponentPieces& exponent_pieces() {
  static const ExponentPieces pieces;
  return pieces;
}

}  // namespace gridexposure::text
