// The two pictures, drawn onto a context of the size their layouts give, and the geography the
// cohort picture is drawn over.
#pragma once

#include <cairo.h>

#include "map/map_geometry.h"
#include "map/map_input.h"

namespace gridexposure::map {

void draw_cohort_picture(cairo_t* cr, const MapInput& input);
void draw_month_picture(cairo_t* cr, const MapInput& input);

// Within the frame: the parallels and meridians of every whole degree and the coast and borders
// (geography.h), drawn over the cells and under the records' marks.
void draw_geography_lines(cairo_t* cr, const PixelFrame& frame);
// The cities, and each degree's label where its line meets the west or the south edge of the
// frame: over everything else.
void draw_geography_labels(cairo_t* cr, const PixelFrame& frame);

}  // namespace gridexposure::map
