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
#include <string>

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

}  // namespace
}  // namespace gridexposure::text
