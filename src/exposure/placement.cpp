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

bool is_accepted_cell(int32_t x, int32_t y, s::Domain domain) {
  return s::accepted_cells(domain).contains(x, y);
}

std::optional<Cell> place_by_location(float lat_deg, float lon_deg) {
  // The grids' cone, computed once: the same bits as computing it in every call.
  static const projection::LambertCone cone = projection::lambert_cone(s::grid_projection);
  double x_m = 0;
  double y_m = 0;
  projection::ll2lam(cone, lat_deg, lon_deg, x_m, y_m);
  for (const s::Domain domain : {s::Domain::South, s::Domain::North}) {
    const s::GridOrigin origin = s::grid_origin(domain);
    std::optional<int32_t> x = cell_number(x_m, origin.x_km);
    std::optional<int32_t> y = cell_number(y_m, origin.y_km);
    if (x && y && is_accepted_cell(*x, *y, domain)) return Cell{*x, *y, domain};
  }
  return std::nullopt;
}

}  // namespace gridexposure::exposure
