#include "exposure/placement.h"

#include "grid/grid_model.h"
#include "projection/projection.h"

namespace gridexposure::exposure {
namespace {

namespace s = grid;

// Every double that truncates to a 32-bit integer lies strictly inside these bounds.
constexpr double below_int32 = -2147483649.0;
constexpr double above_int32 = 2147483648.0;

constexpr s::CellRange store_cells = {1, s::cell_columns, 1, s::cell_rows};

bool is_store_cell(std::optional<int32_t> x, std::optional<int32_t> y) {
  return x && y && store_cells.contains(*x, *y);
}

// Why a position on no accepted cell is passed over, from its cell numbers in both grids.
PassOver location_pass_over(std::optional<int32_t> xs, std::optional<int32_t> ys,
                            std::optional<int32_t> xn, std::optional<int32_t> yn) {
  if (is_store_cell(xn, yn)) return PassOver::north_columns_1_to_6;
  if (is_store_cell(xs, ys)) {
    return yn && *yn < 1 ? PassOver::between_grids : PassOver::south_rows_61_to_108;
  }
  return PassOver::outside_grids;
}

}  // namespace

std::string_view pass_over_text(PassOver reason) {
  switch (reason) {
    case PassOver::none:
      return "";
    case PassOver::outside_grids:
      return "outside both grids";
    case PassOver::between_grids:
      return "in the strip between the grids (projected y from -235 to -211 km)";
    case PassOver::north_columns_1_to_6:
      return "North columns 1 to 6, never accepted";
    case PassOver::south_rows_61_to_108:
      return "South rows 61 to 108, never accepted";
    case PassOver::outside_north_cells:
      return "outside the North grid (columns 1 to 102, rows 1 to 108)";
    case PassOver::outside_south_cells:
      return "outside the South grid (columns 1 to 102, rows 1 to 108)";
    case PassOver::no_data_cell:
      return "no monthly file of the domain has a row for the cell";
  }
  return "";
}

std::optional<int32_t> cell_number(double c_m, float origin_km) {
  double number = (c_m / s::metres_per_km - static_cast<double>(origin_km)) / s::cell_size_km + 1.0;
  if (!(number > below_int32 && number < above_int32)) return std::nullopt;
  return static_cast<int32_t>(number);
}

bool is_accepted_cell(int32_t x, int32_t y, s::Domain domain) {
  return s::accepted_cells(domain).contains(x, y);
}

PassOver named_cell_pass_over(int32_t x, int32_t y, s::Domain domain) {
  if (is_accepted_cell(x, y, domain)) return PassOver::none;
  const bool is_north = domain == s::Domain::North;
  if (!store_cells.contains(x, y)) {
    return is_north ? PassOver::outside_north_cells : PassOver::outside_south_cells;
  }
  return is_north ? PassOver::north_columns_1_to_6 : PassOver::south_rows_61_to_108;
}

LocationPlacement place_location(float lat_deg, float lon_deg) {
  // The grids' cone, computed once: the same bits as computing it in every call.
  static const projection::LambertCone cone = projection::lambert_cone(s::grid_projection);
  double x_m = 0;
  double y_m = 0;
  projection::ll2lam(cone, lat_deg, lon_deg, x_m, y_m);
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

std::optional<Cell> place_by_location(float lat_deg, float lon_deg) {
  return place_location(lat_deg, lon_deg).cell;
}

}  // namespace gridexposure::exposure
