// Number forms: the integer forms against tables and against the C library's printf.
#include "text/output_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "written_text.h"

namespace gridexposure::text {
namespace {

std::string integer_text(int32_t value, int width) {
  // The lambda borrows value and width by reference, so it is valid only while this call runs. It
  // hands back the end pointer that put_integer returns.
  return written_text(width, [&](char* out) { return put_integer(out, value, width); });
}

std::string zero_padded_text(int32_t value, int width, int digits) {
  return written_text(width, [&](char* out) { return put_zero_padded(out, value, width, digits); });
}

// --- Integer forms ------------------------------------------------------------------------------

struct IntegerCase {
  int32_t value;
  int width;
  // The whole field, blanks or asterisks included, so for a positive width it has exactly width
  // characters.
  const char* expected;
  const char* what;
};

// Cases come in pairs around the point where a text stops fitting. INT32_MIN needs ten digits and
// a sign, so width 11 holds it and width 10 gives ten asterisks, never a cut-off number.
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
    // Names the table row in a failure message; EXPECT_EQ then lets the remaining rows run.
    SCOPED_TRACE(test_case.what);
    EXPECT_EQ(integer_text(test_case.value, test_case.width), test_case.expected);
  }
}

struct ZeroPaddedCase {
  int32_t value;
  int width;
  // The least number of digits, not counting the sign. A longer number keeps all its digits, so
  // 123 with digits 2 still needs three places.
  int digits;
  const char* expected;
  const char* what;
};

// The sign takes a place beside the padded digits: INT32_MIN with digits 11 is 1 + 11 = 12
// characters and fills width 12, while digits 12 needs 13 and turns into asterisks.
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
  // The 64-bit counter lets the loop step from 1000000000 to 10000000000 and end there; that
  // product would overflow 32 bits.
  for (int64_t power = 10; power <= INT32_MAX; power *= 10) {
    for (int64_t value : {power - 1, power, power + 1}) {
      values.push_back(static_cast<int32_t>(value));
      values.push_back(static_cast<int32_t>(-value));
    }
  }
  values.push_back(INT32_MIN);
  values.push_back(INT32_MIN + 1);
  values.push_back(INT32_MAX);
  // 65537 * 65535 is 2^32 - 1, so the full stride gives 65536 values and ends exactly on
  // INT32_MAX. The sanitizer stride gives 6554.
  const int64_t stride = is_sanitized_build() ? 655373 : 65537;
  // The counter must be wider than 32 bits, because no int32_t can exceed INT32_MAX to end the
  // loop.
  for (int64_t value = INT32_MIN; value <= INT32_MAX; value += stride) {
    values.push_back(static_cast<int32_t>(value));
  }
  return values;
}

// printf's "%*.*d" right-aligns at least `digits` digits with leading zeros, as the forms do;
// only the asterisks for a text too long are the forms' own.
std::string printf_reference(int32_t value, int width, int digits) {
  char text[64];
  // snprintf returns the length without the terminator, and width is only a minimum there, so a
  // longer result means the text did not fit. For 7 with width 3 and digits 4 it writes "0007",
  // length 4, and the reference becomes "***". Width must not be negative: printf would
  // left-align, and the cast below would ask for a huge string.
  const int length = std::snprintf(text, sizeof text, "%*.*d", width, digits, value);
  return length > width ? std::string(static_cast<size_t>(width), '*') : std::string(text);
}

TEST(IntegerForm, AgreesWithPrintfForIntegersOfEveryLength) {
  for (int32_t value : integer_sample()) {
    for (int width : {1, 2, 3, 4, 5, 9, 10, 11, 12, 16}) {
      // Precision 1 is the plain integer form, as it adds no zeros and still prints 0 as "0".
      // ASSERT stops at the first mismatch, which keeps a broken form from reporting thousands.
      ASSERT_EQ(integer_text(value, width), printf_reference(value, width, 1))
          << "value " << value << " width " << width;
    }
  }
}

// The inline forms of the widths a value-file row and an averages line write (ids in 16, years
// and cells in 4, months in 2) are the integer form, inside their ready texts and past them.
TEST(IntegerForm, InlineFormsOfTheRowWidthsAgreeWithTheGeneralForm) {
  std::vector<int32_t> values = integer_sample();
  // 99990000 and 12340005 add zeros inside the last four digits, which must not turn into blanks.
  // The others repeat neighbours of powers of ten, which is harmless.
  for (int32_t value : {99999999, 100000000, 10000000, 9999999, 10000, 99990000, 12340005}) {
    values.push_back(value);
  }
  for (int32_t value : values) {
    // Exactly the widest form, with no terminator, so each comparison below passes its length. The
    // narrower forms overwrite only the front, and what stays behind them is not compared.
    char inline_text[16];
    // The end pointer must lie a full width on for every value, whether the field holds blanks,
    // digits or asterisks.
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
      // Starts at 1 because printf prints nothing for 0 with precision 0, while the form keeps the
      // digit; the table covers that case. Digits 15 in width 16 leaves one place, a blank for 7
      // and the sign for -7.
      for (int digits : {1, 2, 3, 4, 10, 11, 15}) {
        ASSERT_EQ(zero_padded_text(value, width, digits), printf_reference(value, width, digits))
            << "value " << value << " width " << width << " digits " << digits;
      }
    }
  }
}

}  // namespace
}  // namespace gridexposure::text
