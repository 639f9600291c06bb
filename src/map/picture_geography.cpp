// The cohort picture's geography, from the tables and lines of geography.h.
#include <cmath>
#include <vector>

#include "map/geography.h"
#include "map/picture_drawings.h"
#include "map/picture_parts.h"

namespace gridexposure::map {
namespace {

constexpr double degree_label_size = 11;
constexpr double place_label_size = 11;
constexpr double place_ring_px = 3.5;

// A Cairo clip can only shrink until the state is restored, so the caller wraps this in cairo_save
// and cairo_restore.
void clip_to_frame(cairo_t* cr, const PixelFrame& frame) {
  cairo_rectangle(cr, frame.left_px, frame.top_px, frame.width_px(), frame.height_px());
  cairo_clip(cr);
}

// Only extends the current path; the caller strokes it. Each call starts with a move, so several
// lines can share one path without being joined to each other. An empty list adds nothing.
void add_polyline(cairo_t* cr, const PixelFrame& frame, const std::vector<KmPosition>& points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double x = frame.px_x(points[i].x);
    const double y = frame.px_y(points[i].y);
    if (i == 0) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
}

void draw_graticule(cairo_t* cr, const PixelFrame& frame) {
  // One whole pixel wide, without smoothing: a thin line that keeps the cells' colours beside it.
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1);
  set_colour(cr, tone::graticule);
  // All lines gather in one path and are stroked once.
  for (const GraticuleLine& line : graticule_lines(frame.km)) add_polyline(cr, frame, line.points);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Line width, join and colour stay set on return; the restore in draw_geography_lines undoes them.
void draw_coast_and_borders(cairo_t* cr, const PixelFrame& frame) {
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  set_colour(cr, tone::coast);
  add_polyline(cr, frame, projected_line(coast_and_borders()));
  cairo_stroke(cr);
}

void draw_places(cairo_t* cr, const PixelFrame& frame) {
  for (const ReferencePlace& place : reference_places()) {
    const KmPosition at = project_km(place.at);
    // Skips the ring and the name together, so no name from a place beyond the frame reaches into
    // it.
    if (!frame.contains_km(at.x, at.y)) continue;
    const double x = frame.px_x(at.x);
    const double y = frame.px_y(at.y);
    // Without a new sub-path, the arc would begin with a straight line from any current point left
    // by earlier drawing.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, place_ring_px, 0, 2 * M_PI);
    cairo_set_line_width(cr, 1.5);
    set_colour(cr, tone::coast);
    cairo_stroke(cr);
    // The name starts 3 px right of the ring and 3 px above its centre: a place at (100, 200) has
    // its text at (106.5, 197).
    draw_text_on_halo(cr, x + place_ring_px + 3, y - 3, place.name, place_label_size, tone::coast);
  }
}

void draw_degree_labels(cairo_t* cr, const PixelFrame& frame) {
  for (const GraticuleLine& line : graticule_lines(frame.km)) {
    const std::optional<EdgeCrossing> crossing = label_crossing(line, frame.km);
    // A line without a crossing to label is still drawn by draw_graticule, just without its
    // degree.
    if (!crossing) continue;
    const std::string text = degree_label(line);
    if (line.is_parallel) {
      // Just inside the west edge, above its line.
      draw_text_on_halo(cr, frame.left_px + 3, frame.px_y(crossing->y) - 3, text, degree_label_size,
                        tone::graticule_text);
    } else {
      // Centred on its line, just inside the south edge.
      const double width = text_width(cr, text, degree_label_size);
      // A text 30 px wide on a line crossing at 200 px starts at 185 px.
      draw_text_on_halo(cr, frame.px_x(crossing->x) - width / 2,
                        frame.top_px + frame.height_px() - 5, text, degree_label_size,
                        tone::graticule_text);
    }
  }
}

}  // namespace

// The coast is stroked after the graticule and so lies over it where they cross.
void draw_geography_lines(cairo_t* cr, const PixelFrame& frame) {
  cairo_save(cr);
  clip_to_frame(cr, frame);
  draw_graticule(cr, frame);
  draw_coast_and_borders(cr, frame);
  cairo_restore(cr);
}

// The clip also cuts any label that runs past the frame's edge. Degree labels come last and cover
// a place name they meet.
void draw_geography_labels(cairo_t* cr, const PixelFrame& frame) {
  cairo_save(cr);
  clip_to_frame(cr, frame);
  draw_places(cr, frame);
  draw_degree_labels(cr, frame);
  cairo_restore(cr);
}

}  // namespace gridexposure::map
