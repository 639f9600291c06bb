// Number forms: the integer forms against tables and against the C library's printf, the
// exponent form against its table, and the fast exponent form proven identical to the exact one
// over whole binades, every 3-digit rounding tie and its neighbours, and a stride through all
// 2^32 bit patterns (every pattern with GRIDEXPOSURE_EXHAUSTIVE=1). On the same floats the piece
// code made from the fast path's digits is proven to be the code read off the form's text.
#include "text/output_forms.h"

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
#include <string>
#include <utility>
#include <vector>

#include "float_sweep.h"
#include "text/exponent_pieces.h"

namespace gridexposure::text {
namespace {

bool is_environment_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Sanitizer builds run about ten times slower, so the sweeps look at a tenth of the values.
bool is_sanitized_build() {
  return is_environment_set("GRIDEXPOSURE_SANITIZED");
}

constexpr int guard_bytes = 4;
constexpr char guard_byte = '#';

// Runs `put` on a buffer with guard bytes on both sides and returns the `width` bytes it wrote,
// failing when it touched a byte outside them or returned another end.
template <class Put>
std::string written_text(int width, Put put) {
  const int written_width = std::max(width, 0);
  std::string buffer(static_cast<size_t>(written_width + 2 * guard_bytes), guard_byte);
  char* const start = buffer.data() + guard_bytes;
  char* const end = put(start);
  EXPECT_EQ(end - start, written_width) << "returned end";
  const std::string guards(guard_bytes, guard_byte);
  EXPECT_EQ(buffer.substr(0, guard_bytes), guards) << "wrote before its start";
  EXPECT_EQ(buffer.substr(static_cast<size_t>(guard_bytes + written_width)), guards)
      << "wrote past its width";
  return buffer.substr(guard_bytes, static_cast<size_t>(written_width));
}

std::string integer_text(int32_t value, int width) {
  return written_text(width, [&](char* out) { return put_integer(out, value, width); });
}

std::string zero_padded_text(int32_t value, int width, int digits) {
  return written_text(width, [&](char* out) { return put_zero_padded(out, value, width, digits); });
}

std::string exponent_text(float value) {
  return written_text(exponent_form_width,
                      [&](char* out) { return put_exponent_form(out, value); });
}

std::string exponent_text_exact(float value) {
  return written_text(exponent_form_width,
                      [&](char* out) { return put_exponent_form_exact(out, value); });
}

// --- Integer forms ------------------------------------------------------------------------------

struct IntegerCase {
  int32_t value;
  int width;
  const char* expected;
  const char* what;
};

const IntegerCase integer_cases[] = {
    {5, 4, "   5", "blank-filled on the left"},
    {12345, 4, "****", "too long for its width"},
    {-5, 2, "-5", "sign and digit fill the width"},
    {-10, 2, "**", "the sign makes it too long"},
    {0, 1, "0", "zero is one digit"},
    {9, 1, "9", "largest month label of width 1"},
    {10, 1, "*", "two digits in width 1"},
    {-1, 1, "*", "a negative digit in width 1"},
    {-1, 2, "-1", "a negative digit in width 2"},
    {144, 3, "144", "last month label"},
    {2015, 4, "2015", "a year"},
    {3, 2, " 3", "a month"},
    {1001, 16, "            1001", "a record id"},
    {-1001, 16, "           -1001", "a negative record id"},
    {0, 16, "               0", "record id zero"},
    {123456789, 16, "       123456789", "a record id of nine digits"},
    {INT32_MAX, 16, "      2147483647", "largest record id"},
    {INT32_MAX, 10, "2147483647", "largest integer in its exact width"},
    {INT32_MAX, 9, "*********", "largest integer one too narrow"},
    {INT32_MIN, 11, "-2147483648", "smallest integer in its exact width"},
    {INT32_MIN, 16, "     -2147483648", "smallest integer in width 16"},
    {INT32_MIN, 10, "**********", "smallest integer one too narrow"},
    {7, 0, "", "width 0 writes nothing"},
    {7, -3, "", "a negative width writes nothing"},
};

TEST(IntegerForm, WritesEachCaseOfTheTable) {
  for (const IntegerCase& test_case : integer_cases) {
    SCOPED_TRACE(test_case.what);
    EXPECT_EQ(integer_text(test_case.value, test_case.width), test_case.expected);
  }
}

struct ZeroPaddedCase {
  int32_t value;
  int width;
  int digits;
  const char* expected;
  const char* what;
};

const ZeroPaddedCase zero_padded_cases[] = {
    {3, 2, 2, "03", "a month below 10"},
    {0, 2, 2, "00", "zero padded to two digits"},
    {12, 2, 2, "12", "a month needing no padding"},
    {123, 2, 2, "**", "three digits in width 2"},
    {1, 4, 2, "  01", "padding then blank fill"},
    {-3, 3, 2, "-03", "sign before the zeros"},
    {-3, 2, 2, "**", "sign and zeros too long"},
    {5, 4, 0, "   5", "no digit count is the integer form"},
    {0, 3, 0, "  0", "zero keeps its digit with no digit count"},
    {42, 6, 5, " 00042", "five digits"},
    {7, 12, 11, " 00000000007", "more zeros than an integer has digits"},
    {INT32_MIN, 12, 10, " -2147483648", "smallest integer with no zeros to add"},
    {INT32_MIN, 12, 11, "-02147483648", "smallest integer with one zero"},
    {INT32_MIN, 12, 12, "************", "smallest integer with one zero too many"},
};

TEST(ZeroPaddedForm, WritesEachCaseOfTheTable) {
  for (const ZeroPaddedCase& test_case : zero_padded_cases) {
    SCOPED_TRACE(test_case.what);
    EXPECT_EQ(zero_padded_text(test_case.value, test_case.width, test_case.digits),
              test_case.expected);
  }
}

// Integers of every length and sign: all of -1000..10000 (every value the ready texts of widths
// 2 and 4 hold, and past them), every power of ten and its neighbours, the extremes and a stride
// through the whole 32-bit range.
std::vector<int32_t> integer_sample() {
  std::vector<int32_t> values;
  for (int32_t value = -1000; value <= 10000; ++value) values.push_back(value);
  for (int64_t power = 10; power <= INT32_MAX; power *= 10) {
    for (int64_t value : {power - 1, power, power + 1}) {
      values.push_back(static_cast<int32_t>(value));
      values.push_back(static_cast<int32_t>(-value));
    }
  }
  values.push_back(INT32_MIN);
  values.push_back(INT32_MIN + 1);
  values.push_back(INT32_MAX);
  const int64_t stride = is_sanitized_build() ? 655373 : 65537;
  for (int64_t value = INT32_MIN; value <= INT32_MAX; value += stride) {
    values.push_back(static_cast<int32_t>(value));
  }
  return values;
}

// printf's "%*.*d" right-aligns at least `digits` digits with leading zeros, as the forms do;
// only the asterisks for a text too long are the forms' own.
std::string printf_reference(int32_t value, int width, int digits) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%*.*d", width, digits, value);
  return length > width ? std::string(static_cast<size_t>(width), '*') : std::string(text);
}

TEST(IntegerForm, AgreesWithPrintfForIntegersOfEveryLength) {
  for (int32_t value : integer_sample()) {
    for (int width : {1, 2, 3, 4, 5, 9, 10, 11, 12, 16}) {
      ASSERT_EQ(integer_text(value, width), printf_reference(value, width, 1))
          << "value " << value << " width " << width;
    }
  }
}

// The inline forms of the widths a value-file row and an averages line write (ids in 16, years
// and cells in 4, months in 2) are the integer form, inside their ready texts and past them.
TEST(IntegerForm, InlineFormsOfTheRowWidthsAgreeWithTheGeneralForm) {
  std::vector<int32_t> values = integer_sample();
  for (int32_t value : {99999999, 100000000, 10000000, 9999999, 10000, 99990000, 12340005}) {
    values.push_back(value);
  }
  for (int32_t value : values) {
    char inline_text[16];
    ASSERT_EQ(put_integer_16(inline_text, value), inline_text + 16);
    ASSERT_EQ(std::string(inline_text, 16), integer_text(value, 16)) << "value " << value;
    ASSERT_EQ(put_integer_4(inline_text, value), inline_text + 4);
    ASSERT_EQ(std::string(inline_text, 4), integer_text(value, 4)) << "value " << value;
    ASSERT_EQ(put_integer_2(inline_text, value), inline_text + 2);
    ASSERT_EQ(std::string(inline_text, 2), integer_text(value, 2)) << "value " << value;
  }
}

TEST(ZeroPaddedForm, AgreesWithPrintfForIntegersOfEveryLength) {
  for (int32_t value : integer_sample()) {
    for (int width : {1, 2, 3, 4, 11, 16}) {
      for (int digits : {1, 2, 3, 4, 10, 11, 15}) {
        ASSERT_EQ(zero_padded_text(value, width, digits), printf_reference(value, width, digits))
            << "value " << value << " width " << width << " digits " << digits;
      }
    }
  }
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
  char fast[exponent_form_width];
  char exact[exponent_form_width];
  put_exponent_form(fast, value);
  put_exponent_form_exact(exact, value);
  return std::memcmp(fast, exact, exponent_form_width) == 0 &&
         piece_code(value) == piece_code_of_text(fast);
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
                  << piece_code(value) << ", code of the fast text "
                  << piece_code_of_text(fast.data());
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

}  // namespace
}  // namespace gridexposure::text
