// The cohort picture: the grids with their records, a title, and the legend column.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "map/map_pictures.h"
#include "map/picture_drawings.h"
#include "map/picture_parts.h"

namespace gridexposure::map {
namespace {

// Title, heading, label and note sizes for this picture; the record and geography legends pass the
// text size 12 directly instead of through subtitle_size.
constexpr double title_size = 18;
constexpr double subtitle_size = 12;
constexpr double heading_size = 13;
constexpr double label_size = 14;
constexpr double mark_radius_px = 2.5;
constexpr double cross_half_px = 2.5;
constexpr double scale_bar_km = 100;

// The order of the tests decides the colour. A cell outside the accepted range is grey whatever
// was counted on it, a placed record outranks the data flag, and only a cell without placed
// records shows whether it has data. `most` has to be the largest count over both domains, or
// equal colours would stand for different counts. With most 100, a cell holding 10 records sits at
// log 10 / log 100 = 0.5, the middle of viridis.
Rgb cell_colour(const MapInput& input, uint32_t most, grid::Domain domain, int32_t x, int32_t y) {
  if (!grid::accepted_cells(domain).contains(x, y)) return tone::never_used;
  uint32_t placed = input.placed_on(domain, x, y);
  if (placed > 0) return viridis(count_position(placed, most));
  return input.has_data(domain, x, y) ? tone::data_no_records : tone::accepted_no_data;
}

void outline_accepted_cells(cairo_t* cr, const PixelFrame& frame) {
  set_colour(cr, tone::grid_outline);
  cairo_set_line_width(cr, 1);
  for (grid::Domain domain : {grid::Domain::South, grid::Domain::North}) {
    grid::CellRange range = grid::accepted_cells(domain);
    KmBox first = cell_km(domain, range.x_first, range.y_first);
    KmBox last = cell_km(domain, range.x_last, range.y_last);
    // Pixel y grows downward while y_km grows north, so the rectangle starts at the first column's
    // west edge and the last row's north edge.
    double left = frame.px_x(first.west);
    double top = frame.px_y(last.north);
    // Cairo centres a stroke on its path. Moving the rectangle in by half a pixel on each side
    // lets the one-pixel line fill whole pixels just inside the accepted range; on the cell edges
    // themselves it would blur over two pixels.
    cairo_rectangle(cr, left + 0.5, top + 0.5, frame.px_x(last.east) - left - 1,
                    frame.px_y(first.south) - top - 1);
    cairo_stroke(cr);
  }
}

// Only adds two separate strokes to the current path; the caller sets colour and width and calls
// cairo_stroke, so many crosses can share one stroke call.
void draw_cross(cairo_t* cr, double cx, double cy, double half) {
  cairo_move_to(cr, cx - half, cy - half);
  cairo_line_to(cr, cx + half, cy + half);
  cairo_move_to(cr, cx - half, cy + half);
  cairo_line_to(cr, cx + half, cy - half);
}

void draw_no_data_marks(cairo_t* cr, const PixelFrame& frame, const MapInput& input) {
  set_colour(cr, tone::no_data_mark);
  cairo_set_line_width(cr, 1.5);
  for (grid::Domain domain : {grid::Domain::South, grid::Domain::North}) {
    for (int32_t y = 1; y <= grid::cell_rows; ++y) {
      for (int32_t x = 1; x <= grid::cell_columns; ++x) {
        // One cross per cell, however many records fell on it: the mark shows where, not how many.
        if (input.without_data_on(domain, x, y) == 0) continue;
        KmBox cell = cell_km(domain, x, y);
        draw_cross(cr, frame.px_x((cell.west + cell.east) / 2),
                   frame.px_y((cell.south + cell.north) / 2), cross_half_px);
      }
    }
  }
  // Strokes the crosses of both domains together, since draw_cross left them all in one path.
  cairo_stroke(cr);
}

// A dot, a diamond for a swapped record or a triangle for a longitude without its sign, centred
// on (cx, cy).
void add_mark_path(cairo_t* cr, LegendMark mark, double cx, double cy, double radius) {
  // cairo_arc draws a line from the current point to the start of the arc. A new sub-path drops
  // that point, so consecutive dots are not joined to each other.
  cairo_new_sub_path(cr);
  if (mark == LegendMark::unsigned_longitude) {
    // The pointed shapes reach further than the dot so that they don't look smaller beside it:
    // with a radius of 2.5 the triangle's half width is 4 and the diamond's is 3.5.
    const double half = radius + 1.5;
    cairo_move_to(cr, cx, cy - half);
    cairo_line_to(cr, cx + half, cy + half * 0.8);
    cairo_line_to(cr, cx - half, cy + half * 0.8);
    cairo_close_path(cr);
    return;
  }
  if (mark == LegendMark::swapped) {
    const double half = radius + 1;
    cairo_move_to(cr, cx, cy - half);
    cairo_line_to(cr, cx + half, cy);
    cairo_line_to(cr, cx, cy + half);
    cairo_line_to(cr, cx - half, cy);
    cairo_close_path(cr);
    return;
  }
  cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
}

// Ties a kind of miss to its shape and colour. Both the map and the legend read this table, so a
// change made here reaches the two of them together.
struct MissMark {
  Miss kind;
  LegendMark mark;
  Rgb colour;
};
// In the order drawn: the rarest over the others.
constexpr MissMark miss_marks[] = {
    {Miss::outside_accepted_cells, LegendMark::outside_accepted, tone::outside_accepted_mark},
    {Miss::outside_grids, LegendMark::outside_grids, tone::outside_grids_mark},
    {Miss::swapped, LegendMark::swapped, tone::swapped_mark},
    {Miss::unsigned_longitude, LegendMark::unsigned_longitude, tone::unsigned_longitude_mark},
};

void draw_missed_marks(cairo_t* cr, const PixelFrame& frame, const MapInput& input) {
  for (const MissMark& kind : miss_marks) {
    set_colour(cr, kind.colour);
    // The positions come from MapInput's lattice, one point at most per lattice square and kind,
    // so a pile of records in one place costs a single mark.
    for (const MapInput::KmPoint& point : input.missed_positions(kind.kind)) {
      add_mark_path(cr, kind.mark, frame.px_x(point.x), frame.px_y(point.y), mark_radius_px);
    }
    // Fills once per kind, before the colour changes. cairo_fill also clears the path; if it kept
    // the marks, the next kind's colour would paint over them.
    cairo_fill(cr);
  }
}

// A small square on each cell records with an empty window are placed on, its edges on pixels.
void draw_empty_window_marks(cairo_t* cr, const PixelFrame& frame, const MapInput& input) {
  constexpr double square_px = 3;
  // The antialias setting belongs to the cairo state, so it is saved here and restored at the end;
  // otherwise the crosses and round marks drawn afterwards would come out jagged.
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  set_colour(cr, tone::empty_window_mark);
  for (grid::Domain domain : {grid::Domain::South, grid::Domain::North}) {
    for (int32_t y = 1; y <= grid::cell_rows; ++y) {
      for (int32_t x = 1; x <= grid::cell_columns; ++x) {
        if (input.empty_windows_on(domain, x, y) == 0) continue;
        KmBox cell = cell_km(domain, x, y);
        // A cell is 5 pixels wide, so its centre lies 2.5 pixels in; less 1.5 that is 1, and the
        // square covers the middle three pixels. Rounding removes small floating-point errors that
        // could shift it by a pixel when antialiasing is off.
        double left = std::round(frame.px_x((cell.west + cell.east) / 2) - square_px / 2);
        double top = std::round(frame.px_y((cell.south + cell.north) / 2) - square_px / 2);
        cairo_rectangle(cr, left, top, square_px, square_px);
      }
    }
  }
  cairo_fill(cr);
  cairo_restore(cr);
}

// Puts the North name above its grid and the South name below its own, so that neither covers
// cells. Both offsets fit in the frame's margin of 40 km, which is 50 pixels at 1.25 pixels per
// km.
void label_grids(cairo_t* cr, const PixelFrame& frame) {
  KmBox north = grid_km(grid::Domain::North);
  KmBox south = grid_km(grid::Domain::South);
  draw_text(cr, frame.px_x(north.west), frame.px_y(north.north) - 8,
            grid::record_word(grid::Domain::North), label_size, Weight::bold);
  draw_text(cr, frame.px_x(south.west), frame.px_y(south.south) + 20,
            grid::record_word(grid::Domain::South), label_size, Weight::bold);
}

// The scale's ticks: 1, the powers of ten below `most`, and `most`.
std::vector<uint32_t> scale_ticks(uint32_t most) {
  std::vector<uint32_t> ticks = {1};
  // The power is 64 bits wide because the step past the largest 32-bit count reaches
  // 10,000,000,000, which would wrap in 32 bits and might never end the loop. For most 250 the
  // ticks are 1, 10, 100 and 250; for most 120 the 100 sits at 0.96 and is left out.
  for (uint64_t power = 10; power < most; power *= 10) {
    // A tick too close to the top end would print over it.
    if (count_position(static_cast<uint32_t>(power), most) < 0.9) {
      ticks.push_back(static_cast<uint32_t>(power));
    }
  }
  // Skipped when most is 1, as the list already starts with 1.
  if (most > 1) ticks.push_back(most);
  return ticks;
}

// Draws the bar from the top down and returns the y below its note, from which the caller places
// the next block.
double draw_count_scale(cairo_t* cr, double left, double top, uint32_t most) {
  constexpr double bar_width = 22;
  constexpr double bar_height = 240;
  draw_text(cr, left, top + 12, "Records placed on the cell", heading_size, Weight::bold);
  double bar_top = top + 26;
  // One-pixel bands from the light end down, in the colour of their place on the scale.
  for (int32_t band = 0; band < static_cast<int32_t>(bar_height); ++band) {
    // Samples each band at its middle: the top band gets t = 1 - 0.5 / 240, about 0.998, and the
    // bottom one about 0.002.
    double t = 1.0 - (band + 0.5) / bar_height;
    fill_box(cr, left, bar_top + band, bar_width, 1, viridis(t));
  }
  set_colour(cr, tone::grid_outline);
  cairo_set_line_width(cr, 1);
  // With nothing placed, most is 0 and is raised to 1, which gives a single tick at the light end,
  // because count_position returns 1 for a scale that ends at 1.
  for (uint32_t tick : scale_ticks(std::max<uint32_t>(most, 1))) {
    double y = bar_top + bar_height * (1.0 - count_position(tick, std::max<uint32_t>(most, 1)));
    // Keeps the end ticks half a pixel inside the bar. Tick 1 on a longer scale would otherwise be
    // centred on the lower edge, at 240, and is drawn at 239.5.
    y = std::min(std::max(y, bar_top + 0.5), bar_top + bar_height - 0.5);
    set_colour(cr, tone::grid_outline);
    cairo_move_to(cr, left + bar_width, y);
    cairo_line_to(cr, left + bar_width + 5, y);
    cairo_stroke(cr);
    draw_text(cr, left + bar_width + 9, y + 4, grouped(tick), subtitle_size);
  }
  std::string note = most > 1 ? "logarithmic scale" : "every placed cell holds 1";
  // Has to follow the choice above, which also gives 0 the wording meant for a largest count of 1.
  if (most == 0) note = "no record placed";
  draw_text(cr, left, bar_top + bar_height + 18, note, subtitle_size);
  return bar_top + bar_height + 30;
}

// The numbers come from the accepted ranges, but the wording assumes their shape: in the North
// only the first columns are left out, in the South only the last rows. If the ranges change in
// another way, this text and the line after it must be reworded.
std::string never_used_text() {
  return "never used: North columns 1 to " +
         std::to_string(grid::accepted_cells(grid::Domain::North).x_first - 1) + ",";
}

std::string never_used_second_line() {
  return "South rows " + std::to_string(grid::accepted_cells(grid::Domain::South).y_last + 1) +
         " to " + std::to_string(grid::cell_rows);
}

// The mark of a legend line, in the middle of the swatch square at (left, top).
void draw_legend_mark(cairo_t* cr, LegendMark mark, double left, double top) {
  const double cx = left + swatch_px / 2;
  const double cy = top + swatch_px / 2;
  switch (mark) {
    case LegendMark::none:
      return;
    case LegendMark::empty_window:
      fill_box(cr, cx - 2.5, cy - 2.5, 5, 5, tone::empty_window_mark);
      return;
    case LegendMark::no_data:
      set_colour(cr, tone::no_data_mark);
      cairo_set_line_width(cr, 1.5);
      draw_cross(cr, cx, cy, 4);
      cairo_stroke(cr);
      return;
    case LegendMark::outside_grids:
    case LegendMark::swapped:
    case LegendMark::unsigned_longitude:
    case LegendMark::outside_accepted:
      // Each of these four marks has a row in miss_marks, so a colour is always found; without its
      // row, a mark would be filled with whatever colour was current.
      for (const MissMark& kind : miss_marks) {
        if (kind.mark == mark) set_colour(cr, kind.colour);
      }
      add_mark_path(cr, mark, cx, cy, mark_radius_px + 1);
      cairo_fill(cr);
      return;
  }
}

double draw_cell_legend(cairo_t* cr, double left, double top) {
  constexpr double line = 22;
  draw_text(cr, left, top + 12, "Cells", heading_size, Weight::bold);
  double y = top + 24;
  draw_swatch(cr, left, y, tone::data_no_records, "data, no record placed");
  // The argument itself moves y down one line before the swatch is drawn, so the order of these
  // calls is the order on the page.
  draw_swatch(cr, left, y += line, tone::accepted_no_data, "no data in any month");
  draw_swatch(cr, left, y += line, tone::never_used, never_used_text());
  draw_text(cr, left + swatch_px + 8, y + swatch_px + 14, never_used_second_line(), 12);
  // The extra 18 pixels make room for the second text line under the last swatch.
  return y + line + 18;
}

double draw_record_legend(cairo_t* cr, double left, double top, const MapInput& input) {
  constexpr double first_line = 22;
  constexpr double next_line = 16;
  draw_text(cr, left, top + 12, "Records, by the audit's outcome", heading_size, Weight::bold);
  // Starts one line too high because the loop advances before it draws: the first entry, if it has
  // a mark, lands at top + 24. An entry without a mark moves down only 16 pixels, closer to the
  // line above it.
  double y = top + 24 - first_line;
  for (const LegendLine& entry : record_legend(input)) {
    y += entry.mark == LegendMark::none ? next_line : first_line;
    draw_legend_mark(cr, entry.mark, left, y);
    draw_text(cr, left + swatch_px + 8, y + swatch_px - 2, entry.text, 12);
  }
  return y + first_line;
}

double draw_geography_legend(cairo_t* cr, double left, double top) {
  constexpr double line = 22;
  draw_text(cr, left, top + 12, "Geography", heading_size, Weight::bold);
  double y = top + 24;
  const double text_left = left + swatch_px + 8;
  const double middle = y + swatch_px / 2;
  // Rounded down to a whole pixel row so that the one-pixel line stays sharp.
  fill_box(cr, left, std::floor(middle), swatch_px, 1, tone::graticule);
  draw_text(cr, text_left, y + swatch_px - 2, "every degree of latitude and longitude", 12);
  y += line;
  set_colour(cr, tone::coast);
  cairo_set_line_width(cr, 1.5);
  cairo_move_to(cr, left, y + swatch_px / 2);
  cairo_line_to(cr, left + swatch_px, y + swatch_px / 2);
  cairo_stroke(cr);
  draw_text(cr, text_left, y + swatch_px - 2, "coast and state borders", 12);
  y += line;
  // Drops any current point, which cairo_arc would otherwise connect to the ring with a line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, left + swatch_px / 2, y + swatch_px / 2, 3.5, 0, 2 * M_PI);
  cairo_stroke(cr);
  draw_text(cr, text_left, y + swatch_px - 2, "a city, for reference", 12);
  return y + line;
}

void draw_scale_bar(cairo_t* cr, double left, double top, const PixelFrame& frame) {
  // Taken from the map's own frame, so the bar stays true if the scale changes; at 1.25 pixels per
  // km, 100 km is 125 pixels.
  double length = scale_bar_km * frame.px_per_km;
  set_colour(cr, tone::text);
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, left, top);
  cairo_line_to(cr, left + length, top);
  cairo_stroke(cr);
  draw_text(cr, left, top + 16,
            std::to_string(static_cast<int32_t>(scale_bar_km)) + " km, North up", subtitle_size);
}

}  // namespace

// Paints from the bottom layer up: background, cells, outlines, geography lines, marks, and then
// labels, so that the cells can't hide a mark and the marks can't hide a name. The legend follows
// in its own column, where each block returns the y at which the next may start.
void draw_cohort_picture(cairo_t* cr, const MapInput& input) {
  CohortLayout layout = cohort_layout();
  fill_box(cr, 0, 0, layout.width_px, layout.height_px, tone::background);
  const PixelFrame& frame = layout.map;
  // Read once, since it scans all cells, and shared by the cell colours and the scale so that both
  // use the same light end.
  uint32_t most = input.most_placed_on_one_cell();
  draw_both_grids(cr, frame, [&](grid::Domain domain, int32_t x, int32_t y) {
    return cell_colour(input, most, domain, x, y);
  });
  outline_accepted_cells(cr, frame);
  draw_geography_lines(cr, frame);
  draw_empty_window_marks(cr, frame, input);
  draw_no_data_marks(cr, frame, input);
  draw_missed_marks(cr, frame, input);
  draw_geography_labels(cr, frame);
  label_grids(cr, frame);

  draw_text(cr, frame.left_px, 28, cohort_title(input), title_size, Weight::bold);
  draw_text(cr, frame.left_px, 50,
            "Records per 4 km cell as the run places them, on the grids' own projection",
            subtitle_size);
  double left = layout.legend_left_px;
  double y = draw_count_scale(cr, left, frame.top_px, most);
  y = draw_cell_legend(cr, left, y + 10);
  y = draw_record_legend(cr, left, y, input);
  y = draw_geography_legend(cr, left, y + 6);
  draw_scale_bar(cr, left, y + 16, frame);
}

}  // namespace gridexposure::map
