// Shortest float text: a table of the forms it chooses, then the routine proven byte for byte
// equal to std::to_chars over whole binades (among them every subnormal), the neighbourhood of
// every power of two and of ten, a few million random bit patterns and a stride through all 2^32
// of them (every pattern with GRIDEXPOSURE_EXHAUSTIVE=1).
#include "text/shortest_float.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "float_sweep.h"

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

// The buffer has exactly the room the header asks for, so a sanitizer build catches a write past
// it; the text must not be longer than the header says.
std::string shortest_text(float value) {
  std::array<char, shortest_float_room> buffer;
  char* const end = put_shortest_float(buffer.data(), value);
  EXPECT_LE(end - buffer.data(), static_cast<std::ptrdiff_t>(shortest_float_bytes));
  return {buffer.data(), static_cast<std::size_t>(end - buffer.data())};
}

struct FormCase {
  float value;
  const char* expected;
  const char* what;
};

const FormCase form_cases[] = {
    {0.0f, "0", "zero"},
    {-0.0f, "-0", "negative zero keeps its sign"},
    {12.3456f, "12.3456", "a concentration"},
    {17.333334f, "17.333334", "an average of three values"},
    {37.05f, "37.05", "a latitude"},
    {-122.4194f, "-122.4194", "a negative longitude"},
    {0.001f, "0.001", "fixed and scientific equally long: fixed"},
    {1e-4f, "1e-04", "scientific shorter than 0.0001"},
    {1.2e-5f, "1.2e-05", "a point only when more digits follow"},
    {0.00012f, "0.00012", "leading zeros of a fixed fraction"},
    {1e5f, "1e+05", "scientific shorter than 100000"},
    {1500000.0f, "1500000", "fixed as long as 1.5e+06"},
    {16777216.0f, "16777216", "2^24"},
    {16777218.0f, "16777218", "above 2^24 the floats are 2 apart"},
    {123456792.0f, "123456792", "nine digits, fixed"},
    {1.2345679e10f, "12345678848", "a whole value beyond the shortest digits is written exactly"},
    {1e10f, "1e+10", "a power of ten held exactly"},
    {1.7e13f, "1.7e+13", "scientific again"},
    {FLT_MAX, "3.4028235e+38", "largest float"},
    {-FLT_MAX, "-3.4028235e+38", "smallest float"},
    {FLT_MIN, "1.1754944e-38", "smallest normal float"},
    {std::nextafter(FLT_MIN, 0.0f), "1.1754942e-38", "largest subnormal"},
    {FLT_TRUE_MIN, "1e-45", "smallest subnormal"},
    {-FLT_TRUE_MIN, "-1e-45", "negative smallest subnormal"},
    {2 * FLT_TRUE_MIN, "3e-45", "second subnormal"},
    {std::numeric_limits<float>::infinity(), "inf", "infinity as std::to_chars writes it"},
    {-std::numeric_limits<float>::infinity(), "-inf", "negative infinity"},
};

TEST(ShortestFloat, WritesEachCaseOfTheTable) {
  for (const FormCase& test_case : form_cases) {
    SCOPED_TRACE(test_case.what);
    EXPECT_EQ(shortest_text(test_case.value), test_case.expected);
  }
}

TEST(ShortestFloat, NaNIsWrittenAsStdToCharsWritesIt) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(shortest_text(nan), "nan");
  EXPECT_EQ(shortest_text(-nan), "-nan");
}

std::string standard_text(float value) {
  char standard[64];
  return {standard, std::to_chars(standard, standard + sizeof standard, value).ptr};
}

std::string our_text(float value) {
  std::array<char, shortest_float_room> ours;
  return {ours.data(), put_shortest_float(ours.data(), value)};
}

// Whether our text of the float is std::to_chars's, within the room the routine promises.
bool agrees_with_standard(uint32_t bits) {
  const float value = std::bit_cast<float>(bits);
  const std::string ours = our_text(value);
  return ours.size() <= shortest_float_bytes && ours == standard_text(value);
}

void expect_no_mismatch(const FloatSweep& result) {
  EXPECT_GT(result.compared, 0u);
  EXPECT_EQ(result.mismatched, 0u) << "of " << result.compared << " values";
  for (uint32_t bits : result.first_mismatches) {
    char bits_text[16];
    std::snprintf(bits_text, sizeof bits_text, "0x%08x", bits);
    const float value = std::bit_cast<float>(bits);
    ADD_FAILURE() << bits_text << ": ours \"" << our_text(value) << "\", std::to_chars \""
                  << standard_text(value) << "\"";
  }
}

// Compares the bit patterns first, first + stride, ... up to last (inclusive) on every core.
FloatSweep sweep_bit_patterns(uint64_t first, uint64_t last, uint64_t stride) {
  return sweep_on_every_core(first, last, stride, agrees_with_standard);
}

uint32_t bits_of(float value) {
  return std::bit_cast<uint32_t>(value);
}

// Whole binades of positive values (the sign only adds a "-", which the other sweeps see): the
// subnormals, the smallest and largest normal ones, those of 1 and of 2^23 (where whole values
// begin), the one around 1e-4 (scientific form begins below 0.001) and the one around 1e10
// (fixed form writes exact whole values there).
TEST(ShortestFloat, MatchesStdToCharsOnWholeBinades) {
  const uint64_t stride = is_sanitized_build() ? 11 : 1;
  constexpr uint32_t binade_size = uint32_t{1} << 23;
  FloatSweep result = sweep_bit_patterns(0, binade_size - 1, stride);
  for (int exponent : {-126, -14, 0, 23, 33, 127}) {
    const uint32_t first = bits_of(std::ldexp(1.0f, exponent));
    result.add(sweep_bit_patterns(first, first + binade_size - 1, stride));
  }
  expect_no_mismatch(result);
}

// The 16 floats on each side of every power of two and of the float nearest every power of ten.
TEST(ShortestFloat, MatchesStdToCharsAroundEveryPowerOfTwoAndTen) {
  std::vector<uint32_t> centres;
  for (int exponent = -149; exponent <= 127; ++exponent) {
    centres.push_back(bits_of(std::ldexp(1.0f, exponent)));
  }
  for (int exponent = -45; exponent <= 38; ++exponent) {
    char decimal[16];
    std::snprintf(decimal, sizeof decimal, "1e%d", exponent);
    centres.push_back(bits_of(std::strtof(decimal, nullptr)));
  }
  FloatSweep result;
  for (uint32_t centre : centres) {
    for (uint32_t sign : {uint32_t{0}, uint32_t{1} << 31}) {
      const uint32_t first = centre < 16 ? 0 : centre - 16;
      const uint32_t last = std::min(centre + 16, bits_of(FLT_MAX));
      for (uint32_t bits = first; bits <= last; ++bits) {
        result.note(sign | bits, agrees_with_standard(sign | bits));
      }
    }
  }
  expect_no_mismatch(result);
}

TEST(ShortestFloat, MatchesStdToCharsOnRandomBitPatterns) {
  std::mt19937 generator(20140101);
  const int count = is_sanitized_build() ? 400000 : 4000000;
  FloatSweep result;
  for (int i = 0; i < count; ++i) {
    const auto bits = static_cast<uint32_t>(generator());
    result.note(bits, agrees_with_standard(bits));
  }
  expect_no_mismatch(result);
}

TEST(ShortestFloat, MatchesStdToCharsOnAStrideThroughAllBitPatterns) {
  // An odd prime stride reaches every sign, exponent and low fraction bit.
  const uint64_t stride = is_sanitized_build() ? 10007 : 1009;
  expect_no_mismatch(sweep_bit_patterns(0, UINT32_MAX, stride));
}

TEST(ShortestFloat, MatchesStdToCharsOnAllBitPatterns) {
  if (!is_environment_set("GRIDEXPOSURE_EXHAUSTIVE")) {
    GTEST_SKIP() << "set GRIDEXPOSURE_EXHAUSTIVE=1 to compare all 2^32 bit patterns";
  }
  const FloatSweep result = sweep_bit_patterns(0, UINT32_MAX, 1);
  expect_no_mismatch(result);
  EXPECT_EQ(result.compared, uint64_t{1} << 32);
}

}  // namespace
}  // namespace gridexposure::text
