// The counts of leading digits in eight bytes against a byte-by-byte count: every byte value at
// every position of the first non-digit, after digits, with any bytes behind it.
#include "text/padded_digits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace gridexposure::text {
namespace {

int counted_digits(const char* bytes) {
  int count = 0;
  while (count < 8 && is_digit(bytes[count])) ++count;
  return count;
}

TEST(PaddedDigits, CountsLeadingDigitsAsTheBytesSpellThem) {
  std::mt19937 random(8);
  std::uniform_int_distribution<int> any_byte(0, 255);
  std::uniform_int_distribution<int> any_digit('0', '9');
  char bytes[8];
  for (int position = 0; position <= 8; ++position) {
    for (int stop = 0; stop < 256; ++stop) {
      for (int round = 0; round < 8; ++round) {
        for (int i = 0; i < 8; ++i) {
          bytes[i] = static_cast<char>(i < position ? any_digit(random) : any_byte(random));
        }
        if (position < 8) bytes[position] = static_cast<char>(stop);
        const int expected = counted_digits(bytes);
        const uint64_t values = eight_values(bytes);
        ASSERT_EQ(leading_digit_count(values), expected) << position << " " << stop;
        ASSERT_EQ(leading_digit_count_to_seven(values), expected < 8 ? expected : 7);
        ASSERT_EQ(non_digit_bits(values) != 0, expected < 8);
        if (expected > 0) {
          uint32_t number = 0;
          for (int i = 0; i < expected; ++i) number = number * 10 + (bytes[i] - '0');
          ASSERT_EQ(digits_value(values, expected), number);
          ASSERT_EQ(short_digits_value(values, expected), number);
        }
      }
    }
  }
}

}  // namespace
}  // namespace gridexposure::text
