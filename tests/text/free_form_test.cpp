/*
 * Checks the readers of a single list item, read_integer, read_real and read_text, and the message
 * for each outcome. The reader tables preset a target to a marker, then compare both outcome and
 * target, so a failed read that writes its target shows up. The last part generates decimals from
 * fixed seeds, spells each in list form and in C form, and requires read_real and strtof to agree
 * bit for bit. Each generator draws from one random engine, so the order of draws decides which
 * texts a test sees.
 */
#include "text/free_form.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace gridexposure::text {
namespace {

using namespace std::string_view_literals;

// What a target holds before each read: a failed read must leave it so.
constexpr int32_t kUntouchedInteger = -777;
constexpr float kUntouchedReal = -777.25f;
// Eight characters, the size of the target in the main text test, so one copy fills that target
// completely.
constexpr std::string_view kUntouchedText = "XXXXXXXX";

// Serves as an expected value and also as the direction in which the generator steps to the next
// float.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Makes a field readable in failure output: bytes outside printable ASCII become hex escapes, and
// the brackets make leading and trailing blanks visible. A NUL followed by "a" is shown as
// [\x00a].
std::string printable(std::string_view field) {
  std::string shown;
  // The unsigned type matters: where char is signed, byte 0xff would reach the format below as a
  // negative int and print as ffffffff instead of ff.
  for (unsigned char c : field) {
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      // An escape takes four characters and a terminator, so eight bytes are enough.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    }
  }
  return "[" + shown + "]";
}

// Both value and no_value have an empty message, so an item that ends without a value is not
// reported as a failure. The other texts are compared in full, since a change of a single
// character would alter what a user sees.
TEST(ReadFailureMessage, GivesTheRunsTextForEachOutcome) {
  struct Case {
    ReadOutcome outcome;
    std::string_view message;
  };
  const Case cases[] = {
      {ReadOutcome::value, ""},
      {ReadOutcome::no_value, ""},
      {ReadOutcome::end_of_file, "End of file"},
      {ReadOutcome::bad_integer, "Bad integer for item 1 in list input"},
      {ReadOutcome::integer_overflow, "Integer overflow while reading item 1"},
      {ReadOutcome::bad_real, "Bad real number in item 1 of list input"},
      {ReadOutcome::float_read_error, "Error during floating point read"},
      {ReadOutcome::invalid_string, "Invalid string input in item 1"},
      {ReadOutcome::zero_repeat, "Zero repeat count in item 1 of list input"},
      {ReadOutcome::repeat_overflow, "Repeat count overflow in item 1 of list input"},
  };
  for (const Case& c : cases) {
    // The outcome is a scoped enumeration without an implicit conversion to a number, so it is
    // cast for the trace.
    SCOPED_TRACE(static_cast<int>(c.outcome));
    EXPECT_EQ(read_failure_message(c.outcome), c.message);
  }
}

// ---- integers ----

struct IntegerCase {
  // A view carries its own length, so a field may contain a NUL. Such literals need the sv suffix,
  // because a view built from a plain literal stops at the first NUL.
  std::string_view field;
  ReadOutcome outcome;
  int32_t value;  // kUntouchedInteger unless the outcome is `value`
  const char* name;
};

void check_integer_cases(std::span<const IntegerCase> cases) {
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + printable(c.field));
    // Set afresh for each case, so a value left by an earlier read cannot make a later case pass.
    int32_t target = kUntouchedInteger;
    EXPECT_EQ(read_integer(c.field, target), c.outcome);
    EXPECT_EQ(target, c.value);
  }
}

// A blank, tab, CR, slash, comma or semicolon ends the value, and what follows is not examined:
// "12 abc" reads as 12 although "12a" is an error. Leading zeros do not count towards overflow,
// however many there are. The smallest value is spelled as a subtraction because 2147483648 does
// not fit an int, and the minus sign is not part of a C++ literal.
TEST(ReadInteger, ReadsSignedDecimalIntegers) {
  const IntegerCase cases[] = {
      {" 42 ", ReadOutcome::value, 42, "blanks around"},
      {"  57", ReadOutcome::value, 57, "leading blanks"},
      {"-120", ReadOutcome::value, -120, "negative"},
      {"+7", ReadOutcome::value, 7, "plus sign"},
      {"-0", ReadOutcome::value, 0, "negative zero"},
      {"0", ReadOutcome::value, 0, "zero"},
      {"2147483647", ReadOutcome::value, 2147483647, "largest"},
      {"-2147483648", ReadOutcome::value, -2147483647 - 1, "smallest"},
      {"00000000000000000000002147483647", ReadOutcome::value, 2147483647,
       "leading zeros do not overflow"},
      {"-0000000000000000000000000000012", ReadOutcome::value, -12, "32 bytes"},
      {"\t12", ReadOutcome::value, 12, "leading tab skipped"},
      {"\r\t 12", ReadOutcome::value, 12, "leading CR skipped"},
      {"12\t", ReadOutcome::value, 12, "tab ends the value"},
      {"12\r", ReadOutcome::value, 12, "CR ends the value"},
      {"12 34", ReadOutcome::value, 12, "blank ends the value"},
      {"12/", ReadOutcome::value, 12, "slash ends the value"},
      {"12,34", ReadOutcome::value, 12, "comma ends the value"},
      {"12;x", ReadOutcome::value, 12, "semicolon ends the value"},
      {"12 abc", ReadOutcome::value, 12, "rest after the end ignored"},
      {"12 \0\xff"sv, ReadOutcome::value, 12, "odd bytes after the end ignored"},
      {"2014                            ", ReadOutcome::value, 2014, "blank-padded field"},
  };
  check_integer_cases(cases);
}

// The whole value is checked for syntax before its size is judged, so "99999999999a" is a bad
// integer and not an overflow. A repeat count may not carry a sign, and only one count is allowed:
// in "3*3*7" the second star is a bad character. Unlike a tab or CR, an LF does not end the value.
TEST(ReadInteger, RejectsAnythingButSignAndDigits) {
  const IntegerCase cases[] = {
      {"2014.0", ReadOutcome::bad_integer, kUntouchedInteger, "decimal point"},
      {"1.5", ReadOutcome::bad_integer, kUntouchedInteger, "real"},
      {"1e3", ReadOutcome::bad_integer, kUntouchedInteger, "exponent"},
      {"+", ReadOutcome::bad_integer, kUntouchedInteger, "sign alone"},
      {"-", ReadOutcome::bad_integer, kUntouchedInteger, "minus alone"},
      {"12a", ReadOutcome::bad_integer, kUntouchedInteger, "letter after digits"},
      {"abc", ReadOutcome::bad_integer, kUntouchedInteger, "word"},
      {"--5", ReadOutcome::bad_integer, kUntouchedInteger, "two signs"},
      {"+-5", ReadOutcome::bad_integer, kUntouchedInteger, "mixed signs"},
      {"5-", ReadOutcome::bad_integer, kUntouchedInteger, "trailing sign"},
      {"'5'", ReadOutcome::bad_integer, kUntouchedInteger, "quoted"},
      {"*5", ReadOutcome::bad_integer, kUntouchedInteger, "star without count"},
      {"+3*7", ReadOutcome::bad_integer, kUntouchedInteger, "signed repeat count"},
      {"3*3*7", ReadOutcome::bad_integer, kUntouchedInteger, "second repeat factor"},
      {"12\0"sv, ReadOutcome::bad_integer, kUntouchedInteger, "NUL is a bad character"},
      {"\xff", ReadOutcome::bad_integer, kUntouchedInteger, "byte 0xFF is a bad character"},
      {"1\n", ReadOutcome::bad_integer, kUntouchedInteger, "LF is a bad character"},
      {"99999999999a", ReadOutcome::bad_integer, kUntouchedInteger, "syntax before range"},
  };
  check_integer_cases(cases);
}

// Two of the values would look valid if overflow were tested only after the digits were
// accumulated. 4294967338 is 2^32 + 42 and 18446744073709551658 is 2^64 + 42, so both wrap to 42
// and would slip past a check on the wrapped result.
TEST(ReadInteger, RejectsValuesOutsideThirtyTwoBits) {
  const IntegerCase cases[] = {
      {"2147483648", ReadOutcome::integer_overflow, kUntouchedInteger, "one above largest"},
      {"-2147483649", ReadOutcome::integer_overflow, kUntouchedInteger, "one below smallest"},
      {"+2147483648", ReadOutcome::integer_overflow, kUntouchedInteger, "plus sign"},
      {"99999999999", ReadOutcome::integer_overflow, kUntouchedInteger, "eleven digits"},
      {"4294967338", ReadOutcome::integer_overflow, kUntouchedInteger, "wraps to 42"},
      {"18446744073709551658", ReadOutcome::integer_overflow, kUntouchedInteger,
       "wraps 64 bits to 42"},
      {"99999999999999999999999999999999", ReadOutcome::integer_overflow, kUntouchedInteger,
       "32 digits"},
  };
  check_integer_cases(cases);
}

// Separates two ways of finding nothing. A field of only blanks, tabs and CRs runs out and gives
// end_of_file, while a separator met before any value gives no_value. Both leave the target alone,
// but only the first has a failure message.
TEST(ReadInteger, EndsWithoutValueOrAtEndOfFile) {
  const IntegerCase cases[] = {
      {"", ReadOutcome::end_of_file, kUntouchedInteger, "empty"},
      {"                                ", ReadOutcome::end_of_file, kUntouchedInteger,
       "all blanks"},
      {"\t \r ", ReadOutcome::end_of_file, kUntouchedInteger, "tabs and CRs"},
      {"/", ReadOutcome::no_value, kUntouchedInteger, "slash"},
      {",", ReadOutcome::no_value, kUntouchedInteger, "comma"},
      {";", ReadOutcome::no_value, kUntouchedInteger, "semicolon"},
      {"  ,5", ReadOutcome::no_value, kUntouchedInteger, "comma after blanks"},
      {"\t/5", ReadOutcome::no_value, kUntouchedInteger, "slash after tab"},
  };
  check_integer_cases(cases);
}

// A count of 1 to 200000000 is accepted, and the value after the star is read once into the
// target. Blanks are skipped before the count but not after the star, so "3* 7" has no value
// instead of 7. The count is judged before the rest: "0*" is a zero repeat even though nothing
// follows. 4294967297 is 2^32 + 1, which would pass as a count of 1 if it wrapped.
TEST(ReadInteger, HonoursRepeatFactors) {
  const IntegerCase cases[] = {
      {"3*5", ReadOutcome::value, 5, "count and value"},
      {"1*-5", ReadOutcome::value, -5, "signed value"},
      {"007*5", ReadOutcome::value, 5, "count with leading zeros"},
      {"200000000*5", ReadOutcome::value, 5, "largest count"},
      {"  3*5 ", ReadOutcome::value, 5, "blanks around"},
      {"3*", ReadOutcome::no_value, kUntouchedInteger, "nothing after the star"},
      {"3*   ", ReadOutcome::no_value, kUntouchedInteger, "blanks after the star"},
      {"3* 7", ReadOutcome::no_value, kUntouchedInteger, "blank ends the empty value"},
      {"3*,7", ReadOutcome::no_value, kUntouchedInteger, "separator after the star"},
      {"3*\t7", ReadOutcome::no_value, kUntouchedInteger, "tab after the star"},
      {"0*5", ReadOutcome::zero_repeat, kUntouchedInteger, "zero count"},
      {"0*", ReadOutcome::zero_repeat, kUntouchedInteger, "zero count with nothing after"},
      {"000*5", ReadOutcome::zero_repeat, kUntouchedInteger, "zero count of many digits"},
      {"200000001*5", ReadOutcome::repeat_overflow, kUntouchedInteger, "count one too large"},
      {"200000001*", ReadOutcome::repeat_overflow, kUntouchedInteger,
       "large count with nothing after"},
      {"4294967297*5", ReadOutcome::repeat_overflow, kUntouchedInteger, "wraps 32 bits to 1"},
      {"99999999999999999999999999999*5", ReadOutcome::repeat_overflow, kUntouchedInteger,
       "count of many digits"},
      {"3*12a", ReadOutcome::bad_integer, kUntouchedInteger, "bad value after the star"},
      {"3*2147483648", ReadOutcome::integer_overflow, kUntouchedInteger, "overflow after the star"},
  };
  check_integer_cases(cases);
}

TEST(ReadInteger, ReadsFieldsOfAnyLength) {
  // The four texts are named locals because the cases only view them; temporaries would be
  // destroyed before the check runs.
  const std::string padded = "7" + std::string(5000, ' ');
  // Five thousand zeros and a 1 still mean 1, so neither the field's length nor its digit count
  // may decide overflow.
  const std::string zeros_then_one = std::string(5000, '0') + "1";
  const std::string long_overflow = "1" + std::string(5000, '0');
  // The bad byte comes after 5000 nines, long after the value has left the 32-bit range, and must
  // still turn the outcome into bad_integer.
  const std::string long_bad = std::string(5000, '9') + "x";
  const IntegerCase cases[] = {
      {padded, ReadOutcome::value, 7, "long blank padding"},
      {zeros_then_one, ReadOutcome::value, 1, "long leading zeros"},
      {long_overflow, ReadOutcome::integer_overflow, kUntouchedInteger, "long overflow"},
      {long_bad, ReadOutcome::bad_integer, kUntouchedInteger, "bad byte after long digits"},
  };
  check_integer_cases(cases);
}

// ---- reals ----

struct RealCase {
  // The literals live as long as the program, but fields built from a std::string must outlive the
  // check that uses them.
  std::string_view field;
  ReadOutcome outcome;
  float value;  // kUntouchedReal unless the outcome is `value`
  const char* name;
};

// Bitwise, so that the sign of a zero counts; any NaN of the right sign matches a NaN.
bool is_same_real(float actual, float expected) {
  // NaN payloads are ignored because several bit patterns are NaN. The sign is still compared, so
  // "nan" and "-nan" give different results.
  if (std::isnan(expected)) {
    return std::isnan(actual) && std::signbit(actual) == std::signbit(expected);
  }
  // Comparing with == would accept -0.0f for 0.0f, as the two are equal in value but differ in
  // their sign bit.
  return std::bit_cast<uint32_t>(actual) == std::bit_cast<uint32_t>(expected);
}

void check_real_cases(std::span<const RealCase> cases) {
  for (const RealCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + printable(c.field));
    float target = kUntouchedReal;
    EXPECT_EQ(read_real(c.field, target), c.outcome);
    // EXPECT_EQ on floats would reject two NaNs and accept zeros of opposite sign, so the bitwise
    // helper decides and the message adds both values.
    EXPECT_TRUE(is_same_real(target, c.value)) << "got " << target << ", want " << c.value;
  }
}

// An exponent may start with e, d or q in either case, or with a bare sign, so "1.5-3" is 1.5e-3.
// A zero mantissa stays zero whatever the exponent, and a minus sign survives on it. The comma is
// a separator here too, so "1,5" reads as 1 and not as one and a half.
TEST(ReadReal, ReadsDecimalReals) {
  const RealCase cases[] = {
      {"1.5E+00", ReadOutcome::value, 1.5f, "exponent form"},
      {"12.3456", ReadOutcome::value, 12.3456f, "fixed form"},
      {"0.004512", ReadOutcome::value, 0.004512f, "leading zeros"},
      {"1.5E+01", ReadOutcome::value, 15.0f, "positive exponent"},
      {"38.512345", ReadOutcome::value, 38.512345f, "eight digits"},
      {"-121.5", ReadOutcome::value, -121.5f, "negative"},
      {"+0.1", ReadOutcome::value, 0.1f, "plus sign"},
      {".5", ReadOutcome::value, 0.5f, "no integer digits"},
      {"5.", ReadOutcome::value, 5.0f, "no fraction digits"},
      {"42", ReadOutcome::value, 42.0f, "no point"},
      {"1e5", ReadOutcome::value, 1e5f, "lower-case e"},
      {"1.5e-3", ReadOutcome::value, 0.0015f, "negative exponent"},
      {"1d2", ReadOutcome::value, 100.0f, "letter d"},
      {"1D+2", ReadOutcome::value, 100.0f, "letter D"},
      {"1q2", ReadOutcome::value, 100.0f, "letter q"},
      {"1Q-2", ReadOutcome::value, 0.01f, "letter Q"},
      {"1.5-3", ReadOutcome::value, 0.0015f, "sign without letter"},
      {"1.5+3", ReadOutcome::value, 1500.0f, "plus without letter"},
      {"1e0000000000000000000000000000005", ReadOutcome::value, 1e5f, "long exponent"},
      {"0", ReadOutcome::value, 0.0f, "zero"},
      {"-0", ReadOutcome::value, -0.0f, "negative zero keeps its sign"},
      {"-0.000e5", ReadOutcome::value, -0.0f, "negative zero with exponent"},
      {"0e999999999999", ReadOutcome::value, 0.0f, "zero with a huge exponent"},
      {" 38.5 ", ReadOutcome::value, 38.5f, "blanks around"},
      {"\t-121.5\r", ReadOutcome::value, -121.5f, "tab and CR"},
      {"12 34", ReadOutcome::value, 12.0f, "blank ends the value"},
      {"2.5/", ReadOutcome::value, 2.5f, "slash ends the value"},
      {"2.5,7", ReadOutcome::value, 2.5f, "comma ends the value"},
      {"2.5;7", ReadOutcome::value, 2.5f, "semicolon ends the value"},
      {"1,5", ReadOutcome::value, 1.0f, "decimal comma is a separator"},
      {"3*2.5", ReadOutcome::value, 2.5f, "repeat factor"},
      {"3*-2.5", ReadOutcome::value, -2.5f, "repeat factor and sign"},
  };
  check_real_cases(cases);
}

// Floats from 2^24 to 2^25 are 2 apart, so 16777217 lies halfway between 16777216 and 16777218 and
// goes to the one with the even significand, 16777216. 16777219 lies between 16777218 and 16777220
// and goes up for the same reason. Overflow and underflow are successful reads: the outcome is
// value, with a signed infinity or a signed zero.
TEST(ReadReal, RoundsToNearestEvenAtTheLimits) {
  const float largest = std::numeric_limits<float>::max();
  // For floating-point types min() is the smallest positive normal number, not the most negative
  // one.
  const float smallest_normal = std::numeric_limits<float>::min();
  // This is 2^-149, about 1.4e-45. Half of it is about 7.006e-46, which is why 7.1e-46 rounds up
  // to it and 7e-46 rounds to zero.
  const float smallest_subnormal = std::numeric_limits<float>::denorm_min();
  // Only the final 1, behind 300 zeros, puts the value above the tie. A reader that dropped far
  // digits would see an exact tie and round down to 16777216.
  const std::string above_tie_far = "16777217." + std::string(300, '0') + "1";
  // The same length without the final 1, so long input alone must not be taken as lying above the
  // tie.
  const std::string exact_tie_long = "16777217." + std::string(300, '0');
  // The mantissa is 10^-1000 and the exponent 10^1000, giving exactly 1. Each part alone is far
  // outside the float range, so the two must be combined before the range is judged.
  const std::string one_long = "0." + std::string(999, '0') + "1e1000";
  const RealCase cases[] = {
      {"16777217", ReadOutcome::value, 16777216.0f, "tie goes down to even"},
      {"16777219", ReadOutcome::value, 16777220.0f, "tie goes up to even"},
      {"16777217.000000000000000000001", ReadOutcome::value, 16777218.0f, "just above a tie"},
      {"16777216.999999999999999999999", ReadOutcome::value, 16777216.0f, "just below a tie"},
      {above_tie_far, ReadOutcome::value, 16777218.0f, "302nd digit breaks the tie"},
      {exact_tie_long, ReadOutcome::value, 16777216.0f, "tie with long zeros"},
      {one_long, ReadOutcome::value, 1.0f, "thousand-digit mantissa"},
      {"3.4028235e38", ReadOutcome::value, largest, "largest"},
      {"3.40282356e38", ReadOutcome::value, largest, "below the overflow tie"},
      {"3.4028236e38", ReadOutcome::value, kInfinity, "above the overflow tie"},
      {"340282356779733661637539395458142568448", ReadOutcome::value, kInfinity,
       "overflow tie goes to even, an infinity"},
      {"1e39", ReadOutcome::value, kInfinity, "overflow"},
      {"-1e39", ReadOutcome::value, -kInfinity, "negative overflow"},
      {"1e999999999999", ReadOutcome::value, kInfinity, "huge exponent"},
      {"-1e999999999999", ReadOutcome::value, -kInfinity, "huge exponent, negative"},
      {"1.17549435e-38", ReadOutcome::value, smallest_normal, "smallest normal"},
      {"1e-40", ReadOutcome::value, 1e-40f, "subnormal"},
      {"1e-45", ReadOutcome::value, smallest_subnormal, "smallest subnormal"},
      {"7.1e-46", ReadOutcome::value, smallest_subnormal, "above half the smallest"},
      {"7e-46", ReadOutcome::value, 0.0f, "below half the smallest"},
      {"-7e-46", ReadOutcome::value, -0.0f, "underflow keeps the sign"},
      {"1e-999999999999", ReadOutcome::value, 0.0f, "huge negative exponent"},
      {"-1e-999999999999", ReadOutcome::value, -0.0f, "huge negative exponent, negative"},
  };
  check_real_cases(cases);
}

// The words inf, infinity and nan are matched whole and in any letter case. Only nan may be
// followed by parentheses, whose text has no effect on the result but must close before the value
// ends. In "NaN(a b)" the blank ends the value first, so the parentheses count as unclosed.
TEST(ReadReal, ReadsInfinityAndNaNWords) {
  const RealCase cases[] = {
      {"inf", ReadOutcome::value, kInfinity, "inf"},
      {"-inf", ReadOutcome::value, -kInfinity, "negative inf"},
      {"+Inf", ReadOutcome::value, kInfinity, "plus Inf"},
      {"INFINITY", ReadOutcome::value, kInfinity, "upper-case infinity"},
      {"-InFiNiTy", ReadOutcome::value, -kInfinity, "mixed-case infinity"},
      {"nan", ReadOutcome::value, kNaN, "nan"},
      {"NaN", ReadOutcome::value, kNaN, "NaN"},
      {"-nan", ReadOutcome::value, -kNaN, "negative nan"},
      {"NaN()", ReadOutcome::value, kNaN, "empty parentheses"},
      {"nan(abc)", ReadOutcome::value, kNaN, "text in parentheses"},
      {"inf,5", ReadOutcome::value, kInfinity, "comma ends the word"},
      {"nan 5", ReadOutcome::value, kNaN, "blank ends the word"},
      {"infx", ReadOutcome::bad_real, kUntouchedReal, "letter after inf"},
      {"infinit", ReadOutcome::bad_real, kUntouchedReal, "cut infinity"},
      {"infinityy", ReadOutcome::bad_real, kUntouchedReal, "letter after infinity"},
      {"in", ReadOutcome::bad_real, kUntouchedReal, "cut inf"},
      {"i", ReadOutcome::bad_real, kUntouchedReal, "i alone"},
      {"n", ReadOutcome::bad_real, kUntouchedReal, "n alone"},
      {"nanx", ReadOutcome::bad_real, kUntouchedReal, "letter after nan"},
      {"NaN(a", ReadOutcome::bad_real, kUntouchedReal, "unclosed parentheses"},
      {"NaN(a b)", ReadOutcome::bad_real, kUntouchedReal, "blank cuts the parentheses"},
      {"nan(a)b", ReadOutcome::bad_real, kUntouchedReal, "letter after parentheses"},
      {"nan(a))", ReadOutcome::bad_real, kUntouchedReal, "second closing parenthesis"},
      {"nan)", ReadOutcome::bad_real, kUntouchedReal, "closing parenthesis alone"},
      {"--inf", ReadOutcome::bad_real, kUntouchedReal, "two signs"},
  };
  check_real_cases(cases);
}

// Two failures are told apart. Text that breaks the form of a real is bad_real, while text that
// has a point and a valid form but no mantissa digit is float_read_error. So ".e5" is a read
// error, ".e" is bad syntax because its exponent lacks digits, and "e5" is bad syntax because it
// has neither digit nor point.
TEST(ReadReal, RejectsBadSyntax) {
  const RealCase cases[] = {
      {"abc", ReadOutcome::bad_real, kUntouchedReal, "word"},
      {"1e", ReadOutcome::bad_real, kUntouchedReal, "letter without digits"},
      {"1e+", ReadOutcome::bad_real, kUntouchedReal, "letter and sign without digits"},
      {"1+", ReadOutcome::bad_real, kUntouchedReal, "sign without digits"},
      {"1.2.3", ReadOutcome::bad_real, kUntouchedReal, "two points"},
      {"+", ReadOutcome::bad_real, kUntouchedReal, "sign alone"},
      {"-", ReadOutcome::bad_real, kUntouchedReal, "minus alone"},
      {"e5", ReadOutcome::bad_real, kUntouchedReal, "exponent without mantissa"},
      {"+e5", ReadOutcome::bad_real, kUntouchedReal, "sign and exponent without mantissa"},
      {"..", ReadOutcome::bad_real, kUntouchedReal, "two points alone"},
      {".e", ReadOutcome::bad_real, kUntouchedReal, "point and bad exponent"},
      {"1e5x", ReadOutcome::bad_real, kUntouchedReal, "letter after exponent"},
      {"1e5.0", ReadOutcome::bad_real, kUntouchedReal, "point in exponent"},
      {"1e+-5", ReadOutcome::bad_real, kUntouchedReal, "two exponent signs"},
      {"1x5", ReadOutcome::bad_real, kUntouchedReal, "other letter"},
      {"1E5E5", ReadOutcome::bad_real, kUntouchedReal, "two exponents"},
      {"0x1p3", ReadOutcome::bad_real, kUntouchedReal, "hexadecimal"},
      {"--1", ReadOutcome::bad_real, kUntouchedReal, "two signs"},
      {"+3*7", ReadOutcome::bad_real, kUntouchedReal, "signed repeat count"},
      {"1.5\0"sv, ReadOutcome::bad_real, kUntouchedReal, "NUL is a bad character"},
      {"\xff", ReadOutcome::bad_real, kUntouchedReal, "byte 0xFF is a bad character"},
      {"'1.5'", ReadOutcome::bad_real, kUntouchedReal, "quoted"},
      {".", ReadOutcome::float_read_error, kUntouchedReal, "point alone"},
      {"+.", ReadOutcome::float_read_error, kUntouchedReal, "sign and point"},
      {"-.", ReadOutcome::float_read_error, kUntouchedReal, "minus and point"},
      {".e5", ReadOutcome::float_read_error, kUntouchedReal, "point and exponent"},
      {"-.D+5", ReadOutcome::float_read_error, kUntouchedReal, "point and D exponent"},
      {".-3", ReadOutcome::float_read_error, kUntouchedReal, "point and signed exponent"},
      {". 5", ReadOutcome::float_read_error, kUntouchedReal, "blank ends the point"},
  };
  check_real_cases(cases);
}

// The rules for empty items and repeat counts match those for integers. After a valid count the
// value keeps its own failure: "3*." is a float read error and "3*x" a bad real.
TEST(ReadReal, EndsWithoutValueOrAtEndOfFile) {
  const RealCase cases[] = {
      {"", ReadOutcome::end_of_file, kUntouchedReal, "empty"},
      {"                                ", ReadOutcome::end_of_file, kUntouchedReal, "all blanks"},
      {" \t\r", ReadOutcome::end_of_file, kUntouchedReal, "tabs and CRs"},
      {"/", ReadOutcome::no_value, kUntouchedReal, "slash"},
      {",", ReadOutcome::no_value, kUntouchedReal, "comma"},
      {";1.5", ReadOutcome::no_value, kUntouchedReal, "semicolon"},
      {"3*", ReadOutcome::no_value, kUntouchedReal, "repeat with nothing after"},
      {"3* 1.5", ReadOutcome::no_value, kUntouchedReal, "repeat then blank"},
      {"0*", ReadOutcome::zero_repeat, kUntouchedReal, "zero count"},
      {"0*1.5", ReadOutcome::zero_repeat, kUntouchedReal, "zero count and value"},
      {"200000001*1.5", ReadOutcome::repeat_overflow, kUntouchedReal, "count too large"},
      {"3*.", ReadOutcome::float_read_error, kUntouchedReal, "repeat then point"},
      {"3*x", ReadOutcome::bad_real, kUntouchedReal, "repeat then bad value"},
  };
  check_real_cases(cases);
}

// ---- texts ----

struct TextCase {
  // Holds the quotes and any repeat factor as typed; the reader has to strip both.
  std::string_view field;
  ReadOutcome outcome;
  // Written out with its padding, so the case also checks the blanks that fill the rest of the
  // target.
  std::string_view text;  // 8 bytes; kUntouchedText unless the outcome is `value`
  const char* name;
};

// Without quotes a word ends at the first blank, tab or separator; inside quotes these are
// ordinary characters. A doubled mark stands for one mark: "'it''s'" gives it's. That is why
// "'South''" has no closing mark and reads as South'. After a closing mark only the end, a blank
// or a separator may follow. Text beyond eight characters is cut without a failure.
TEST(ReadText, ReadsWordsIntoEightCharacters) {
  const TextCase cases[] = {
      {"North", ReadOutcome::value, "North   ", "padded"},
      {"South                           ", ReadOutcome::value, "South   ", "blank-padded field"},
      {"  South", ReadOutcome::value, "South   ", "leading blanks"},
      {"North America", ReadOutcome::value, "North   ", "blank ends the word"},
      {"Northwestern", ReadOutcome::value, "Northwes", "cut to eight"},
      {"North\tx", ReadOutcome::value, "North   ", "tab ends the word"},
      {"a/b", ReadOutcome::value, "a       ", "slash ends the word"},
      {"a'b", ReadOutcome::value, "a'b     ", "inner mark is ordinary"},
      {"+3*7", ReadOutcome::value, "+3*7    ", "signed count is a word"},
      {"3*North", ReadOutcome::value, "North   ", "repeat factor"},
      {"\0\xff"sv, ReadOutcome::value, "\0\xff      "sv, "odd bytes kept as they are"},
      {"'South'", ReadOutcome::value, "South   ", "apostrophes"},
      {"\"South\"", ReadOutcome::value, "South   ", "quotation marks"},
      {"'it''s'", ReadOutcome::value, "it's    ", "doubled apostrophe"},
      {"\"a\"\"b\"", ReadOutcome::value, "a\"b     ", "doubled quotation mark"},
      {"'a\"b'", ReadOutcome::value, "a\"b     ", "the other mark is ordinary"},
      {"'a,b/c;d'", ReadOutcome::value, "a,b/c;d ", "separators inside"},
      {"'a b'", ReadOutcome::value, "a b     ", "blank inside"},
      {"'  ab  '", ReadOutcome::value, "  ab    ", "blanks inside kept"},
      {"'Northwestern'", ReadOutcome::value, "Northwes", "quoted and cut"},
      {"'South' x", ReadOutcome::value, "South   ", "blank after the mark"},
      {"'South',x", ReadOutcome::value, "South   ", "comma after the mark"},
      {"'South'/", ReadOutcome::value, "South   ", "slash after the mark"},
      {"'abc", ReadOutcome::value, "abc     ", "unclosed runs to the end"},
      {"'ab cd   ", ReadOutcome::value, "ab cd   ", "unclosed, trailing blanks ignored"},
      {"'ab  ", ReadOutcome::value, "ab      ", "short unclosed, trailing blanks ignored"},
      {"'ab\t ", ReadOutcome::value, "ab\t     ", "unclosed, a trailing tab is kept"},
      {"'South''", ReadOutcome::value, "South'  ", "doubled mark at the end is unclosed"},
      {"'", ReadOutcome::value, "        ", "mark alone is empty"},
      {"''", ReadOutcome::value, "        ", "empty quoted"},
      {"''''", ReadOutcome::value, "'       ", "doubled mark alone"},
      {"3*'a b'", ReadOutcome::value, "a b     ", "repeat factor and quotes"},
      {"'South'x", ReadOutcome::invalid_string, kUntouchedText, "letter after the mark"},
      {"'a''b'c", ReadOutcome::invalid_string, kUntouchedText, "letter after doubled text"},
      {"\"a\"'", ReadOutcome::invalid_string, kUntouchedText, "other mark after the mark"},
      {"", ReadOutcome::end_of_file, kUntouchedText, "empty"},
      {"    ", ReadOutcome::end_of_file, kUntouchedText, "all blanks"},
      {",North", ReadOutcome::no_value, kUntouchedText, "comma"},
      {"3*", ReadOutcome::no_value, kUntouchedText, "repeat with nothing after"},
      {"0*North", ReadOutcome::zero_repeat, kUntouchedText, "zero count"},
      {"200000001*North", ReadOutcome::repeat_overflow, kUntouchedText, "count too large"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + printable(c.field));
    std::array<char, 8> target;
    // Fills all eight bytes of the uninitialised array, so a failed read can be compared with the
    // marker.
    kUntouchedText.copy(target.data(), target.size());
    EXPECT_EQ(read_text(c.field, target), c.outcome);
    // Both sides go through printable so that a mismatch in a NUL or 0xff byte is readable in the
    // output.
    EXPECT_EQ(printable({target.data(), target.size()}), printable(c.text));
  }
}

// The target's size alone sets how much is copied or padded. Even a target of no characters gives
// the outcome value, so a cut is not reported however much is lost.
TEST(ReadText, FillsTargetsOfOtherSizes) {
  struct Case {
    std::string_view field;
    std::string_view text;  // its size is the target's size
  };
  const Case cases[] = {
      {"North", "Nor"}, {"'South'", "South       "}, {"x", ""}, {"'it''s'", "i"}, {"'", "  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.field) + " into " + std::to_string(c.text.size()));
    // Filled with X so that a position the reader failed to pad differs from a blank.
    std::string target(c.text.size(), 'X');
    EXPECT_EQ(read_text(c.field, target), ReadOutcome::value);
    EXPECT_EQ(target, c.text);
  }
}

// ---- reals against an exact reference ----
//
// glibc strtof rounds correctly in every case, so it is the reference: each generated text
// is read both as a list item and, in C syntax, by strtof, and the floats must be identical
// bit for bit.

bool is_sanitized_build() {
  // Only the presence of the variable counts, not what it is set to.
  return std::getenv("GRIDEXPOSURE_SANITIZED") != nullptr;
}

// Sanitized builds run much slower, so they read a tenth of the texts: 300000 becomes 30000.
int scaled_count(int count) {
  return is_sanitized_build() ? count / 10 : count;
}

// A decimal in two spellings: as a list item (any exponent letter or form) and for strtof.
struct DecimalPair {
  // May use any of the six exponent letters or a bare sign, which strtof would not read as an
  // exponent.
  std::string list_text;
  // Uses 'e' with an explicit sign, or no exponent at all, a form that strtof accepts in full.
  std::string c_text;
};

// Produces pairs of spellings of the same decimal. Both strings of a pair are built side by side
// from the same sign, mantissa and exponent, so any difference between the two results comes from
// the readers. The engine's sequence is fixed by the standard for a given seed, so a failing text
// turns up again on the next run.
class DecimalGenerator {
 public:
  explicit DecimalGenerator(uint64_t seed) : random_(seed) {}

  // A plain remainder instead of a standard distribution, whose results may differ between
  // libraries. The limit must not be zero.
  uint64_t below(uint64_t limit) { return random_() % limit; }
  bool one_in(uint64_t n) { return below(n) == 0; }

  // Writes the exponent in one of the forms a list item allows, and in C form.
  void append_exponent(DecimalPair& pair, int64_t exponent) {
    static constexpr char kLetters[] = "eEdDqQ";
    // The digits are made without a sign because each form below places the sign itself or leaves
    // it out.
    const std::string digits = std::to_string(std::llabs(exponent));
    const char sign = exponent < 0 ? '-' : '+';
    pair.c_text += 'e' + std::string(1, sign) + digits;
    // Case 0 and case 1 each take a quarter of the draws and the default takes half. For an
    // exponent of 5 the list forms are "+5", "e5" and "e+5", with any of the six letters; for -5
    // they are "-5" and "e-5".
    switch (below(4)) {
      case 0:  // sign directly after the mantissa
        // The sign is written even when positive: without it the exponent's digits would run on
        // from the mantissa and change the number.
        pair.list_text += sign + digits;
        break;
      case 1:  // letter, no sign when positive
        // The array also holds a terminating NUL at index 6, which a limit of 6 keeps out of
        // reach.
        pair.list_text += kLetters[below(6)];
        if (exponent < 0) pair.list_text += '-';
        pair.list_text += digits;
        break;
      default:
        pair.list_text += kLetters[below(6)] + std::string(1, sign) + digits;
    }
  }

  // Random digits with the point anywhere (or nowhere) and an exponent that mostly puts the
  // value near the float range, sometimes far outside it.
  DecimalPair random_decimal() {
    DecimalPair pair;
    append_sign(pair);
    // Three quarters of the mantissas have 1 to 10 digits, the rest 1 to 32, enough to exceed what
    // a 64-bit integer can hold.
    const int digit_count = static_cast<int>(one_in(4) ? 1 + below(32) : 1 + below(10));
    // Ranges from -1 to digit_count. With three digits, -1 gives "123", 0 gives ".123", 1 gives
    // "1.23" and 3 gives "123.".
    const int point_position = static_cast<int>(below(digit_count + 2)) - 1;  // -1: none
    std::string mantissa;
    for (int i = 0; i < digit_count; ++i) {
      if (i == point_position) mantissa += '.';
      // The first digit is drawn from 1 to 9 in seven of eight cases; otherwise it may be zero,
      // which lets leading zeros and zero values occur.
      mantissa += static_cast<char>('0' + (i == 0 && !one_in(8) ? 1 + below(9) : below(10)));
    }
    // The loop stops one position before this, so a point after the last digit has to be added
    // here.
    if (point_position == digit_count) mantissa += '.';
    pair.list_text += mantissa;
    pair.c_text += mantissa;
    // One text in six keeps no exponent, which covers plain integers and fixed-point forms.
    if (one_in(6)) return pair;
    // One exponent in fifty lies between -1000 and 999, mostly overflowing or underflowing. The
    // others lie between -55 and 44, a little beyond both ends of the float range.
    const int64_t exponent = one_in(50) ? static_cast<int64_t>(below(2000)) - 1000
                                        : static_cast<int64_t>(below(100)) - 55;
    append_exponent(pair, exponent);
    return pair;
  }

  // A float of random bits (subnormals included), written with few digits: texts that lie
  // close to floats, the common case of real data.
  DecimalPair near_float() {
    float value;
    // Random bits can form an infinity or a NaN, which would print as a word without an exponent,
    // so these are drawn again.
    do {
      // The sign is added with the text.
      uint32_t bits = static_cast<uint32_t>(random_()) & 0x7fffffffu;
      // Clears the exponent bits and keeps the 23 fraction bits, which leaves a subnormal or,
      // rarely, zero.
      if (one_in(8)) bits &= 0x007fffffu;  // subnormal
      value = std::bit_cast<float>(bits);
    } while (!std::isfinite(value));
    // Gives 1 to 12 significant digits. Nine are enough to identify a float, so some texts name
    // the chosen float exactly and shorter ones only fall near it.
    const int precision = static_cast<int>(below(12));
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", precision, static_cast<double>(value));
    return split_exponent(text);
  }

  // The exact decimal expansion of a midpoint between two adjacent positive floats, exactly
  // (a tie), nudged above by a far digit, or nudged below.
  DecimalPair near_midpoint() {
    const float subnormal_limit = std::numeric_limits<float>::min();
    // One midpoint in eight comes from the subnormal range, where floats are evenly spaced and
    // carry fewer significant bits.
    const double midpoint =
        one_in(8) ? random_midpoint(0.0f, subnormal_limit)
                  : random_midpoint(subnormal_limit, std::numeric_limits<float>::max());
    char text[256];
    // Midpoints are multiples of 2^-150, so their expansions end within 150 decimal places, and
    // 160 places after the first digit show them in full. Any rounding here would turn the tie
    // into a near miss.
    std::snprintf(text, sizeof text, "%.160e", midpoint);
    std::string exact = text;
    const size_t exponent_at = exact.find('e');
    std::string digits = exact.substr(0, exponent_at);
    // The text contains a point, so this removes only zeros after it. "8.000" becomes "8." and
    // keeps its integer digit.
    digits.erase(digits.find_last_not_of('0') + 1);
    switch (below(3)) {
      case 0:
        break;
      case 1:  // the deciding digit sometimes lies past a hundred and sixty digits
        // Up to 119 zeros come before the 1. However far out it lies, the value is now above the
        // tie and must round up.
        digits += std::string(below(120), '0') + "1";
        break;
      default:
        nudge_below(digits);
    }
    // The exponent is taken from the untouched copy, since only the digits were trimmed or nudged.
    return split_exponent(digits + exact.substr(exponent_at));
  }

  // A midpoint rounded to 16 significant digits: an integer below 2^53 times a power of ten
  // that doubles hold exactly, yet so close to the midpoint that the nearest double is the
  // midpoint itself, on either side of it.
  DecimalPair sixteen_digits_near_midpoint() {
    const double midpoint =
        random_midpoint(std::numeric_limits<float>::min(), std::numeric_limits<float>::max());
    char text[64];
    // Fifteen places after the first digit make sixteen significant digits. A reader that went
    // through double and then narrowed to float would see an exact tie and round to even, even
    // when the text lies slightly to the other side.
    std::snprintf(text, sizeof text, "%.15e", midpoint);
    return split_exponent(text);
  }

 private:
  // The midpoint between a random float of [low, high) and the next one above; the two floats
  // and their midpoint are exact in double.
  double random_midpoint(float low, float high) {
    // The bit patterns of non-negative floats rise in the same order as their values, so a random
    // pattern between two of them is a float between them. This needs low below high, both
    // non-negative; equal bounds would make the limit zero.
    const uint32_t low_bits = std::bit_cast<uint32_t>(low);
    const uint32_t high_bits = std::bit_cast<uint32_t>(high);
    const float lower =
        std::bit_cast<float>(static_cast<uint32_t>(low_bits + below(high_bits - low_bits)));
    // Stays finite: lower is below high, and high is at most the largest float, so the next float
    // is at most high.
    const float upper = std::nextafter(lower, kInfinity);
    // Widened before adding, because near the top of the range a float sum would overflow, and the
    // midpoint needs one more bit than a float has.
    return (static_cast<double>(lower) + static_cast<double>(upper)) / 2;
  }

  // Must run before the mantissa is appended. Minus, plus and no sign are equally likely, and both
  // spellings get the same one so that the values agree.
  void append_sign(DecimalPair& pair) {
    switch (below(3)) {
      case 0:
        pair.list_text += '-';
        pair.c_text += '-';
        break;
      case 1:
        pair.list_text += '+';
        pair.c_text += '+';
        break;
      default:
        break;
    }
  }

  // Lowers the last digit by one and appends nines: just below the exact text.
  static void nudge_below(std::string& digits) {
    // Works like a borrow in subtraction: trailing zeros turn into nines, the point is stepped
    // over, and the first nonzero digit drops by one. "1.50" becomes "1.49" and then "1.49999";
    // "8." becomes "7.999". At least one digit must be nonzero or the index would run past the
    // start. Midpoints meet this, as they are above zero.
    size_t last = digits.size() - 1;
    while (digits[last] == '0' || digits[last] == '.') {
      if (digits[last] == '0') digits[last] = '9';
      --last;
    }
    --digits[last];
    digits += "999";
  }

  // "d.ddde-05" from printf: keeps the mantissa, re-spells the exponent.
  DecimalPair split_exponent(std::string_view printed) {
    const size_t exponent_at = printed.find('e');
    DecimalPair pair;
    // The printed number is not negative, so the sign can simply go in front of both spellings.
    append_sign(pair);
    const std::string mantissa(printed.substr(0, exponent_at));
    pair.list_text += mantissa;
    pair.c_text += mantissa;
    // Parsing the exponent drops printf's leading zero and plus sign: "-05" becomes -5 and "+38"
    // becomes 38, which append_exponent then spells in a random form.
    append_exponent(
        pair, std::strtoll(std::string(printed.substr(exponent_at + 1)).c_str(), nullptr, 10));
    return pair;
  }

  // Each draw moves this state on, so adding or reordering a draw changes every later text of a
  // test, even with the same seed.
  std::mt19937_64 random_;
};

// Reads each text both ways; reports the first few differences and counts them all.
template <typename Generate>
void expect_same_as_strtof(int count, Generate generate) {
  int mismatch_count = 0;
  for (int i = 0; i < count; ++i) {
    const DecimalPair pair = generate();
    // On overflow strtof returns a signed infinity and on underflow a subnormal or signed zero,
    // the same results that read_real is expected to give with the outcome value.
    const float expected = std::strtof(pair.c_text.c_str(), nullptr);
    // Reset for each text, so a read that writes nothing cannot pass on the result of the previous
    // one.
    float actual = kUntouchedReal;
    const ReadOutcome outcome = read_real(pair.list_text, actual);
    if (outcome == ReadOutcome::value && is_same_real(actual, expected)) continue;
    // The count rises for each difference but only ten are printed, so a broad failure does not
    // flood the output. Hexfloat shows the exact floats, which decimal output could make look
    // alike.
    if (++mismatch_count <= 10) {
      ADD_FAILURE() << pair.list_text << " (" << pair.c_text << "): outcome "
                    << static_cast<int>(outcome) << ", got " << std::hexfloat << actual << ", want "
                    << expected;
    }
  }
  // Fails the test once more with the total, which tells a few odd cases from a general failure.
  EXPECT_EQ(mismatch_count, 0) << "of " << count;
}

// Covers the breadth of the syntax: point positions, signs, exponent forms, and exponents far
// outside the range. The lambda holds the generator by reference, so each call continues its
// sequence.
TEST(ReadRealAgainstStrtof, AgreesOnRandomDecimals) {
  DecimalGenerator generator(20140301);
  expect_same_as_strtof(scaled_count(1'000'000), [&] { return generator.random_decimal(); });
}

// One text in eight starts from a number with cleared exponent bits, where precision is lost
// gradually and rounding must happen at a fixed binary place instead of after 24 bits.
TEST(ReadRealAgainstStrtof, AgreesNearFloatsAndSubnormals) {
  DecimalGenerator generator(20150501);
  expect_same_as_strtof(scaled_count(600'000), [&] { return generator.near_float(); });
}

// Random decimals rarely come close to a tie, so these are built on one, just above it or just
// below it, where a single dropped digit changes the result.
TEST(ReadRealAgainstStrtof, AgreesOnAndAroundHalfwayCases) {
  DecimalGenerator generator(20161231);
  expect_same_as_strtof(scaled_count(300'000), [&] { return generator.near_midpoint(); });
}

// These texts are short, unlike the long expansions above, so they also reach a reader's shortcut
// for numbers of few digits, if it has one.
TEST(ReadRealAgainstStrtof, AgreesOnSixteenDigitsNearHalfwayCases) {
  DecimalGenerator generator(20140102);
  expect_same_as_strtof(scaled_count(300'000),
                        [&] { return generator.sixteen_digits_near_midpoint(); });
}

}  // namespace
}  // namespace gridexposure::text
