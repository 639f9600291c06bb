// The exponent form: the form against its table, the fast form proven identical to the exact one
// over whole binades, every 3-digit rounding tie and its neighbours, and a stride through all
// 2^32 bit patterns (every pattern with GRIDEXPOSURE_EXHAUSTIVE=1), with the code made from the
// fast path's digits proven to be the code read off the form's text on the same floats; every
// code's piece reads back as that code (so the piece of a value's code is exactly the text the
// form gives the value), every value a data row can leave in the store has a code, a value
// without one is written by the form itself, and a decimal's own code is its float's.
#include "text/exponent_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "float_sweep.h"
#include "text/free_form.h"
#include "written_text.h"

namespace gridexposure::text {
namespace {

constexpr int width = static_cast<int>(ExponentForm::width);

std::string exponent_text(float value) {
  return written_text(width, [&](char* out) { return ExponentForm::put(out, value); });
}

std::string exponent_text_exact(float value) {
  return written_text(width, [&](char* out) { return ExponentForm::put_exact(out, value); });
}

// --- Exponent form: the table -------------------------------------------------------------------

float float_from_bits(uint32_t bits) {
  return std::bit_cast<float>(bits);
}

struct ExponentCase {
  float value;
  const char* expected;
  const char* what;
};

const ExponentCase exponent_cases[] = {
    {12.34f, "   0.123E+02", "an ordinary value"},
    {-12.34f, "  -0.123E+02", "a negative value"},
    {0.0f, "   0.000E+00", "zero"},
    {-0.0f, "  -0.000E+00", "negative zero keeps its sign"},
    {1e-30f, "   0.100E-29", "the floor of the store"},
    {9.9996f, "   0.100E+02", "a carry into a new digit raises the exponent"},
    {1.125f, "   0.112E+01", "an exact tie goes to the even digit below"},
    {101.5f, "   0.102E+03", "an exact tie goes to the even digit above"},
    {100.5f, "   0.100E+03", "an exact tie at the bottom of the decade"},
    {999.5f, "   0.100E+04", "an exact tie that carries"},
    {0.03125f, "   0.312E-01", "an exact tie below 0.1"},
    {0.09375f, "   0.938E-01", "an exact tie below 0.1 rounding up"},
    {std::nextafter(1.125f, 2.0f), "   0.113E+01", "just above a tie"},
    {std::nextafter(1.125f, 0.0f), "   0.112E+01", "just below a tie"},
    {99.95f, "   0.999E+02", "a float just below its decimal tie"},
    {0.9995f, "   0.999E+00", "a float just below its decimal tie, below 1"},
    {0.5f, "   0.500E+00", "one half"},
    {1.0f, "   0.100E+01", "one"},
    {0.1f, "   0.100E+00", "one tenth"},
    {0.001f, "   0.100E-02", "one thousandth"},
    {1e10f, "   0.100E+11", "the largest power of ten a float holds exactly"},
    {12.5f, "   0.125E+02", "a month value"},
    {9.75f, "   0.975E+01", "another month value"},
    {33.25f / 3.0f, "   0.111E+02", "a three-month average"},
    {FLT_MAX, "   0.340E+39", "the largest finite value"},
    {-FLT_MAX, "  -0.340E+39", "the most negative finite value"},
    {FLT_MIN, "   0.118E-37", "the smallest normal value"},
    {float_from_bits(0x007fffff), "   0.118E-37", "the largest subnormal"},
    {float_from_bits(0x00000001), "   0.140E-44", "the smallest subnormal"},
    {float_from_bits(0x80000001), "  -0.140E-44", "the smallest negative subnormal"},
    {std::numeric_limits<float>::quiet_NaN(), "         NaN", "NaN"},
    {float_from_bits(0xffc00000), "         NaN", "NaN with its sign bit set"},
    {float_from_bits(0x7f800001), "         NaN", "a signalling NaN"},
    {std::numeric_limits<float>::infinity(), "    Infinity", "positive infinity"},
    {-std::numeric_limits<float>::infinity(), "   -Infinity", "negative infinity"},
};

TEST(ExponentForm, FastPathWritesEachCaseOfTheTable) {
  for (const ExponentCase& test_case : exponent_cases) {
    SCOPED_TRACE(test_case.what);
    EXPECT_EQ(exponent_text(test_case.value), test_case.expected);
  }
}

TEST(ExponentForm, ExactMethodWritesEachCaseOfTheTable) {
  for (const ExponentCase& test_case : exponent_cases) {
    SCOPED_TRACE(test_case.what);
    EXPECT_EQ(exponent_text_exact(test_case.value), test_case.expected);
  }
}

// --- Exponent form: the fast path proven against the exact method -------------------------------

// Whether the fast form of the float is the exact one, and the piece code piece_code makes from
// the fast path's digits the code of the form's text, which the store's pieces hold.
bool forms_agree(uint32_t bits) {
  const float value = float_from_bits(bits);
  char fast[ExponentForm::width];
  char exact[ExponentForm::width];
  ExponentForm::put(fast, value);
  ExponentForm::put_exact(exact, value);
  return std::memcmp(fast, exact, ExponentForm::width) == 0 &&
         ExponentForm::code(value) == ExponentForm::code_of_text(fast);
}

// Compares every `stride`-th bit pattern of [first_bits, last_bits], on every core.
FloatSweep sweep_bit_patterns(uint64_t first_bits, uint64_t last_bits, uint64_t stride) {
  return sweep_on_every_core(first_bits, last_bits, stride, forms_agree);
}

void expect_no_mismatch(const FloatSweep& result) {
  for (uint32_t bits : result.first_mismatches) {
    const float value = float_from_bits(bits);
    char bits_text[16];
    std::snprintf(bits_text, sizeof bits_text, "0x%08x", bits);
    const std::string fast = exponent_text(value);
    ADD_FAILURE() << "bits " << bits_text << " value " << value << ": fast \"" << fast
                  << "\", exact \"" << exponent_text_exact(value) << "\", piece code "
                  << ExponentForm::code(value) << ", code of the fast text "
                  << ExponentForm::code_of_text(fast.data());
  }
  EXPECT_EQ(result.mismatched, 0u) << "of " << result.compared << " values compared";
  EXPECT_GT(result.compared, 0u);
}

struct Binade {
  const char* name;
  uint32_t first_bits;  // sign 0, the binade's exponent, fraction 0
};

uint32_t binade_bits_of(float value) {
  return std::bit_cast<uint32_t>(value) & 0x7f800000u;
}

// Binades where the decimal exponent changes inside (0.001, 0.1, 1, 10, 100, 1e10), where the
// store's floor lies, the smallest normals, the subnormals (whose binary exponent the fast path
// reads off the widened double) and the largest finite values.
const Binade binades[] = {
    {"subnormals", 0x00000000u},
    {"around_1e_minus_30", binade_bits_of(1e-30f)},
    {"smallest_normals", binade_bits_of(FLT_MIN)},
    {"around_0_001", binade_bits_of(0.001f)},
    {"around_0_1", binade_bits_of(0.1f)},
    {"half_to_1", binade_bits_of(0.5f)},
    {"1_to_2", binade_bits_of(1.0f)},
    {"8_to_16", binade_bits_of(8.0f)},
    {"64_to_128", binade_bits_of(64.0f)},
    {"around_1e10", binade_bits_of(1e10f)},
    {"up_to_flt_max", binade_bits_of(FLT_MAX)},
};

// Names the binade in a failure message instead of dumping its bytes.
void PrintTo(const Binade& binade, std::ostream* out) {
  *out << binade.name;
}

class ExponentFormBinade : public testing::TestWithParam<Binade> {};

TEST_P(ExponentFormBinade, FastPathMatchesExactMethodOnEveryFloat) {
  const uint32_t first_bits = GetParam().first_bits;
  const uint64_t stride = is_sanitized_build() ? 11 : 1;
  expect_no_mismatch(sweep_bit_patterns(first_bits, first_bits + 0x7fffffu, stride));
}

INSTANTIATE_TEST_SUITE_P(Binades, ExponentFormBinade, testing::ValuesIn(binades),
                         [](const testing::TestParamInfo<Binade>& info) {
                           return std::string(info.param.name);
                         });

// The float nearest to `decimal` (glibc's strtof rounds correctly) and its two neighbours on
// each side: where the fast path's double arithmetic is closest to deciding wrongly.
void add_nearest_floats(const char* decimal, std::vector<float>& values) {
  const float nearest = std::strtof(decimal, nullptr);
  if (!std::isfinite(nearest) || nearest == 0.0f) return;
  const float below = std::nextafter(nearest, 0.0f);
  const float above = std::nextafter(nearest, FLT_MAX);
  for (float value :
       {std::nextafter(below, 0.0f), below, nearest, above, std::nextafter(above, FLT_MAX)}) {
    values.push_back(value);
  }
}

// Every 3-digit rounding tie d.dd5 x 10^e over the whole float range, and every power of ten,
// each with its nearest floats.
std::vector<float> tie_and_decade_floats() {
  std::vector<float> values;
  char decimal[32];
  for (int exponent = -46; exponent <= 39; ++exponent) {
    std::snprintf(decimal, sizeof decimal, "1e%d", exponent);
    add_nearest_floats(decimal, values);
    for (int digits = 100; digits <= 999; ++digits) {
      std::snprintf(decimal, sizeof decimal, "%d5e%d", digits, exponent - 3);
      add_nearest_floats(decimal, values);
    }
  }
  return values;
}

// Whether the float is exactly d.dd5 x 10^e: its exact decimal expansion (glibc prints every
// digit of a double) has a 5 in the fourth significant place and only zeros after it.
bool is_exact_tie(float value) {
  char text[160];
  std::snprintf(text, sizeof text, "%.120e", static_cast<double>(std::fabs(value)));
  const char* const exponent_mark = std::strchr(text, 'e');
  if (text[4] != '5') return false;
  return std::all_of(static_cast<const char*>(text + 5), exponent_mark,
                     [](char c) { return c == '0'; });
}

TEST(ExponentForm, FastPathMatchesExactMethodAtEveryTieAndDecade) {
  const std::vector<float> values = tie_and_decade_floats();
  FloatSweep result;
  int exact_tie_count = 0;
  bool is_1_125_among_ties = false;
  for (float value : values) {
    for (float signed_value : {value, -value}) {
      const uint32_t bits = std::bit_cast<uint32_t>(signed_value);
      result.note(bits, forms_agree(bits));
    }
    if (is_exact_tie(value)) {
      ++exact_tie_count;
      is_1_125_among_ties = is_1_125_among_ties || value == 1.125f;
    }
  }
  expect_no_mismatch(result);
  // The enumeration must reach the exact ties, or it would prove nothing about them.
  EXPECT_GT(exact_tie_count, 100);
  EXPECT_TRUE(is_1_125_among_ties);
}

TEST(ExponentForm, FastPathMatchesExactMethodOnAStrideThroughAllBitPatterns) {
  // An odd prime stride reaches every sign, exponent and low fraction bit.
  const uint64_t stride = is_sanitized_build() ? 10007 : 1009;
  expect_no_mismatch(sweep_bit_patterns(0, UINT32_MAX, stride));
}

TEST(ExponentForm, FastPathMatchesExactMethodOnAllBitPatterns) {
  if (!is_environment_set("GRIDEXPOSURE_EXHAUSTIVE")) {
    GTEST_SKIP() << "set GRIDEXPOSURE_EXHAUSTIVE=1 to compare all 2^32 bit patterns";
  }
  const uint64_t pattern_count = uint64_t{1} << 32;
  const FloatSweep total = sweep_bit_patterns(0, UINT32_MAX, 1);
  expect_no_mismatch(total);
  EXPECT_EQ(total.compared, pattern_count);
}

// A directed rounding mode moves every double rounding by up to one ulp; the guard of the fast
// path is wide enough for that, and the exact method does not round in floating point at all.
TEST(ExponentForm, NeitherPathDependsOnTheRoundingMode) {
  const std::pair<int, const char*> directed_modes[] = {
      {FE_UPWARD, "upward"}, {FE_DOWNWARD, "downward"}, {FE_TOWARDZERO, "toward zero"}};
  for (const auto& [mode, mode_name] : directed_modes) {
    SCOPED_TRACE(mode_name);
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const ExponentCase& test_case : exponent_cases) {
      SCOPED_TRACE(test_case.what);
      EXPECT_EQ(exponent_text(test_case.value), test_case.expected);
      EXPECT_EQ(exponent_text_exact(test_case.value), test_case.expected);
    }
    // On this thread, in the rounding mode just set.
    const FloatSweep stride_result = sweep_on_this_thread(0, UINT32_MAX, 100003, forms_agree);
    std::fesetround(FE_TONEAREST);
    expect_no_mismatch(stride_result);
  }
}

// --- The exact method checked against a second exact method -------------------------------------

// The form built from glibc's printf "%.2e", which rounds the exact binary value to nearest,
// ties to even, in the default rounding mode: an independent check of the reference itself.
std::string printf_exponent_form(float value) {
  if (std::isnan(value) || std::isinf(value) || value == 0.0f) return exponent_text_exact(value);
  char text[32];
  std::snprintf(text, sizeof text, "%.2e", static_cast<double>(std::fabs(value)));
  const int exponent = std::atoi(text + 5) + 1;
  char form[32];
  std::snprintf(form, sizeof form, "%s0.%c%c%cE%c%02d", std::signbit(value) ? "-" : "", text[0],
                text[2], text[3], exponent < 0 ? '-' : '+', std::abs(exponent));
  char aligned[32];
  std::snprintf(aligned, sizeof aligned, "%12s", form);
  return aligned;
}

TEST(ExponentForm, ExactMethodAgreesWithPrintfAtTiesAndOnAStride) {
  std::vector<float> values = tie_and_decade_floats();
  const uint64_t stride = is_sanitized_build() ? 1000003 : 100003;
  for (uint64_t bits = 0; bits <= UINT32_MAX; bits += stride) {
    values.push_back(float_from_bits(static_cast<uint32_t>(bits)));
  }
  for (float value : values) {
    for (float signed_value : {value, -value}) {
      ASSERT_EQ(exponent_text_exact(signed_value), printf_exponent_form(signed_value))
          << "value " << signed_value;
    }
  }
}

// --- The codes and their pieces ----------------------------------------------------------------

const ExponentForm& pieces() {
  static const ExponentForm table;
  return table;
}

// The text after the "," of a piece.
std::string piece_text(uint16_t code) {
  return {pieces().piece(code) + 1, ExponentForm::width};
}

// Each code's text has that code and no other, so a code names one text: the piece of
// ExponentForm::code(v) is ExponentForm::put(v) whenever v has a code.
TEST(ExponentFormCodes, EveryPieceIsACommaAndTheTextOfItsCode) {
  for (std::size_t code = 0; code < ExponentForm::code_count; ++code) {
    const char* piece = pieces().piece(static_cast<uint16_t>(code));
    ASSERT_EQ(piece[0], ',') << code;
    ASSERT_EQ(ExponentForm::code_of_text(piece + 1), code)
        << std::string(piece + 1, ExponentForm::width);
  }
}

TEST(ExponentFormCodes, TextsAndTheirCodes) {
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
    const uint16_t code = ExponentForm::code(c.value);
    EXPECT_EQ(code != ExponentForm::no_code, c.has_code);
    if (code != ExponentForm::no_code) {
      EXPECT_EQ(piece_text(code), c.text);
    }
    // Either way the written piece is "," and the text, and nothing beyond the slack is touched.
    char out[ExponentForm::piece_length + ExponentForm::piece_slack + 1];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(pieces().put_piece(out, code, c.value), out + ExponentForm::piece_length);
    EXPECT_EQ(std::string(out, ExponentForm::piece_length), std::string(",") + c.text);
    EXPECT_EQ(out[ExponentForm::piece_length + ExponentForm::piece_slack], '#');
  }
}

TEST(ExponentFormCodes, MalformedTextsHaveNoCode) {
  for (const char* text : {"   0.099E+05", "   0.100E-30", "   0.100E+40", "   0.1a0E+01",
                           "   0.100e+01", "   1.100E+01", "    0.100E+1", "   0.100E*01",
                           "   0.000E-00", "   0.000E+01", "   0.1:0E+01", "   Infinity "}) {
    EXPECT_EQ(ExponentForm::code_of_text(text), ExponentForm::no_code) << text;
  }
}

// Every value the floor leaves (zero, the floor and above, positive infinity) has a code, so a
// run's store never holds a value without one; negative and NaN values have none.
TEST(ExponentFormCodes, EveryValueAboveTheFloorHasACode) {
  const float floor = grid::smallest_concentration;
  const uint32_t floor_bits = std::bit_cast<uint32_t>(floor);
  const uint32_t infinity_bits = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
  const uint64_t stride = is_sanitized_build() ? 10007 : 1009;
  for (uint64_t bits = 0; bits <= UINT32_MAX; bits += stride) {
    const uint32_t b = static_cast<uint32_t>(bits);
    const float value = std::bit_cast<float>(b);
    const uint16_t code = ExponentForm::code(value);
    if (b == 0 || (b >= floor_bits && b <= infinity_bits)) {
      ASSERT_NE(code, ExponentForm::no_code) << exponent_text(value);
    } else if (std::signbit(value) || std::isnan(value)) {
      ASSERT_EQ(code, ExponentForm::no_code) << exponent_text(value);
    }
    if (code != ExponentForm::no_code) {
      ASSERT_EQ(piece_text(code), exponent_text(value));
    }
  }
  // The edges: the floor itself, and the neighbours of every power of ten above it.
  EXPECT_NE(ExponentForm::code(floor), ExponentForm::no_code);
  for (int exponent = ExponentForm::lowest_coded_exponent - 1;
       exponent < ExponentForm::highest_coded_exponent; ++exponent) {
    const float power = std::pow(10.0f, static_cast<float>(exponent));
    for (float value : {power, std::nextafter(power, 0.0f), std::nextafter(power, INFINITY)}) {
      if (value < floor) continue;
      const uint16_t code = ExponentForm::code(value);
      ASSERT_NE(code, ExponentForm::no_code) << exponent_text(value);
      EXPECT_EQ(piece_text(code), exponent_text(value));
    }
  }
}

// The coded exponents are those of the floor's text and of FLT_MAX's, the first and the last
// code those of the smallest and the largest text they allow, and a text of an exponent beyond
// either end has no code: the table's size follows the floor.
TEST(ExponentFormCodes, RunFromTheFloorsExponentToTheLargestFloats) {
  const std::string floor_text = exponent_text(grid::smallest_concentration);
  EXPECT_EQ(std::stoi(floor_text.substr(9)), ExponentForm::lowest_coded_exponent) << floor_text;
  const std::string largest_text = exponent_text(FLT_MAX);
  EXPECT_EQ(std::stoi(largest_text.substr(9)), ExponentForm::highest_coded_exponent)
      << largest_text;
  char text[ExponentForm::width + 1];
  std::snprintf(text, sizeof text, "   0.100E%+03d", ExponentForm::lowest_coded_exponent);
  EXPECT_EQ(ExponentForm::code_of_text(text),
            ExponentForm::digits_code(100, ExponentForm::lowest_coded_exponent));
  EXPECT_EQ(piece_text(2), text);
  std::snprintf(text, sizeof text, "   0.999E%+03d", ExponentForm::lowest_coded_exponent - 1);
  EXPECT_EQ(ExponentForm::code_of_text(text), ExponentForm::no_code) << text;
  std::snprintf(text, sizeof text, "   0.999E%+03d", ExponentForm::highest_coded_exponent);
  EXPECT_EQ(ExponentForm::code_of_text(text), ExponentForm::code_count - 1) << text;
  EXPECT_EQ(piece_text(static_cast<uint16_t>(ExponentForm::code_count - 1)), text);
  std::snprintf(text, sizeof text, "   0.100E%+03d", ExponentForm::highest_coded_exponent + 1);
  EXPECT_EQ(ExponentForm::code_of_text(text), ExponentForm::no_code) << text;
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
    const uint16_t code = ExponentForm::code_of_decimal(digits, fraction_digits);
    ++checked_;
    if (code == ExponentForm::no_code) {
      ++declined_;
      return;
    }
    const float value = loaded_float(digits, fraction_digits);
    if (code != ExponentForm::code(value)) {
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

constexpr std::size_t most_fraction_digits = 15;

TEST(ExponentFormCodeOfDecimal, IsTheCodeOfTheLoadedFloatForEveryDecimalOfUpToSixDigits) {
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

TEST(ExponentFormCodeOfDecimal, IsTheCodeOfTheLoadedFloatForLongDecimalsAndDecimalsNextToATie) {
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
        exponent_form_detail::decimal_powers[static_cast<std::size_t>(length - 3)];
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
    const uint64_t power = exponent_form_detail::decimal_powers[length - 1];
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
