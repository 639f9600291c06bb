/*
 * Draws cell grids, text and legend swatches onto a cairo context that the caller owns. Grid
 * drawing goes from draw_both_grids through draw_cells, which turns cells into pixel rectangles
 * for fill_box. Text drawing and measuring share select_font, so a width from text_width matches
 * what draw_text advances by. Colour, font and line width stay set on the context after most
 * calls, so each helper sets what it needs first.
 */
#include "map/picture_parts.h"

#include <string>

namespace gridexposure::map {
namespace {

constexpr const char* font_family = "DejaVu Sans";
constexpr double legend_text_size = 12;

}  // namespace

void set_colour(cairo_t* cr, Rgb colour) {
  cairo_set_source_rgb(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0);
}

void fill_box(cairo_t* cr, double left, double top, double width, double height, Rgb colour) {
  set_colour(cr, colour);
  cairo_rectangle(cr, left, top, width, height);
  cairo_fill(cr);
}

void draw_cells(cairo_t* cr, const PixelFrame& frame, grid::Domain domain,
                const std::function<Rgb(int32_t x, int32_t y)>& colour_of) {
  // Cell edges fall on pixel edges: without smoothing no seam shows between runs.
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (int32_t y = 1; y <= grid::cell_rows; ++y) {
    int32_t run_start = 1;
    Rgb run_colour = colour_of(1, y);
    // The loop runs one step past the last column to flush the row's final run. With three columns
    // coloured A, A, B, x = 3 fills cells 1 to 2 and x = 4 fills cell 3.
    for (int32_t x = 2; x <= grid::cell_columns + 1; ++x) {
      // colour_of is never asked about the extra column; run_colour is only a placeholder there.
      Rgb colour = x <= grid::cell_columns ? colour_of(x, y) : run_colour;
      if (x <= grid::cell_columns && colour == run_colour) continue;
      KmBox first = cell_km(domain, run_start, y);
      KmBox last = cell_km(domain, x - 1, y);
      double left = frame.px_x(first.west);
      double top = frame.px_y(first.north);
      fill_box(cr, left, top, frame.px_x(last.east) - left, frame.px_y(first.south) - top,
               run_colour);
      run_start = x;
      run_colour = colour;
    }
  }
  // Gives the caller back its own antialiasing and source colour.
  cairo_restore(cr);
}

void draw_both_grids(
    cairo_t* cr, const PixelFrame& frame,
    const std::function<Rgb(grid::Domain domain, int32_t x, int32_t y)>& colour_of) {
  for (grid::Domain domain : {grid::Domain::South, grid::Domain::North}) {
    draw_cells(cr, frame, domain, [&](int32_t x, int32_t y) { return colour_of(domain, x, y); });
  }
}

namespace {

void select_font(cairo_t* cr, double size, Weight weight) {
  cairo_select_font_face(
      cr, font_family, CAIRO_FONT_SLANT_NORMAL,
      weight == Weight::bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

}  // namespace

double draw_text(cairo_t* cr, double left, double baseline, std::string_view text, double size,
                 Weight weight, Rgb colour) {
  // Cairo reads up to a terminating zero, which a string_view need not have.
  std::string terminated(text);
  select_font(cr, size, weight);
  set_colour(cr, colour);
  cairo_move_to(cr, left, baseline);
  cairo_show_text(cr, terminated.c_str());
  cairo_text_extents_t extents;
  cairo_text_extents(cr, terminated.c_str(), &extents);
  return extents.x_advance;
}

void draw_text_on_halo(cairo_t* cr, double left, double baseline, std::string_view text,
                       double size, Rgb colour) {
  constexpr double halo_px = 3;
  std::string terminated(text);
  select_font(cr, size, Weight::normal);
  cairo_move_to(cr, left, baseline);
  cairo_text_path(cr, terminated.c_str());
  set_colour(cr, tone::halo);
  cairo_set_line_width(cr, halo_px);
  // The stroke is centred on the glyph outlines, so about 1.5 of its 3 units show outside them.
  // The text must come afterwards, or the rim would cover its edges.
  cairo_stroke(cr);
  draw_text(cr, left, baseline, text, size, Weight::normal, colour);
}

double text_width(cairo_t* cr, std::string_view text, double size, Weight weight) {
  std::string terminated(text);
  select_font(cr, size, weight);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, terminated.c_str(), &extents);
  return extents.x_advance;
}

void draw_swatch(cairo_t* cr, double left, double top, Rgb colour, std::string_view text) {
  fill_box(cr, left, top, swatch_px, swatch_px, colour);
  set_colour(cr, tone::grid_outline);
  cairo_set_line_width(cr, 1);
  // The half-pixel inset keeps the 1-wide outline inside the swatch: for 14 it runs from 0.5 to
  // 13.5 and covers 0 to 14.
  cairo_rectangle(cr, left + 0.5, top + 0.5, swatch_px - 1, swatch_px - 1);
  cairo_stroke(cr);
  draw_text(cr, left + swatch_px + 8, top + swatch_px - 2, text, legend_text_size);
}

std::string grouped(int64_t number) {
  std::string digits = std::to_string(number < 0 ? -number : number);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three: 1234567 gets them at i = 1
    // and i = 4.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return number < 0 ? "-" + out : out;
}

}  // namespace gridexposure::map
