// Where the grids and their cells lie in the projection's plane, and where that plane lies on a
// picture. Positions are projected kilometres of the grids' Lambert projection, x east and y
// north; cell (x, y) of a domain spans origin + (x - 1 .. x) * 4 km on each axis, the origins and
// the cell size being the grid model's. Pictures are drawn North up, one kilometre being the same
// number of pixels on both axes.
#pragma once

#include <cstdint>

#include "grid/grid_model.h"

namespace gridexposure::map {

inline constexpr int32_t month_count =
    (grid::iyear_end - grid::iyear_start + 1) * grid::months_per_year;

// A rectangle of the plane, its edges in kilometres.
struct KmBox {
  double west, south, east, north;
  double width() const { return east - west; }
  double height() const { return north - south; }
};

KmBox cell_km(grid::Domain domain, int32_t x, int32_t y);
// The whole 102 x 108 cells of a domain.
KmBox grid_km(grid::Domain domain);
// The smallest rectangle holding both grids.
KmBox both_grids_km();
// The cohort picture's frame: both grids and 40 km around them, so that near misses show.
KmBox cohort_frame_km();

// A rectangle of the plane drawn at a fixed scale with its north-west corner at a pixel.
struct PixelFrame {
  KmBox km;
  double px_per_km;
  double left_px;
  double top_px;

  double px_x(double x_km) const { return left_px + (x_km - km.west) * px_per_km; }
  double px_y(double y_km) const { return top_px + (km.north - y_km) * px_per_km; }
  double width_px() const { return km.width() * px_per_km; }
  double height_px() const { return km.height() * px_per_km; }
  bool contains_km(double x_km, double y_km) const {
    return x_km >= km.west && x_km < km.east && y_km > km.south && y_km <= km.north;
  }
};

// The cohort picture: its size, the map's frame and where the legend column starts.
struct CohortLayout {
  int32_t width_px;
  int32_t height_px;
  PixelFrame map;
  double legend_left_px;
};
CohortLayout cohort_layout();

// The month picture: one panel per month, 2014-01 first, six to a row; each panel shows both
// grids. `month_index` counts from 0 (2014-01) to 35 (2016-12).
struct MonthLayout {
  int32_t width_px;
  int32_t height_px;
  PixelFrame panel(int32_t month_index) const;
  double legend_top_px;
};
MonthLayout month_layout();

}  // namespace gridexposure::map
