/*
 * Turns cell numbers into the reason a position or a named cell is passed over, while
 * place_by_location keeps just the cell from place_location.
 */
#include "exposure/placement.h"

#include "grid/grid_model.h"

namespace gridexposure::exposure {
namespace {

namespace s = grid;

constexpr s::CellRange store_cells = {1, s::cell_columns, 1, s::cell_rows};

bool is_store_cell(std::optional<int32_t> x, std::optional<int32_t> y) {
  return x && y && store_cells.contains(*x, *y);
}

}  // namespace

PassOver location_pass_over(std::optional<int32_t> xs, std::optional<int32_t> ys,
                            std::optional<int32_t> xn, std::optional<int32_t> yn) {
  // Callers come here after both accepted-cell tests fail, so a stored North cell can only lie in
  // its unaccepted columns.
  if (is_store_cell(xn, yn)) return PassOver::north_columns_1_to_6;
  if (is_store_cell(xs, ys)) {
    // South's row 63 at y = -227 km gives yn = -3, below North's first row, hence between_grids.
    return yn && *yn < 1 ? PassOver::between_grids : PassOver::south_rows_61_to_108;
  }
  return PassOver::outside_grids;
}

PassOver named_cell_pass_over(int32_t x, int32_t y, s::Domain domain) {
  if (is_accepted_cell(x, y, domain)) return PassOver::none;
  const bool is_north = domain == s::Domain::North;
  if (!store_cells.contains(x, y)) {
    return is_north ? PassOver::outside_north_cells : PassOver::outside_south_cells;
  }
  return is_north ? PassOver::north_columns_1_to_6 : PassOver::south_rows_61_to_108;
}

std::optional<Cell> place_by_location(float lat_deg, float lon_deg) {
  return place_location(lat_deg, lon_deg).cell;
}

}  // namespace gridexposure::exposure
