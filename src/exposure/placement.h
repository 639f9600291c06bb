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
#include <string_view>

#include "grid/grid_model.h"

namespace gridexposure::exposure {

struct Cell {
  int32_t x;
  int32_t y;
  grid::Domain domain;
};

// The cell number of projected coordinate `c_m` in a grid whose origin is `origin_km`.
std::optional<int32_t> cell_number(double c_m, float origin_km);

// Why a record is passed over without output.
enum class PassOver : uint8_t {
  none,
  outside_grids,         // beyond both grids, or a position that is not a number
  between_grids,         // the strip of projected y from -235 to -211 km
  north_columns_1_to_6,  // inside the North grid, in columns never accepted
  south_rows_61_to_108,  // inside the South grid, in rows never accepted
  outside_north_cells,   // a named North cell beyond the grid's 102 x 108 cells
  outside_south_cells,   // a named South cell beyond the grid's 102 x 108 cells
  no_data_cell,          // no monthly file of the domain has a row for the cell
};

// A short text saying which rule passed a record over, for a person.
std::string_view pass_over_text(PassOver reason);

// Where a latitude and longitude fall: the projected position and the accepted cell, or why
// there is none (coverage is not consulted).
struct LocationPlacement {
  double x_km = 0;
  double y_km = 0;
  std::optional<Cell> cell;
  PassOver reason = PassOver::none;
};
LocationPlacement place_location(float lat_deg, float lon_deg);

// The cell a period record at this latitude and longitude is placed on, or nothing when it lies
// outside both grids' accepted cells.
std::optional<Cell> place_by_location(float lat_deg, float lon_deg);

// Whether a cell named by a period record lies in its domain's accepted cells.
bool is_accepted_cell(int32_t x, int32_t y, grid::Domain domain);

// Why a cell named by a period record is not accepted (`none` when it is).
PassOver named_cell_pass_over(int32_t x, int32_t y, grid::Domain domain);

}  // namespace gridexposure::exposure
