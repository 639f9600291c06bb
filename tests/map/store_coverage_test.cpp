/*
 * Fills a small store and a coverage mask by hand, adds both to a map input, and checks what the
 * input then reports per grid, cell and month.
 */
#include "map/store_coverage.h"

#include <gtest/gtest.h>

namespace gridexposure::map {
namespace {

constexpr grid::Domain north = grid::Domain::North;
constexpr grid::Domain south = grid::Domain::South;

TEST(StoreCoverage, CoverageComesFromTheMaskAndEachMonthsRowsFromTheStore) {
  store::ConcentrationStore store;
  store.create(2);
  store::CoverageMask mask;
  // South (5, 7) had rows in 2014-01 and 2016-12, North (102, 108) in 2015-03.
  store.element(store.offset(1, 1, 2014, 5, 7, south)) = 1e-30f;
  store.element(store.offset(1, 12, 2016, 5, 7, south)) = 12.5f;
  store.element(store.offset(1, 3, 2015, 102, 108, north)) = 3.0f;
  mask.mark(5, 7, south);
  mask.mark(102, 108, north);

  MapInput input;
  // The only file marked as found; the months with rows in 2015-03 and 2016-12 stay without one.
  input.mark_month_file_found(south, 2014, 1);
  add_store_coverage(input, store, mask);

  EXPECT_TRUE(input.has_data(south, 5, 7));
  EXPECT_TRUE(input.has_data(north, 102, 108));
  EXPECT_FALSE(input.has_data(north, 5, 7));
  // Month 0 holds just 1e-30, so even a tiny value counts as a row.
  EXPECT_TRUE(input.month_row(south, 0, 5, 7));
  EXPECT_TRUE(input.month_row(south, 35, 5, 7));
  EXPECT_TRUE(input.month_row(north, 14, 102, 108));
  EXPECT_FALSE(input.month_row(south, 1, 5, 7));
  EXPECT_FALSE(input.month_row(north, 14, 101, 108));
  // Months count only where the file was found as well.
  EXPECT_EQ(input.months_with_data(south), 1);
  // North has a row in month 14 (2015-03, 12 + 2) but no file found, hence 0.
  EXPECT_EQ(input.months_with_data(north), 0);
}

}  // namespace
}  // namespace gridexposure::map
