// Pieces both pictures are drawn from: fills, cells by run, text and legend swatches.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "map/map_colours.h"
#include "map/map_geometry.h"

namespace gridexposure::map {

void set_colour(cairo_t* cr, Rgb colour);
void fill_box(cairo_t* cr, double left, double top, double width, double height, Rgb colour);

// Every cell of a domain in the colour `colour_of(x, y)` gives it, a row's run of cells of one
// colour filled as one rectangle.
void draw_cells(cairo_t* cr, const PixelFrame& frame, grid::Domain domain,
                const std::function<Rgb(int32_t x, int32_t y)>& colour_of);
// South first, so that North's cells lie over South's never-used rows where the grids overlap.
void draw_both_grids(
    cairo_t* cr, const PixelFrame& frame,
    const std::function<Rgb(grid::Domain domain, int32_t x, int32_t y)>& colour_of);

enum class Weight { normal, bold };
// Text whose baseline starts at (left, baseline); returns its advance width.
double draw_text(cairo_t* cr, double left, double baseline, std::string_view text, double size,
                 Weight weight = Weight::normal, Rgb colour = tone::text);
// The same over a white rim, so that it reads over cells and lines.
void draw_text_on_halo(cairo_t* cr, double left, double baseline, std::string_view text,
                       double size, Rgb colour);
// The advance width the text would have.
double text_width(cairo_t* cr, std::string_view text, double size, Weight weight = Weight::normal);

// A legend line: a square swatch, then the text beside it.
void draw_swatch(cairo_t* cr, double left, double top, Rgb colour, std::string_view text);
inline constexpr double swatch_px = 14;

// "1,234,567".
std::string grouped(int64_t number);

}  // namespace gridexposure::map
