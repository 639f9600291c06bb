#include "exposure/placement.h"

#include "grid/grid_model.h"
#include "projection/projection.h"

namespace gridexposure::exposure {
namespace {

namespace s = grid;

// Every double that truncates to a 32-bit integer lies strictly inside these bounds.
constexpr double below_int32 = -2147483649.0;
constexpr double above_int32 = 2147483648.0;

}  // namespace

std::optional<int32_t> cell_number(double c_m, float origin_km) {
  double number = (c_m / s::metres_per_km - static_cast<double>(origin_km)) / s::cell_size_km + 1.0;
  if (!(number > below_int32 && number < above_int32)) return std::nullopt;
  return static_cast<int32_t>(number);
}

bool is_accepted_cell(int32_t x, int32_t y, Domain domain) {
  const s::CellRange& range =
      domain == Domain::north ? s::north_accepted_cells : s::south_accepted_cells;
  return range.contains(x, y);
}

std::optional<Cell> place_by_location(float lat_deg, float lon_deg) {
  // The grids' cone, computed once: the same bits as computing it in every call.
  static const projection::LambertCone cone =
      projection::lambert_cone(s::first_standard_parallel_deg, s::second_standard_parallel_deg,
                               s::reference_lat_deg, s::reference_lon_deg);
  double x_m = 0;
  double y_m = 0;
  projection::ll2lam(cone, lat_deg, lon_deg, x_m, y_m);
  std::optional<int32_t> xs = cell_number(x_m, s::south_origin_x_km);
  std::optional<int32_t> ys = cell_number(y_m, s::south_origin_y_km);
  std::optional<int32_t> xn = cell_number(x_m, s::north_origin_x_km);
  std::optional<int32_t> yn = cell_number(y_m, s::north_origin_y_km);
  if (xs && ys && is_accepted_cell(*xs, *ys, Domain::south)) return Cell{*xs, *ys, Domain::south};
  if (xn && yn && is_accepted_cell(*xn, *yn, Domain::north)) return Cell{*xn, *yn, Domain::north};
  return std::nullopt;
}

}  // namespace gridexposure::exposure
