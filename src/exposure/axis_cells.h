// The cell numbers of both grids along one axis of the projection, for a coordinate known only to
// lie between two ends: the numbers cell_number gives every coordinate between them, or nothing
// when an edge of either grid lies between.
//
// The two grids' cell edges lie on one lattice every 4 km (North's origin is a whole number of
// cells from South's on both axes). Between two neighbouring edges each grid's number stays the
// same; where exactly it changes near an edge is found once, from cell_number itself: the first
// double that has the number of the next stretch. cell_number grows with the coordinate (each of
// its steps rounds monotonically and truncation keeps the order), so a coordinate from a
// stretch's first double up to, not including, the first double of the next has the stretch's
// numbers, for both grids at once. Where cell 0 begins is no change (the numbers from -1 to 1
// truncate to 0); the stretches there are found the same way.
//
// Built once, then only read: safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gridexposure::exposure {

class AxisCells {
 public:
  // Both grids' numbers over one stretch: every coordinate from first_m up to end_m has them.
  struct Stretch {
    double first_m;
    double end_m;
    int32_t south;
    int32_t north;
  };

  // The stretches between the edges from `first_edge_km` to `last_edge_km`, every 4 km: edges of
  // the grids whose origins on this axis are given.
  AxisCells(float south_origin_km, float north_origin_km, double first_edge_km,
            double last_edge_km);

  // The stretch holding every coordinate from `low_m` to `high_m`, or nullptr when they lie in
  // two (or beyond the edges the stretches run between).
  [[gnu::always_inline]] const Stretch* stretch_of(double low_m, double high_m) const {
    // Which stretch to look at is only a guess; the stretch's own ends decide.
    const double position = (low_m - first_edge_m_) * stretches_per_m;
    if (!(position >= 0.0 && position < stretch_count_)) return nullptr;
    const Stretch& stretch = stretches_[static_cast<uint32_t>(position)];
    if (!(stretch.first_m <= low_m && high_m < stretch.end_m)) return nullptr;
    return &stretch;
  }

  const std::vector<Stretch>& stretches() const { return stretches_; }

 private:
  static constexpr double stretches_per_m = 1.0 / 4000.0;

  double first_edge_m_;
  double stretch_count_;
  std::vector<Stretch> stretches_;
};

}  // namespace gridexposure::exposure
