// The quick placement by the grids' table against the exact one: the cell numbers it is sure of
// near every cell edge, and the cell, the reason and the floating-point flags of points near
// every edge of both grids and of random points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include "exposure/placement.h"
#include "runtime/floating_point_flags.h"

namespace gridexposure::exposure {
namespace {

using grid::Domain;
using placement_detail::certain_cell_number;
using projection::LambertTable;

bool is_environment_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

bool is_sanitized_build() {
  return is_environment_set("GRIDEXPOSURE_SANITIZED");
}

// The larger sweep, on request.
bool is_exhaustive() {
  return is_environment_set("GRIDEXPOSURE_EXHAUSTIVE");
}

constexpr float origins_km[] = {-225.0f, -211.0f, -33.0f, -475.0f};

TEST(CertainCellNumber, IsTheCellNumberOfEveryCoordinateWithinTheBoundOrNothing) {
  constexpr double bound_m = LambertTable::error_bound_m;
  const int steps = is_exhaustive() ? 400 : 40;
  for (const float origin_km : origins_km) {
    for (int number = -3; number <= 112; ++number) {
      // The edge where cell `number` begins.
      const double edge_m = (origin_km + (number - 1) * grid::cell_size_km) * grid::metres_per_km;
      for (int step = -steps; step <= steps; ++step) {
        const double c_m = edge_m + step * (2.5 * bound_m / steps);
        const std::optional<int32_t> certain = certain_cell_number(c_m, origin_km);
        const double distance_m = std::fabs(c_m - edge_m);
        SCOPED_TRACE(testing::Message() << "origin " << origin_km << " km, c " << c_m << " m");
        // Sure only away from the edge, and sure wherever the bound does not reach it. Where
        // cell 0 begins is no edge: the numbers from -1 to 1 all truncate to 0.
        if (distance_m < 0.9 * bound_m && number != 0) {
          EXPECT_FALSE(certain);
        }
        if (distance_m > 1.1 * bound_m) {
          EXPECT_TRUE(certain);
        }
        if (!certain) continue;
        // Every coordinate within the bound, the two ends and the doubles next to the edge
        // included, has that number.
        for (const double within : {-0.999, -0.5, -0.25, 0.0, 0.25, 0.5, 0.999}) {
          EXPECT_EQ(cell_number(c_m + within * bound_m, origin_km), certain);
        }
      }
    }
  }
  EXPECT_FALSE(certain_cell_number(std::numeric_limits<double>::quiet_NaN(), -33.0f));
  EXPECT_FALSE(certain_cell_number(1e13, -33.0f));
}

bool is_same_cell(const std::optional<Cell>& a, const std::optional<Cell>& b) {
  if (!a || !b) return !a && !b;
  return a->x == b->x && a->y == b->y && a->domain == b->domain;
}

// What each point of a sweep came to, counted by kind, so that a sweep shows what it reached.
using Kinds = std::map<std::pair<PassOver, int>, int>;

// The quick placement of one point against place_location: the cell, the reason and the flags.
void expect_same_placement(float lat_deg, float lon_deg, Kinds& kinds) {
  runtime::clear_floating_point_flags();
  const LocationPlacement exact = place_location(lat_deg, lon_deg);
  const runtime::FloatingPointFlags exact_flags = runtime::current_floating_point_flags();
  runtime::clear_floating_point_flags();
  const CellPlacement quick = place_cell(lat_deg, lon_deg);
  const runtime::FloatingPointFlags quick_flags = runtime::current_floating_point_flags();
  runtime::clear_floating_point_flags();
  const int domain = exact.cell ? static_cast<int>(exact.cell->domain) : 0;
  ++kinds[{exact.reason, domain}];
  if (is_same_cell(quick.cell, exact.cell) && quick.reason == exact.reason &&
      quick_flags.raised == exact_flags.raised &&
      quick_flags.is_denormal == exact_flags.is_denormal) {
    return;
  }
  ADD_FAILURE() << "latitude " << lat_deg << ", longitude " << lon_deg << ": reason "
                << static_cast<int>(quick.reason) << ", the exact "
                << static_cast<int>(exact.reason) << "; flags " << quick_flags.raised
                << ", the exact " << exact_flags.raised;
}

// The floats `reach` ulps either side of a latitude and a longitude, every pair of them.
void expect_same_around(float lat_deg, float lon_deg, int reach, Kinds& kinds) {
  float lat = lat_deg;
  for (int i = 0; i < reach; ++i) lat = std::nextafter(lat, -90.0f);
  for (int i = -reach; i <= reach; ++i, lat = std::nextafter(lat, 90.0f)) {
    float lon = lon_deg;
    for (int j = 0; j < reach; ++j) lon = std::nextafter(lon, -180.0f);
    for (int j = -reach; j <= reach; ++j, lon = std::nextafter(lon, 180.0f)) {
      expect_same_placement(lat, lon, kinds);
    }
  }
}

void expect_same_near(double x_km, double y_km, int reach, Kinds& kinds) {
  float lat_deg = 0, lon_deg = 0;
  projection::lam2ll(grid::grid_projection, x_km * grid::metres_per_km, y_km * grid::metres_per_km,
                     lat_deg, lon_deg);
  expect_same_around(lat_deg, lon_deg, reach, kinds);
}

// Both grids' edges are the lines every 4 km from x = -225 km and from y = -475 km (the other
// grid's origin lies a whole number of cells away on each axis), from one cell beyond the
// grids' store extents on every side.
TEST(PlaceCell, GivesTheExactCellAndReasonNearEveryEdgeOfBothGrids) {
  const double step_km = is_exhaustive() ? 0.25 : 8.0;
  const int reach = is_exhaustive() ? 4 : is_sanitized_build() ? 1 : 2;
  constexpr double west_km = -229, east_km = 379, south_km = -479, north_km = 225;
  Kinds kinds;
  for (double edge_km = west_km; edge_km <= east_km; edge_km += grid::cell_size_km) {
    for (double y_km = south_km; y_km <= north_km; y_km += step_km) {
      expect_same_near(edge_km, y_km, reach, kinds);
    }
  }
  for (double edge_km = south_km; edge_km <= north_km; edge_km += grid::cell_size_km) {
    for (double x_km = west_km; x_km <= east_km; x_km += step_km) {
      expect_same_near(x_km, edge_km, reach, kinds);
    }
  }
  // Placed on both grids, and passed over for every reason a position can have.
  EXPECT_GT((kinds[{PassOver::none, static_cast<int>(Domain::South)}]), 0);
  EXPECT_GT((kinds[{PassOver::none, static_cast<int>(Domain::North)}]), 0);
  for (const PassOver reason : {PassOver::outside_grids, PassOver::between_grids,
                                PassOver::north_columns_1_to_6, PassOver::south_rows_61_to_108}) {
    EXPECT_GT((kinds[{reason, 0}]), 0) << pass_over_text(reason);
  }
}

TEST(PlaceCell, GivesTheExactCellAndReasonForRandomPointsInAndAroundTheTable) {
  std::mt19937 random(2024);
  // The table's box and a degree around it, then far away.
  std::uniform_real_distribution<float> lat_near(27.0f, 45.0f);
  std::uniform_real_distribution<float> lon_near(-131.0f, -107.0f);
  std::uniform_real_distribution<float> lat_far(-90.0f, 90.0f);
  std::uniform_real_distribution<float> lon_far(-400.0f, 400.0f);
  const int count = is_exhaustive() ? 20000000 : is_sanitized_build() ? 30000 : 300000;
  Kinds kinds;
  for (int i = 0; i < count; ++i) {
    expect_same_placement(lat_near(random), lon_near(random), kinds);
    if (i % 16 == 0) expect_same_placement(lat_far(random), lon_far(random), kinds);
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  for (const auto& [lat_deg, lon_deg] : {std::pair{nan, -120.0f},
                                         {36.0f, nan},
                                         {infinity, -120.0f},
                                         {36.0f, -infinity},
                                         {90.0f, -120.5f},
                                         {37.0f, -120.5f}}) {
    expect_same_placement(lat_deg, lon_deg, kinds);
  }
}

}  // namespace
}  // namespace gridexposure::exposure
