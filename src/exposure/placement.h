// Placing a period record on a cell of one of the two grids.
//
// Both grids are 4 km cells on the same Lambert conformal conic projection (standard parallels
// 30 and 60, reference latitude 37, reference longitude -120.5). A point projected to (x_m, y_m)
// lies in cell number (c / 1000 - origin_km) / 4 + 1 of each axis, computed in double precision
// and truncated toward zero; a value that is not a number or leaves the 32-bit range lies in no
// cell. South is tried first (columns 1 to 102, rows 1 to 60, origin -33 km, -475 km), then
// North (columns 7 to 102, rows 1 to 108, origin -225 km, -211 km).
#pragma once

#include <cstdint>
#include <optional>

#include "exposure/axis_cells.h"
#include "exposure/pass_over.h"
#include "grid/grid_model.h"
#include "projection/lambert_table.h"
#include "projection/projection.h"

namespace gridexposure::exposure {

struct Cell {
  int32_t x;
  int32_t y;
  grid::Domain domain;
};

// The cell number of projected coordinate `c_m` in a grid whose origin is `origin_km`.
inline std::optional<int32_t> cell_number(double c_m, float origin_km) {
  // Every double that truncates to a 32-bit integer lies strictly inside these bounds.
  constexpr double below_int32 = -2147483649.0;
  constexpr double above_int32 = 2147483648.0;
  const double number =
      (c_m / grid::metres_per_km - static_cast<double>(origin_km)) / grid::cell_size_km + 1.0;
  if (!(number > below_int32 && number < above_int32)) return std::nullopt;
  return static_cast<int32_t>(number);
}

// Where a latitude and longitude fall: the projected position and the accepted cell, or why
// there is none (coverage is not consulted).
struct LocationPlacement {
  double x_km = 0;
  double y_km = 0;
  std::optional<Cell> cell;
  PassOver reason = PassOver::none;
};
// Inline, as the quick read of every record places its position here.
inline LocationPlacement place_location(float lat_deg, float lon_deg);

// Where a latitude and longitude fall, as place_location says, without the projected position.
// Inline, as the quick read of every record asks for it. Within the box of the grids' table
// (latitudes 28 to 44, longitudes -130 to -108) the point is projected by the table, and its
// cell numbers in both grids are taken from the stretch between two cell edges that holds every
// position within the table's error bound of it (axis_cells.h): the exact position lies there
// too. Any other point, and a point within the bound of a cell edge, is placed by
// place_location.
struct CellPlacement {
  std::optional<Cell> cell;
  PassOver reason = PassOver::none;
};
inline CellPlacement place_cell(float lat_deg, float lon_deg);

// The cell a period record at this latitude and longitude is placed on, or nothing when it lies
// outside both grids' accepted cells.
std::optional<Cell> place_by_location(float lat_deg, float lon_deg);

// Whether a cell named by a period record lies in its domain's accepted cells.
inline bool is_accepted_cell(int32_t x, int32_t y, grid::Domain domain) {
  return grid::accepted_cells(domain).contains(x, y);
}

// Why a cell named by a period record is not accepted (`none` when it is).
PassOver named_cell_pass_over(int32_t x, int32_t y, grid::Domain domain);

// Why a position on no accepted cell is passed over, from its cell numbers in both grids.
PassOver location_pass_over(std::optional<int32_t> xs, std::optional<int32_t> ys,
                            std::optional<int32_t> xn, std::optional<int32_t> yn);

namespace placement_detail {

// The grids' cone, computed once: the same bits as computing it in every call.
inline const projection::LambertCone& grids_cone() {
  static const projection::LambertCone cone = projection::lambert_cone(grid::grid_projection);
  return cone;
}

// The grids' projection tabled over both grids and well beyond them (the strip between them and
// the land about them, where records that are passed over lie), and both grids' cell numbers
// along x and along y, over the stretches between their common edges from beyond the projection
// of the table's whole box. Made together once, so that placing a record asks for them once.
struct QuickPlacement {
  projection::LambertTable table{grids_cone(), {28, 44, -130, -108}};
  AxisCells x_cells{grid::grid_origin(grid::Domain::South).x_km,
                    grid::grid_origin(grid::Domain::North).x_km, -1265.0, 1375.0};
  AxisCells y_cells{grid::grid_origin(grid::Domain::South).y_km,
                    grid::grid_origin(grid::Domain::North).y_km, -1035.0, 1125.0};
};
inline const QuickPlacement& quick_placement() {
  static const QuickPlacement placement;
  return placement;
}
inline const projection::LambertTable& grids_table() {
  return quick_placement().table;
}
inline const AxisCells& grids_x_cells() {
  return quick_placement().x_cells;
}
inline const AxisCells& grids_y_cells() {
  return quick_placement().y_cells;
}

}  // namespace placement_detail

inline LocationPlacement place_location(float lat_deg, float lon_deg) {
  namespace s = grid;
  double x_m = 0;
  double y_m = 0;
  projection::ll2lam(placement_detail::grids_cone(), lat_deg, lon_deg, x_m, y_m);
  const s::GridOrigin south = s::grid_origin(s::Domain::South);
  const s::GridOrigin north = s::grid_origin(s::Domain::North);
  LocationPlacement placement{x_m / s::metres_per_km, y_m / s::metres_per_km, {}, PassOver::none};
  std::optional<int32_t> xs = cell_number(x_m, south.x_km);
  std::optional<int32_t> ys = cell_number(y_m, south.y_km);
  if (xs && ys && is_accepted_cell(*xs, *ys, s::Domain::South)) {
    // North's cell numbers are not needed; for a position this near, working them out would
    // raise no floating-point flag but inexact.
    placement.cell = Cell{*xs, *ys, s::Domain::South};
    return placement;
  }
  std::optional<int32_t> xn = cell_number(x_m, north.x_km);
  std::optional<int32_t> yn = cell_number(y_m, north.y_km);
  if (xn && yn && is_accepted_cell(*xn, *yn, s::Domain::North)) {
    placement.cell = Cell{*xn, *yn, s::Domain::North};
  } else {
    placement.reason = location_pass_over(xs, ys, xn, yn);
  }
  return placement;
}

namespace placement_detail {

// The ways out of place_cell other than an accepted cell found quickly, out of line: the quick
// way then saves no registers for them.
[[gnu::noinline]] inline CellPlacement placed_exactly(float lat_deg, float lon_deg) {
  const LocationPlacement exact = place_location(lat_deg, lon_deg);
  return {exact.cell, exact.reason};
}
[[gnu::noinline]] inline CellPlacement passed_over(const AxisCells::Stretch& xs,
                                                   const AxisCells::Stretch& ys) {
  return {std::nullopt, location_pass_over(xs.south, ys.south, xs.north, ys.north)};
}

}  // namespace placement_detail

inline CellPlacement place_cell(float lat_deg, float lon_deg) {
  namespace s = grid;
  // The ends are x and y -+ the bound, rounded: that moves them by less than a nanometre, far
  // less than the bound lies above the table's proven error.
  constexpr double bound_m = projection::LambertTable::error_bound_m;
  const placement_detail::QuickPlacement& quick = placement_detail::quick_placement();
  double x_m = 0;
  double y_m = 0;
  if (quick.table.project(lat_deg, lon_deg, x_m, y_m)) {
    const AxisCells::Stretch* xs = quick.x_cells.stretch_of(x_m - bound_m, x_m + bound_m);
    const AxisCells::Stretch* ys = quick.y_cells.stretch_of(y_m - bound_m, y_m + bound_m);
    if (xs && ys) {
      if (is_accepted_cell(xs->south, ys->south, s::Domain::South)) {
        return {Cell{xs->south, ys->south, s::Domain::South}, PassOver::none};
      }
      if (is_accepted_cell(xs->north, ys->north, s::Domain::North)) {
        return {Cell{xs->north, ys->north, s::Domain::North}, PassOver::none};
      }
      return placement_detail::passed_over(*xs, *ys);
    }
  }
  return placement_detail::placed_exactly(lat_deg, lon_deg);
}

}  // namespace gridexposure::exposure
