// The two pictures, drawn onto a context of the size their layouts give.
#pragma once

#include <cairo.h>

#include "map/map_input.h"

namespace gridexposure::map {

void draw_cohort_picture(cairo_t* cr, const MapInput& input);
void draw_month_picture(cairo_t* cr, const MapInput& input);

}  // namespace gridexposure::map
