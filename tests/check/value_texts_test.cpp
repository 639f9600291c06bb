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

// The ready rows of the cell months are the formatted ones, for every month of every cell a
// record may be placed on and the values a store holds: 0 (no row), the floor, loaded values,
// the largest and smallest floats, with every value column and with fewer than the store holds.
TEST(ValueTexts, HoldTheLongRowOfEveryMonthOfEveryAcceptedCell) {
  constexpr int32_t nv = 3;
  store::ConcentrationStore store;
  store.create(nv);
  std::mt19937 bits(36);
  const std::size_t count = nv * static_cast<std::size_t>(store::elements_per_value_column);
  const float specials[] = {0.0f,
                            1e-30f,
                            -0.0f,
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(),
                            -1.17549435e-38f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            123456.789f};
  for (std::size_t i = 0; i < count; ++i) {
    float value = std::bit_cast<float>(static_cast<uint32_t>(bits()));
    if (i % 3 == 0) value = specials[(i / 3) % std::size(specials)];
    store.element(i) = value;
  }
  for (const std::size_t columns : {std::size_t{3}, std::size_t{1}, std::size_t{0}}) {
    SCOPED_TRACE(columns);
    const ValueTexts texts(store, columns);
    ASSERT_TRUE(texts.has_texts());
    ASSERT_EQ(texts.slot_bytes() % ValueTexts::piece_bytes, 0u);
    // Every month of every cell a record may be placed on.
    std::size_t rows = 0;
    for (const grid::Domain domain : grid::domains) {
      const grid::CellRange cells = grid::accepted_cells(domain);
      for (int32_t y = cells.y_first; y <= cells.y_last; ++y) {
        for (int32_t x = cells.x_first; x <= cells.x_last; ++x) {
          ASSERT_TRUE(ValueTexts::has_rows_of(x, y, domain));
          for (int32_t month = 0; month < store::store_months; ++month) {
            const float* values =
                store.cell_values(x, y, domain) + static_cast<std::size_t>(month) * nv;
            std::string expected = std::to_string(2014 + month / 12) + "," +
                                   std::to_string(month % 12 + 1) + "," +
                                   (values[0] != 0.0f ? "1" : "0");
            for (std::size_t v = 0; v < columns; ++v) {
              expected += ',';
              expected += real_text(values[v]);
            }
            expected += "\n";
            ASSERT_EQ(texts.row(values), expected) << x << "," << y;
            ASSERT_LT(expected.size(), texts.slot_bytes());
            ++rows;
          }
        }
      }
    }
    EXPECT_EQ(rows, std::size_t{16488} * store::store_months);
    EXPECT_FALSE(ValueTexts::has_rows_of(6, 1, grid::Domain::North));
    EXPECT_FALSE(ValueTexts::has_rows_of(1, 61, grid::Domain::South));
  }
}

// Rows too many value columns wide for the table's room are not made: the --long rows are then
// formatted as they are written.
TEST(ValueTexts, LeaveOutATableBeyondTheirRoom) {
  store::ConcentrationStore store;
  store.create(8);
  EXPECT_TRUE(ValueTexts(store, 5).has_texts());
  EXPECT_FALSE(ValueTexts(store, 6).has_texts());
}

}  // namespace
}  // namespace gridexposure::check
