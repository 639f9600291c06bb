// The month picture: one small panel of both grids per month, and a legend row.
#include <cstdio>
#include <string>

#include "map/map_pictures.h"
#include "map/picture_drawings.h"
#include "map/picture_parts.h"

namespace gridexposure::map {
namespace {

constexpr double title_size = 18;
constexpr double subtitle_size = 12;
constexpr double panel_label_size = 12;

// The order of the tests matters: a cell outside the accepted ones keeps its own tone even when
// the month's file is missing, so the grids' unused parts look alike in all panels. Only then does
// a missing file outrank the question of a row.
Rgb month_cell_colour(const MapInput& input, int32_t month_index, grid::Domain domain, int32_t x,
                      int32_t y) {
  if (!grid::accepted_cells(domain).contains(x, y)) return tone::never_used;
  if (!input.month_file_found(domain, month_index)) return tone::month_file_missing;
  return input.month_row(domain, month_index, x, y) ? tone::month_row : tone::month_no_row;
}

// Index 0 is the first month of iyear_start. With a start of 2014, index 35 gives 2014 + 35 / 12 =
// 2016 and 35 % 12 + 1 = 12, so "2016-12".
std::string month_name(int32_t month_index) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d",
                static_cast<int>(grid::iyear_start + month_index / grid::months_per_year),
                static_cast<int>(month_index % grid::months_per_year + 1));
  return text;
}

void draw_panel(cairo_t* cr, const MapInput& input, int32_t month_index, const PixelFrame& frame) {
  draw_text(cr, frame.left_px, frame.top_px - 6, month_name(month_index), panel_label_size,
            Weight::bold);
  draw_both_grids(cr, frame, [&](grid::Domain domain, int32_t x, int32_t y) {
    return month_cell_colour(input, month_index, domain, x, y);
  });
}

void draw_legend_row(cairo_t* cr, double left, double top) {
  struct Entry {
    Rgb colour;
    const char* text;
    double width;
  };
  // Each width is the step to the next entry, set by hand to fit its text: the swatches start at
  // left, left + 330, left + 620 and left + 880. A longer text needs a larger width; the last is 0
  // as nothing follows it.
  const Entry entries[] = {{tone::month_row, "the month's file has a row for the cell", 330},
                           {tone::month_no_row, "its file has no row for the cell", 290},
                           {tone::month_file_missing, "the month's file is missing", 260},
                           {tone::never_used, "cell never used", 0}};
  for (const Entry& entry : entries) {
    draw_swatch(cr, left, top, entry.colour, entry.text);
    left += entry.width;
  }
}

}  // namespace

void draw_month_picture(cairo_t* cr, const MapInput& input) {
  MonthLayout layout = month_layout();
  // Must come first, as it covers the whole picture; an RGB24 image surface would otherwise stay
  // black between the panels.
  fill_box(cr, 0, 0, layout.width_px, layout.height_px, tone::background);
  for (int32_t month_index = 0; month_index < month_count; ++month_index) {
    draw_panel(cr, input, month_index, layout.panel(month_index));
  }
  // Titles and legend take their left edge from the first panel, so they stay aligned with it if
  // the layout moves.
  PixelFrame first = layout.panel(0);
  draw_text(cr, first.left_px, 28, month_title(input), title_size, Weight::bold);
  draw_text(cr, first.left_px, 50,
            "Each panel shows both grids, North up: which cells that month's file holds rows for",
            subtitle_size);
  draw_legend_row(cr, first.left_px, layout.legend_top_px + 8);
}

}  // namespace gridexposure::map
