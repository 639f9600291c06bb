// The exponent pieces: every code's piece reads back as that code (so the piece of a value's code
// is exactly the text put_exponent_form gives the value), every value a data row can leave in
// the store has a code, and a value without one is written by the exponent form itself.
#include "text/exponent_pieces.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "text/free_form.h"

namespace gridexposure::text {
namespace {

std::string exponent_text(float value) {
  char text[exponent_form_width];
  put_exponent_form(text, value);
  return {text, exponent_form_width};
}

const ExponentPieces& pieces() {
  static const ExponentPieces table;
  return table;
}

// The text after the "," of a piece.
std::string piece_text(uint16_t code) {
  return {pieces().piece(code) + 1, exponent_form_width};
}

// Each code's text has that code and no other, so a code names one text: the piece of
// piece_code(v) is put_exponent_form(v) whenever v has a code.
TEST(ExponentPieces, EveryPieceIsACommaAndTheTextOfItsCode) {
  for (std::size_t code = 0; code < ExponentPieces::code_count; ++code) {
    const char* piece = pieces().piece(static_cast<uint16_t>(code));
    ASSERT_EQ(piece[0], ',') << code;
    ASSERT_EQ(piece_code_of_text(piece + 1), code) << std::string(piece + 1, exponent_form_width);
  }
}

TEST(ExponentPieces, TextsAndTheirCodes) {
  const struct {
    float value;
    const char* text;
    bool has_code;
  } cases[] = {
      {0.0f, "   0.000E+00", true},
      {std::numeric_limits<float>::infinity(), "    Infinity", true},
      {1e-30f, "   0.100E-29", true},
      {12.5f, "   0.125E+02", true},
      {9.9996f, "   0.100E+02", true},
      {1.125f, "   0.112E+01", true},
      {0.5f, "   0.500E+00", true},
      {std::numeric_limits<float>::max(), "   0.340E+39", true},
      // Texts no loaded value shows: written from the value itself.
      {-0.0f, "  -0.000E+00", false},
      {-12.34f, "  -0.123E+02", false},
      {std::nanf(""), "         NaN", false},
      {-std::numeric_limits<float>::infinity(), "   -Infinity", false},
      {9.9e-31f, "   0.990E-30", false},
      {std::numeric_limits<float>::denorm_min(), "   0.140E-44", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(exponent_text(c.value), c.text);
    const uint16_t code = piece_code(c.value);
    EXPECT_EQ(code != no_piece_code, c.has_code);
    if (code != no_piece_code) {
      EXPECT_EQ(piece_text(code), c.text);
    }
    // Either way the written piece is "," and the text, and nothing beyond the slack is touched.
    char out[piece_length + piece_slack + 1];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(pieces().put(out, code, c.value), out + piece_length);
    EXPECT_EQ(std::string(out, piece_length), std::string(",") + c.text);
    EXPECT_EQ(out[piece_length + piece_slack], '#');
  }
}

TEST(ExponentPieces, MalformedTextsHaveNoCode) {
  for (const char* text : {"   0.099E+05", "   0.100E-30", "   0.100E+40", "   0.1a0E+01",
                           "   0.100e+01", "   1.100E+01", "    0.100E+1", "   0.100E*01",
                           "   0.000E-00", "   0.000E+01", "   0.1:0E+01", "   Infinity "}) {
    EXPECT_EQ(piece_code_of_text(text), no_piece_code) << text;
  }
}

// Every value the floor leaves (zero, 1e-30 and above, positive infinity) has a code, so a run's
// store never holds a value without one; negative and NaN values have none.
TEST(ExponentPieces, EveryValueAboveTheFloorHasACode) {
  const uint32_t floor_bits = std::bit_cast<uint32_t>(1e-30f);
  const uint32_t infinity_bits = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
  const bool is_sanitized = std::getenv("GRIDEXPOSURE_SANITIZED") != nullptr;
  const uint64_t stride = is_sanitized ? 10007 : 1009;
  for (uint64_t bits = 0; bits <= UINT32_MAX; bits += stride) {
    const uint32_t b = static_cast<uint32_t>(bits);
    const float value = std::bit_cast<float>(b);
    const uint16_t code = piece_code(value);
    if (b == 0 || (b >= floor_bits && b <= infinity_bits)) {
      ASSERT_NE(code, no_piece_code) << exponent_text(value);
    } else if (std::signbit(value) || std::isnan(value)) {
      ASSERT_EQ(code, no_piece_code) << exponent_text(value);
    }
    if (code != no_piece_code) {
      ASSERT_EQ(piece_text(code), exponent_text(value));
    }
  }
  // The edges: the floor itself, and the neighbours of every power of ten above it.
  EXPECT_NE(piece_code(1e-30f), no_piece_code);
  for (int exponent = -29; exponent <= 38; ++exponent) {
    const float power = std::pow(10.0f, static_cast<float>(exponent));
    for (float value : {power, std::nextafter(power, 0.0f), std::nextafter(power, INFINITY)}) {
      if (value < 1e-30f) continue;
      const uint16_t code = piece_code(value);
      ASSERT_NE(code, no_piece_code) << exponent_text(value);
      EXPECT_EQ(piece_text(code), exponent_text(value));
    }
  }
}

// The float a data row's plain decimal loads as: the double division, or the exact read on a
// float midpoint.
float loaded_float(uint64_t digits, std::size_t fraction_digits) {
  float value = 0;
  if (plain_decimal_float(digits, fraction_digits, false, value)) return value;
  std::string text = std::to_string(digits);
  if (fraction_digits > 0) {
    const std::size_t zeros =
        text.size() <= fraction_digits ? fraction_digits + 1 - text.size() : 0;
    text = std::string(zeros, '0') + text;
    const std::size_t whole = text.size() - fraction_digits;
    text = text.substr(0, whole) + "." + text.substr(whole);
  }
  EXPECT_EQ(read_real(text, value), ReadOutcome::value) << text;
  return value;
}

// The decimal's own code, when it gives one, is the code of the float it loads as.
class DecimalCodes {
 public:
  void check(uint64_t digits, std::size_t fraction_digits) {
    const uint16_t code = decimal_piece_code(digits, fraction_digits);
    ++checked_;
    if (code == no_piece_code) {
      ++declined_;
      return;
    }
    const float value = loaded_float(digits, fraction_digits);
    if (code != piece_code(value)) {
      ++wrong_;
      if (wrong_ <= 10) {
        ADD_FAILURE() << digits << " / 10^" << fraction_digits << ": " << piece_text(code)
                      << ", its float " << exponent_text(value);
      }
    }
  }
  ~DecimalCodes() { EXPECT_EQ(wrong_, 0u); }
  uint64_t checked() const { return checked_; }
  uint64_t declined() const { return declined_; }

 private:
  uint64_t checked_ = 0;
  uint64_t declined_ = 0;
  uint64_t wrong_ = 0;
};

bool is_environment_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

constexpr std::size_t most_fraction_digits = 15;

TEST(DecimalPieceCode, IsTheCodeOfTheLoadedFloatForEveryDecimalOfUpToSixDigits) {
  // Every decimal of 1 to 999,999 at every point position (all of 10^8 with
  // GRIDEXPOSURE_EXHAUSTIVE=1); a tenth of the point positions in sanitizer builds.
  const uint64_t below = is_environment_set("GRIDEXPOSURE_EXHAUSTIVE") ? 100000000 : 1000000;
  const std::size_t step = is_environment_set("GRIDEXPOSURE_SANITIZED") ? 7 : 1;
  DecimalCodes codes;
  for (std::size_t fraction_digits = 0; fraction_digits <= most_fraction_digits;
       fraction_digits += step) {
    for (uint64_t digits = 1; digits < below; ++digits) codes.check(digits, fraction_digits);
  }
  // Only the decimals of four digits or more that end in a 5 and zeros lie at a tie, and only
  // those are declined.
  EXPECT_LT(codes.declined() * 300, codes.checked());
}

TEST(DecimalPieceCode, IsTheCodeOfTheLoadedFloatForLongDecimalsAndDecimalsNextToATie) {
  DecimalCodes codes;
  std::mt19937_64 random(24);
  std::uniform_int_distribution<uint64_t> any_digits(1, 999999999999999);
  std::uniform_int_distribution<std::size_t> any_point(0, most_fraction_digits);
  for (int i = 0; i < 2000000; ++i) codes.check(any_digits(random), any_point(random));
  // Around every tie of three kept digits, at the distances where declining begins, for every
  // length of 4 to 15 digits: a tie, the decimals next to it, and those a unit / 8192 and / 4096
  // away.
  std::uniform_int_distribution<uint64_t> any_kept(100, 999);
  for (int length = 4; length <= 15; ++length) {
    const uint64_t unit =
        exponent_pieces_detail::decimal_powers[static_cast<std::size_t>(length - 3)];
    for (int i = 0; i < 3000; ++i) {
      const uint64_t tie_twice = 2 * any_kept(random) * unit + unit;
      for (const int64_t offset_twice :
           {int64_t{0}, int64_t{2}, int64_t{-2}, static_cast<int64_t>(unit / 4096),
            -static_cast<int64_t>(unit / 4096), static_cast<int64_t>(unit / 2048) + 2,
            -static_cast<int64_t>(unit / 2048) - 2}) {
        const int64_t twice = static_cast<int64_t>(tie_twice) + offset_twice;
        if (twice % 2 != 0) continue;
        codes.check(static_cast<uint64_t>(twice / 2), any_point(random));
      }
    }
  }
  // Powers of ten and their neighbours, where the exponent changes.
  for (std::size_t length = 1; length <= 15; ++length) {
    const uint64_t power = exponent_pieces_detail::decimal_powers[length - 1];
    for (std::size_t fraction_digits = 0; fraction_digits <= most_fraction_digits;
         ++fraction_digits) {
      for (const uint64_t digits : {power, power - 1, power + 1, 10 * power - 1}) {
        if (digits >= 1 && digits <= 999999999999999) codes.check(digits, fraction_digits);
      }
    }
  }
}

}  // namespace
}  // namespace gridexposure::text
