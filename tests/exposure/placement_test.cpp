/*
 * Checks the steps that turn a record into a grid cell and a span of months: position to cell,
 * metres to cell number, the cells each domain accepts, and the part of a period that falls in
 * 2014-01 to 2016-12. Each test runs its own table of cases and shares no state with the others.
 * Inputs that have no answer, such as a NaN, must give an empty optional or a count of 0.
 */
#include "exposure/placement.h"

#include <gtest/gtest.h>

#include <limits>

#include "exposure/month_window.h"

namespace gridexposure::exposure {
namespace {

using grid::Domain;

TEST(Placement, PlacesTheWorkedPointsOnTheirGrids) {
  struct Case {
    const char* name;
    float lat_deg, lon_deg;
    std::optional<Cell> cell;
  };
  const Case cases[] = {
      {"Los Angeles basin, South", 34.0f, -118.0f, Cell{65, 38, Domain::South}},
      {"north of the origin, North", 38.5f, -121.5f, Cell{36, 94, Domain::North}},
      {"projection origin", 37.0f, -120.5f, Cell{57, 53, Domain::North}},
      {"strip between the grids", 35.0f, -119.0f, std::nullopt},
      {"east of both grids", 37.0f, -110.0f, std::nullopt},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), -120.0f, std::nullopt},
      {"far away", -80.0f, 100.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Cell> cell = place_by_location(c.lat_deg, c.lon_deg);
    // Ends the test before an empty optional could be dereferenced. Once both sides agree on
    // having a value, testing cell alone covers the expected one too.
    ASSERT_EQ(cell.has_value(), c.cell.has_value());
    if (!cell) continue;
    EXPECT_EQ(cell->x, c.cell->x);
    EXPECT_EQ(cell->y, c.cell->y);
    EXPECT_EQ(cell->domain, c.cell->domain);
  }
}

// The number is (c_m / 1000 - origin_km) / 4 + 1, cut toward zero: 0 m from -225 km is 56.25 + 1 =
// 57.25, so 57. Cutting rather than flooring gives 0 on both sides of -229000 m. At 1e13 m the
// result would be about 2.5e9, too large for int32_t, so there is no number.
TEST(CellNumber, TruncatesTowardZeroFromTheGridOrigin) {
  struct Case {
    double c_m;
    float origin_km;
    std::optional<int32_t> number;
  };
  const Case cases[] = {
      {0.0, -225.0f, 57},
      {-225000.0, -225.0f, 1},
      {-225000.1, -225.0f, 0},
      {-229000.0, -225.0f, 0},
      {-229000.1, -225.0f, 0} /* -0.00002 truncates to 0 */,
      {-233000.1, -225.0f, -1},
      {-201000.0, -225.0f, 7},
      {183000.0, -225.0f, 103},
      {std::numeric_limits<double>::quiet_NaN(), -33.0f, std::nullopt},
      {std::numeric_limits<double>::infinity(), -33.0f, std::nullopt},
      {1e13, -33.0f, std::nullopt},
      {-1e13, -33.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c_m);
    EXPECT_EQ(cell_number(c.c_m, c.origin_km), c.number);
  }
}

// The cases sit on either side of the limits: North begins at column 7 and ends at row 108, South
// begins at column 1 and ends at row 60, and both still accept column 102.
TEST(AcceptedCells, DifferPerDomain) {
  struct Case {
    int32_t x, y;
    Domain domain;
    bool is_accepted;
  };
  const Case cases[] = {
      {6, 50, Domain::North, false},   {7, 50, Domain::North, true},
      {102, 108, Domain::North, true}, {103, 50, Domain::North, false},
      {50, 0, Domain::North, false},   {1, 60, Domain::South, true},
      {1, 61, Domain::South, false},   {0, 1, Domain::South, false},
      {102, 1, Domain::South, true},   {50, 109, Domain::North, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(is_accepted_cell(c.x, c.y, c.domain), c.is_accepted);
  }
}

// Both end months count, so 2015-03 to 2015-05 is 3 months. An inverted period, 2016-12 to
// 2014-01, must give 0 and not 24169 - 24204 + 1 = -34.
TEST(MonthWindow, RunsFromTheLaterStartToTheEarlierEnd) {
  struct Case {
    int32_t year_in, month_in, year_out, month_out;
    int32_t first, count;
  };
  const Case cases[] = {
      {2015, 3, 2015, 5, month_index(2015, 3), 3},    {2000, 7, 2014, 2, month_index(2014, 1), 2},
      {1990, 1, 2016, 12, month_index(2014, 1), 36},  {2014, 6, 2014, 6, month_index(2014, 6), 1},
      {2016, 11, 2016, 12, month_index(2016, 11), 2}, {1990, 1, 2013, 12, month_index(2014, 1), 0},
      {2016, 12, 2014, 1, month_index(2016, 12), 0},  {2013, 6, 2014, 2, month_index(2014, 1), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.year_in << "-" << c.month_in << " to " << c.year_out << "-" << c.month_out);
    MonthWindow window = month_window(c.year_in, c.month_in, c.year_out, c.month_out);
    EXPECT_EQ(window.month_count(), c.count);
    // With no month in the window, its first index carries no meaning and is left unchecked.
    if (c.count > 0) {
      EXPECT_EQ(window.first_month_index, c.first);
    }
  }
  // The index is year * 12 + month, so 2014 * 12 + 1 = 24169, and the two ends lie 35 apart for 36
  // months.
  EXPECT_EQ(month_index(2014, 1), 24169);
  EXPECT_EQ(month_index(2016, 12), 24204);
}

}  // namespace
}  // namespace gridexposure::exposure
