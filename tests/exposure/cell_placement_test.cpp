// The quick placement by the grids' table against the exact one: the cell numbers it is sure of
// near every cell edge, and the cell, the reason and the floating-point flags the exception note
// reads, for points near every edge of both grids and for random points.
#include <gtest/gtest.h>

#include <cfenv>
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

// The run's two axes: South's and North's origins on each, and the edges they are built over.
struct Axis {
  const char* name;
  const AxisCells& cells;
  float south_origin_km, north_origin_km;
  double first_edge_km, last_edge_km;
};

// Whether `c_m` has the stretch's numbers in both grids.
bool has_numbers_of(const AxisCells::Stretch& stretch, const Axis& axis, double c_m) {
  return cell_number(c_m, axis.south_origin_km) == stretch.south &&
         cell_number(c_m, axis.north_origin_km) == stretch.north;
}

TEST(AxisCells, GiveTheCellNumbersOfEveryCoordinateBetweenTheEndsOrNothing) {
  constexpr double bound_m = LambertTable::error_bound_m;
  const Axis axes[] = {
      {"x", placement_detail::grids_x_cells(), -33.0f, -225.0f, -1265.0, 1375.0},
      {"y", placement_detail::grids_y_cells(), -475.0f, -211.0f, -1035.0, 1125.0},
  };
  const int steps = is_exhaustive() ? 400 : is_sanitized_build() ? 8 : 40;
  for (const Axis& axis : axes) {
    SCOPED_TRACE(axis.name);
    for (double edge_km = axis.first_edge_km; edge_km <= axis.last_edge_km;
         edge_km += grid::cell_size_km) {
      const double edge_m = edge_km * grid::metres_per_km;
      for (int step = -steps; step <= steps; ++step) {
        const double c_m = edge_m + step * (2.5 * bound_m / steps);
        const AxisCells::Stretch* stretch = axis.cells.stretch_of(c_m - bound_m, c_m + bound_m);
        const double distance_m = std::fabs(c_m - edge_m);
        const bool is_inside = edge_km > axis.first_edge_km && edge_km < axis.last_edge_km;
        // Sure only away from the edge, and sure wherever the bound does not reach it (beyond
        // the first and the last edge there is no stretch).
        if (distance_m < 0.9 * bound_m) {
          ASSERT_EQ(stretch, nullptr) << c_m << " m";
        } else if (distance_m > 1.1 * bound_m && is_inside) {
          ASSERT_NE(stretch, nullptr) << c_m << " m";
        }
        if (stretch == nullptr) continue;
        // Every coordinate between the ends, the ends and the doubles next to them included.
        for (const double within : {-1.0, -0.999, -0.5, 0.0, 0.5, 0.999, 1.0}) {
          ASSERT_TRUE(has_numbers_of(*stretch, axis, c_m + within * bound_m)) << c_m << " m";
        }
      }
    }
    // Random coordinates across the stretches, and the first and last double of each stretch.
    std::mt19937_64 random(24);
    std::uniform_real_distribution<double> anywhere_m(axis.first_edge_km * 1000.0,
                                                      axis.last_edge_km * 1000.0);
    for (int i = 0; i < 1000000 / steps; ++i) {
      const double c_m = anywhere_m(random);
      if (const AxisCells::Stretch* stretch = axis.cells.stretch_of(c_m, c_m)) {
        ASSERT_TRUE(has_numbers_of(*stretch, axis, c_m)) << c_m << " m";
      }
    }
    for (const AxisCells::Stretch& stretch : axis.cells.stretches()) {
      const double last_m = std::nextafter(stretch.end_m, -1e300);
      ASSERT_TRUE(has_numbers_of(stretch, axis, stretch.first_m)) << stretch.first_m;
      ASSERT_TRUE(has_numbers_of(stretch, axis, last_m)) << last_m;
    }
  }
  const AxisCells& x = placement_detail::grids_x_cells();
  EXPECT_EQ(x.stretch_of(std::numeric_limits<double>::quiet_NaN(), 0.0), nullptr);
  EXPECT_EQ(x.stretch_of(-1e13, -1e13), nullptr);
  EXPECT_EQ(x.stretch_of(1e13, 1e13), nullptr);
}

// The tables are built once, by whichever thread asks first: building them raises no flag the
// exception note reads.
TEST(PlaceCell, BuildingItsTablesRaisesNoFlagTheExceptionNoteReads) {
  runtime::clear_floating_point_flags();
  const LambertTable table(placement_detail::grids_cone(), {28, 44, -130, -108});
  const AxisCells x(-33.0f, -225.0f, -1265.0, 1375.0);
  const AxisCells y(-475.0f, -211.0f, -1035.0, 1125.0);
  const runtime::FloatingPointFlags flags = runtime::current_floating_point_flags();
  runtime::clear_floating_point_flags();
  EXPECT_EQ(flags.raised & ~FE_INEXACT, 0);
  EXPECT_FALSE(flags.is_denormal);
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
  // Inexact is raised by nearly every read and projection and is no part of the note.
  const int noted = FE_ALL_EXCEPT & ~FE_INEXACT;
  if (is_same_cell(quick.cell, exact.cell) && quick.reason == exact.reason &&
      (quick_flags.raised & noted) == (exact_flags.raised & noted) &&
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
    EXPECT_GT((kinds[{reason, 0}]), 0) << "rule " << static_cast<int>(reason);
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
