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

#include "grid/grid_model.h"

namespace gridexposure::exposure {

struct Cell {
  int32_t x;
  int32_t y;
  grid::Domain domain;
};

// The cell number of projected coordinate `c_m` in a grid whose origin is `origin_km`.
std::optional<int32_t> cell_number(double c_m, float origin_km);

// The cell a period record at this latitude and longitude is placed on, or nothing when it lies
// outside both grids' accepted cells (coverage is not consulted).
std::optional<Cell> place_by_location(float lat_deg, float lon_deg);

// Whether a cell named by a period record lies in its domain's accepted cells.
bool is_accepted_cell(int32_t x, int32_t y, grid::Domain domain);

}  // namespace gridexposure::exposure
