#include "exposure/window_values.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace gridexposure::exposure {
namespace {

// A window's months, nv values each, month after month as the store holds a cell's.
struct WindowCase {
  std::string name;
  std::size_t nv;
  std::vector<float> months;
  int32_t data_months;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name;
}

WindowValues values_of(const WindowCase& c) {
  const int32_t month_count = static_cast<int32_t>(c.months.size() / c.nv);
  const MonthWindow window{first_store_month_index, first_store_month_index + month_count - 1};
  return {window, month_count, c.nv, c.months.data()};
}

class AveragesAndDataMonths : public testing::TestWithParam<WindowCase> {};

// The averages are the run's to the bit (sums whose rounding depends on the order of the
// additions), and the months with data are those whose first value is not 0.
TEST_P(AveragesAndDataMonths, AreTheRunsAveragesAndTheMonthsWithData) {
  const WindowCase& c = GetParam();
  const WindowValues values = values_of(c);
  std::vector<float> run_averages(c.nv), averages(c.nv, -1.0f);
  window_averages(values, run_averages);
  EXPECT_EQ(window_averages_and_data_months(values, averages), c.data_months);
  for (std::size_t v = 0; v < c.nv; ++v) {
    EXPECT_EQ(std::bit_cast<uint32_t>(averages[v]), std::bit_cast<uint32_t>(run_averages[v]))
        << "column " << v << ": " << averages[v] << " against " << run_averages[v];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, AveragesAndDataMonths,
    testing::Values(
        WindowCase{"EveryMonthWithData",
                   3,
                   {1e8f, 0.1f, 3.5f, 1.0f, 0.2f, 1e-30f, -1e8f, 0.3f, 7.25f, 1.0f, 1e7f, 2.0f},
                   4},
        WindowCase{"MonthsWithoutDataAtTheEndsAndInside",
                   2,
                   {0.0f, 0.0f, 2.5f, 1.5f, 0.0f, 0.0f, 1e-30f, 4.0f, 0.0f, 0.0f},
                   2},
        // A month is judged by its first value alone, as has_data judges it.
        WindowCase{"FirstValueZeroWithOthersSet", 3, {0.0f, 5.0f, 6.0f, 1.0f, 0.0f, 0.0f}, 1},
        WindowCase{"OneColumn", 1, {16777216.0f, 1.0f, 1.0f, 0.0f, 3.0f}, 4},
        WindowCase{"EmptyWindow", 2, {}, 0}),
    [](const testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

}  // namespace
}  // namespace gridexposure::exposure
