#include "check/value_texts.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "check/table_output.h"

namespace gridexposure::check {
namespace {

float read_back(const std::string& text) {
  float value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
  return value;
}

// The texts of --long and --averages read back to the very same float, and no shorter text
// does (a text of one digit fewer, rounded either way, reads back to another float).
TEST(RealText, ReadsBackToTheSameFloatAndIsShortest) {
  std::mt19937 bits(2014);
  const bool is_sanitized = std::getenv("GRIDEXPOSURE_SANITIZED") != nullptr;
  const int count = is_sanitized ? 100'000 : 1'000'000;
  for (int i = 0; i < count; ++i) {
    const float value = std::bit_cast<float>(static_cast<uint32_t>(bits()));
    if (!std::isfinite(value)) continue;
    const std::string text = real_text(value);
    ASSERT_EQ(std::bit_cast<uint32_t>(read_back(text)), std::bit_cast<uint32_t>(value)) << text;
    char shorter[64];
    for (int digits = 1; digits < 9; ++digits) {
      const auto end =
          std::to_chars(shorter, shorter + 64, value, std::chars_format::scientific, digits - 1);
      if (static_cast<std::size_t>(end.ptr - shorter) >= text.size()) break;
      EXPECT_NE(std::bit_cast<uint32_t>(read_back({shorter, end.ptr})),
                std::bit_cast<uint32_t>(value))
          << text << " could be " << std::string(shorter, end.ptr);
    }
  }
}

TEST(RealText, MissingAndInfiniteValuesAreWhatRAndPandasRead) {
  EXPECT_EQ(real_text(std::numeric_limits<float>::quiet_NaN()), "NA");
  EXPECT_EQ(real_text(std::numeric_limits<float>::infinity()), "Inf");
  EXPECT_EQ(real_text(-std::numeric_limits<float>::infinity()), "-Inf");
  EXPECT_EQ(real_text(1e-30f), "1e-30");
  EXPECT_EQ(real_text(12.5f), "12.5");
  EXPECT_EQ(real_text(0.0f), "0");
}

// The copied texts of the store's values are the formatted ones, element by element, for the
// values a store holds: 0 (no row), the floor, loaded values, the largest and smallest floats.
TEST(ValueTexts, HoldTheTextOfEveryStoreValue) {
  store::ConcentrationStore store;
  store.create(2);
  std::mt19937 bits(36);
  const std::size_t count = 2 * static_cast<std::size_t>(store::elements_per_value_column);
  const float specials[] = {0.0f,
                            1e-30f,
                            -0.0f,
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(),
                            -1.17549435e-38f,
                            std::numeric_limits<float>::infinity(),
                            123456.789f};
  for (std::size_t i = 0; i < count; ++i) {
    float value = std::bit_cast<float>(static_cast<uint32_t>(bits()));
    if (i % 3 == 0) value = specials[(i / 3) % std::size(specials)];
    store.element(i) = value;
  }
  const ValueTexts texts(store);
  ASSERT_TRUE(texts.has_texts());
  const float* first = store.cell_values(1, 1, grid::Domain::North);
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ(texts.text(first + i), real_text(first[i])) << i;
  }
}

}  // namespace
}  // namespace gridexposure::check
