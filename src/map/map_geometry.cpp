/*
 * Computes where cells and grids lie in projected kilometres and how the two pictures divide their
 * pixels between maps, labels and legends. Every rectangle is built up from cell_km: a grid from
 * its corner cells, the common box from both grids, the cohort frame from that box plus a margin.
 * The layouts then scale those boxes to pixels and set the bands around them.
 */
#include "map/map_geometry.h"

#include <algorithm>

namespace gridexposure::map {
namespace {

// The cohort picture: 5 pixels a cell; the month panels: 2 pixels a cell. Whole pixels a cell,
// and both origins a whole number of cells apart, keep every cell edge on a pixel edge.
constexpr double cohort_px_per_km = 1.25;
// Ten cells of 4 km, a whole number, so the margin of 50 pixels leaves the cell edges on pixel
// edges.
constexpr double cohort_margin_km = 40;
constexpr double month_px_per_km = 0.5;

constexpr double outer_margin_px = 20;
constexpr double title_band_px = 64;
constexpr double legend_column_px = 290;
constexpr double legend_gap_px = 24;

constexpr int32_t panels_per_row = 6;
constexpr double panel_gap_px = 14;
constexpr double panel_label_px = 20;
constexpr double month_legend_band_px = 56;

}  // namespace

// Cells count from 1, so cell 1 begins at the origin itself; with 4 km cells, x = 3 spans 8 to 12
// km east of it. The indices are not checked against the grid.
KmBox cell_km(grid::Domain domain, int32_t x, int32_t y) {
  grid::GridOrigin origin = grid::grid_origin(domain);
  double west = origin.x_km;
  double south = origin.y_km;
  double size = grid::cell_size_km;
  return {west + (x - 1) * size, south + (y - 1) * size, west + x * size, south + y * size};
}

KmBox grid_km(grid::Domain domain) {
  KmBox first = cell_km(domain, 1, 1);
  KmBox last = cell_km(domain, grid::cell_columns, grid::cell_rows);
  return {first.west, first.south, last.east, last.north};
}

KmBox both_grids_km() {
  KmBox north = grid_km(grid::Domain::North);
  KmBox south = grid_km(grid::Domain::South);
  return {std::min(north.west, south.west), std::min(north.south, south.south),
          std::max(north.east, south.east), std::max(north.north, south.north)};
}

KmBox cohort_frame_km() {
  KmBox grids = both_grids_km();
  return {grids.west - cohort_margin_km, grids.south - cohort_margin_km,
          grids.east + cohort_margin_km, grids.north + cohort_margin_km};
}

CohortLayout cohort_layout() {
  PixelFrame map{cohort_frame_km(), cohort_px_per_km, outer_margin_px, title_band_px};
  // The layout is added up from left to right: margin, map, gap, legend column. The picture's
  // height depends on the map alone.
  double legend_left = map.left_px + map.width_px() + legend_gap_px;
  return {static_cast<int32_t>(legend_left + legend_column_px),
          static_cast<int32_t>(map.top_px + map.height_px() + outer_margin_px), map, legend_left};
}

// Index 8 falls in column 2 of row 1, both counted from 0. The frame starts panel_label_px below
// the top of its row, which leaves the space above the map for the month's label.
PixelFrame MonthLayout::panel(int32_t month_index) const {
  KmBox grids = both_grids_km();
  double width = grids.width() * month_px_per_km;
  double height = grids.height() * month_px_per_km;
  int32_t column = month_index % panels_per_row;
  int32_t row = month_index / panels_per_row;
  return {grids, month_px_per_km, outer_margin_px + column * (width + panel_gap_px),
          title_band_px + row * (panel_label_px + height + panel_gap_px) + panel_label_px};
}

MonthLayout month_layout() {
  KmBox grids = both_grids_km();
  double width = grids.width() * month_px_per_km;
  double height = grids.height() * month_px_per_km;
  // Rounds up, so a last row that is only partly filled still gets its height: 36 months at six a
  // row give 41 / 6 = 6 rows.
  int32_t rows = (month_count + panels_per_row - 1) / panels_per_row;
  // Uses the same row height as MonthLayout::panel; the two must change together, or the legend
  // would run into the last panels or drift away from them.
  double legend_top = title_band_px + rows * (panel_label_px + height + panel_gap_px);
  MonthLayout layout{};
  layout.width_px = static_cast<int32_t>(2 * outer_margin_px + panels_per_row * width +
                                         (panels_per_row - 1) * panel_gap_px);
  layout.height_px = static_cast<int32_t>(legend_top + month_legend_band_px);
  layout.legend_top_px = legend_top;
  return layout;
}

}  // namespace gridexposure::map
