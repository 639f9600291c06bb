#include "exposure/axis_cells.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "exposure/placement.h"

namespace gridexposure::exposure {
namespace {

// Each grid's number changes within this distance of an edge: cell_number's own rounding moves
// the change by about a nanometre at most.
constexpr double edge_reach_m = 1e-5;

// Where a grid's number changes near one edge: from `first_m` up to the window's far end, the
// number is `after`; from the window's near end up to, not including, `before_end_m`, the number
// before. Where it does not change, both hold across the whole window.
struct EdgeChange {
  double first_m = 0;
  double before_end_m = 0;
  std::optional<int32_t> after;
  bool is_sound = false;  // the number changes by at most one across the window
};

// The first double from `low_m` to `high_m` that has the number of `high_m`, by halving: the
// doubles with that number make up the end of the window, as cell_number grows with c.
double first_with_number_of_high(double low_m, double high_m, float origin_km) {
  const std::optional<int32_t> target = cell_number(high_m, origin_km);
  if (cell_number(low_m, origin_km) == target) return low_m;
  // cell_number(low) differs from the target, cell_number(high) is it. The window lies away from
  // zero (no edge is at 0), so high - low is exact and the halfway double lies strictly between
  // the two until they are neighbours.
  for (;;) {
    const double middle_m = low_m + (high_m - low_m) / 2.0;
    if (!(middle_m > low_m && middle_m < high_m)) return high_m;
    if (cell_number(middle_m, origin_km) == target) {
      high_m = middle_m;
    } else {
      low_m = middle_m;
    }
  }
}

EdgeChange change_at(double edge_m, float origin_km) {
  const double low_m = edge_m - edge_reach_m;
  const double high_m = edge_m + edge_reach_m;
  const std::optional<int32_t> before = cell_number(low_m, origin_km);
  EdgeChange change;
  change.after = cell_number(high_m, origin_km);
  change.is_sound = before && change.after && *change.after - *before <= 1;
  change.first_m = first_with_number_of_high(low_m, high_m, origin_km);
  change.before_end_m = before == change.after ? high_m : change.first_m;
  return change;
}

}  // namespace

AxisCells::AxisCells(float south_origin_km, float north_origin_km, double first_edge_km,
                     double last_edge_km)
    : first_edge_m_(first_edge_km * grid::metres_per_km) {
  const auto edge_count =
      static_cast<std::size_t>((last_edge_km - first_edge_km) / grid::cell_size_km) + 1;
  const float origins_km[] = {south_origin_km, north_origin_km};
  std::vector<EdgeChange> changes[2];
  for (int grid = 0; grid < 2; ++grid) {
    for (std::size_t edge = 0; edge < edge_count; ++edge) {
      const double edge_m =
          (first_edge_km + static_cast<double>(edge) * grid::cell_size_km) * grid::metres_per_km;
      changes[grid].push_back(change_at(edge_m, origins_km[grid]));
    }
  }
  for (std::size_t edge = 0; edge + 1 < edge_count; ++edge) {
    Stretch stretch{-std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity(), 0, 0};
    bool is_sound = true;
    for (int grid = 0; grid < 2; ++grid) {
      const EdgeChange& begin = changes[grid][edge];
      const EdgeChange& end = changes[grid][edge + 1];
      // The number after this edge holds up to the window of the next one.
      const double next_edge_low_m =
          (first_edge_km + static_cast<double>(edge + 1) * grid::cell_size_km) *
              grid::metres_per_km -
          edge_reach_m;
      is_sound = is_sound && begin.is_sound && end.is_sound &&
                 cell_number(next_edge_low_m, origins_km[grid]) == begin.after;
      stretch.first_m = std::max(stretch.first_m, begin.first_m);
      stretch.end_m = std::min(stretch.end_m, end.before_end_m);
      (grid == 0 ? stretch.south : stretch.north) = begin.after.value_or(0);
    }
    // A stretch that is not sound holds no coordinate: it is never sure.
    if (!is_sound) stretch.end_m = stretch.first_m;
    stretches_.push_back(stretch);
  }
  stretch_count_ = static_cast<double>(stretches_.size());
}

}  // namespace gridexposure::exposure
