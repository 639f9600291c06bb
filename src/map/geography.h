// What the cohort picture shows of the land under the grids, in the grids' own projection (the
// run's Lambert projection, grid::grid_projection, through projection::ll2lam): the parallels and
// meridians of every whole degree, the coast and the state borders of the grids' area, and a few
// cities a reader knows, so that a cluster of records can be told by its place.
//
// The outline and the cities are small tables of latitudes and longitudes in degrees, to about
// 0.05 degrees (a few kilometres): enough to see where a cluster lies, not to place a record.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "map/map_geometry.h"

namespace gridexposure::map {

struct LatLon {
  double lat_deg, lon_deg;
};

// A position of the projection's plane, in kilometres.
struct KmPosition {
  double x, y;
};
KmPosition project_km(LatLon at);

// A city drawn for reference.
struct ReferencePlace {
  std::string_view name;
  LatLon at;
};
std::span<const ReferencePlace> reference_places();

// The coast from the Mexican border north to the Oregon border, then the state's borders back
// round to it: one closed line.
std::span<const LatLon> coast_and_borders();

// The whole degrees of latitude and of longitude whose lines cross `frame`, and each line as a
// run of projected points close enough together to be drawn as straight segments.
struct GraticuleLine {
  bool is_parallel;  // a line of latitude; otherwise a meridian
  int degrees;       // its latitude or longitude, negative south and west
  std::vector<KmPosition> points;
};
std::vector<GraticuleLine> graticule_lines(const KmBox& frame);

// Where a graticule line leaves the frame on the side its label is put: a parallel on the west
// edge, a meridian on the south edge. Nothing when it does not cross that edge.
struct EdgeCrossing {
  double x, y;
};
std::optional<EdgeCrossing> label_crossing(const GraticuleLine& line, const KmBox& frame);

// "35°N", "118°W", "0°".
std::string degree_label(const GraticuleLine& line);

// A densified copy of a line of latitudes and longitudes, projected: a point at most every 0.05
// degrees, so that its straight segments follow the projected curve.
std::vector<KmPosition> projected_line(std::span<const LatLon> line);

}  // namespace gridexposure::map
