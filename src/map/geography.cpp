/*
 * Turns latitudes and longitudes into lines and points on the grids' projected plane, in
 * kilometres. The outline and the whole-degree lines both pass through line_between, which cuts a
 * stretch into short steps and projects each point with project_km. To choose the degree lines,
 * frame_degrees goes the other way and converts points of the frame back to degrees.
 * label_crossing then walks a finished line to find where its label belongs, and relies on the
 * direction in which graticule_lines built it.
 */
#include "map/geography.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "grid/grid_model.h"
#include "projection/projection.h"

namespace gridexposure::map {
namespace {

// The largest step in either coordinate between neighbouring points of a line; a larger value
// makes fewer points and coarser curves.
constexpr double step_deg = 0.05;

// The larger cities of the grids' area, spread so that every cluster of a cohort has one near.
constexpr ReferencePlace places[] = {
    {"Sacramento", {38.58, -121.49}},    {"San Francisco", {37.77, -122.42}},
    {"San Jose", {37.34, -121.89}},      {"Stockton", {37.96, -121.29}},
    {"Fresno", {36.74, -119.79}},        {"Bakersfield", {35.37, -119.02}},
    {"Santa Barbara", {34.42, -119.70}}, {"Los Angeles", {34.05, -118.24}},
    {"Riverside", {33.95, -117.40}},     {"San Diego", {32.72, -117.16}},
};

// The last point repeats the first, because projected_line joins only neighbouring entries and
// adds no closing piece. Keep the two equal when editing, and keep the order, since each pair of
// neighbours becomes a drawn line.
constexpr LatLon outline[] = {
    // The coast, south to north.
    {32.53, -117.12},
    {32.72, -117.17},
    {33.20, -117.38},
    {33.46, -117.69},
    {33.62, -117.93},
    {33.75, -118.10},
    {33.72, -118.29},
    {33.85, -118.40},
    {34.03, -118.52},
    {34.04, -118.80},
    {34.10, -119.10},
    {34.27, -119.28},
    {34.41, -119.69},
    {34.46, -120.09},
    {34.45, -120.47},
    {34.55, -120.63},
    {34.90, -120.65},
    {35.16, -120.75},
    {35.37, -120.87},
    {35.67, -121.28},
    {36.02, -121.55},
    {36.30, -121.90},
    {36.52, -121.95},
    {36.62, -121.90},
    {36.80, -121.79},
    {36.96, -122.02},
    {37.11, -122.30},
    {37.50, -122.50},
    {37.78, -122.51},
    {38.00, -122.98},
    {38.32, -123.07},
    {38.76, -123.53},
    {38.95, -123.73},
    {39.44, -123.81},
    {39.80, -123.85},
    {40.00, -124.03},
    {40.44, -124.41},
    {40.80, -124.17},
    {41.06, -124.14},
    {41.75, -124.20},
    {42.00, -124.21},
    // The Oregon border east, the Nevada border south to the Colorado River.
    {42.00, -120.00},
    {39.00, -120.00},
    {35.00, -114.63},
    // The Colorado River south to Mexico.
    {34.87, -114.63},
    {34.60, -114.43},
    {34.30, -114.14},
    {34.10, -114.42},
    {33.95, -114.52},
    {33.70, -114.50},
    {33.43, -114.72},
    {33.20, -114.68},
    {33.03, -114.52},
    {32.85, -114.47},
    {32.72, -114.72},
    // The Mexican border west to the coast.
    {32.69, -115.50},
    {32.64, -116.10},
    {32.58, -116.60},
    {32.53, -117.12},
};

// The whole degrees that lines of one kind span over the frame, with one more on each side.
struct DegreeRange {
  // Both ends are included.
  int first, last;
};
struct FrameDegrees {
  DegreeRange lat, lon;
};

FrameDegrees frame_degrees(const KmBox& frame) {
  // Starts with each range inside out, so that the first sampled point replaces all four values.
  double lat_low = 90, lat_high = -90, lon_low = 180, lon_high = -180;
  // The frame's corners and the middles of its edges: a parallel bows, a meridian leans.
  for (double x : {frame.west, (frame.west + frame.east) / 2, frame.east}) {
    for (double y : {frame.south, (frame.south + frame.north) / 2, frame.north}) {
      float lat = 0;
      float lon = 0;
      // The projection works in metres and the frame is in kilometres, hence the factor.
      projection::lam2ll(grid::grid_projection, x * grid::metres_per_km, y * grid::metres_per_km,
                         lat, lon);
      lat_low = std::min(lat_low, double{lat});
      lat_high = std::max(lat_high, double{lat});
      lon_low = std::min(lon_low, double{lon});
      lon_high = std::max(lon_high, double{lon});
    }
  }
  // Widens outward to whole degrees and then by one more, since nine samples only approximate the
  // extremes and a line must begin outside the frame for label_crossing to see it enter. A range
  // from -124.6 to -113.8 becomes -126 to -112.
  auto range = [](double low, double high) {
    return DegreeRange{static_cast<int>(std::floor(low)) - 1,
                       static_cast<int>(std::ceil(high)) + 1};
  };
  return {range(lat_low, lat_high), range(lon_low, lon_high)};
}

std::vector<KmPosition> line_between(LatLon from, LatLon to) {
  const double span =
      std::max(std::abs(to.lat_deg - from.lat_deg), std::abs(to.lon_deg - from.lon_deg));
  // The wider of the two differences sets the number of steps, so neither coordinate moves more
  // than step_deg at once. From longitude -124.21 to -120 the span is 4.21, which gives 85 steps
  // and 86 points. The minimum of 1 avoids dividing by zero when both ends are the same.
  const int steps = std::max(1, static_cast<int>(std::ceil(span / step_deg)));
  std::vector<KmPosition> points;
  for (int i = 0; i <= steps; ++i) {
    const double share = static_cast<double>(i) / steps;
    // Interpolates in degrees and projects afterwards; interpolating between projected ends would
    // draw a straight chord where a parallel should bow.
    points.push_back(project_km({from.lat_deg + (to.lat_deg - from.lat_deg) * share,
                                 from.lon_deg + (to.lon_deg - from.lon_deg) * share}));
  }
  return points;
}

bool is_between(double value, double low, double high) {
  return value >= low && value <= high;
}

}  // namespace

KmPosition project_km(LatLon at) {
  double x_m = 0;
  double y_m = 0;
  // The projection takes floats. Near 120 degrees neighbouring floats are about 0.000008 degrees
  // apart, less than a metre on the ground.
  projection::ll2lam(grid::grid_projection, static_cast<float>(at.lat_deg),
                     static_cast<float>(at.lon_deg), x_m, y_m);
  return {x_m / grid::metres_per_km, y_m / grid::metres_per_km};
}

std::span<const ReferencePlace> reference_places() {
  return places;
}

std::span<const LatLon> coast_and_borders() {
  return outline;
}

std::vector<KmPosition> projected_line(std::span<const LatLon> line) {
  std::vector<KmPosition> points;
  // Starts at the second point, so a line of no points or one point gives an empty result.
  for (std::size_t i = 1; i < line.size(); ++i) {
    std::vector<KmPosition> piece = line_between(line[i - 1], line[i]);
    // Each piece starts where the one before it ended.
    points.insert(points.end(), piece.begin() + (points.empty() ? 0 : 1), piece.end());
  }
  return points;
}

std::vector<GraticuleLine> graticule_lines(const KmBox& frame) {
  const FrameDegrees degrees = frame_degrees(frame);
  std::vector<GraticuleLine> lines;
  // Parallels come first, then meridians. Each runs from its lower to its higher degree, over the
  // whole widened range of the other coordinate.
  for (int lat = degrees.lat.first; lat <= degrees.lat.last; ++lat) {
    lines.push_back({true, lat,
                     line_between({double(lat), double(degrees.lon.first)},
                                  {double(lat), double(degrees.lon.last)})});
  }
  for (int lon = degrees.lon.first; lon <= degrees.lon.last; ++lon) {
    lines.push_back({false, lon,
                     line_between({double(degrees.lat.first), double(lon)},
                                  {double(degrees.lat.last), double(lon)})});
  }
  return lines;
}

std::optional<EdgeCrossing> label_crossing(const GraticuleLine& line, const KmBox& frame) {
  // A parallel runs west to east, a meridian south to north: each crosses its edge once.
  for (std::size_t i = 1; i < line.points.size(); ++i) {
    const KmPosition& a = line.points[i - 1];
    const KmPosition& b = line.points[i];
    // Strict on one side and inclusive on the other, so a point exactly on the edge counts once
    // and b.x - a.x is above zero for the division below. From (-2, 10) to (2, 14) with the edge
    // at 0, y is 10 + 4 * 2 / 4 = 12.
    if (line.is_parallel && a.x < frame.west && b.x >= frame.west) {
      const double y = a.y + (b.y - a.y) * (frame.west - a.x) / (b.x - a.x);
      if (is_between(y, frame.south, frame.north)) return EdgeCrossing{frame.west, y};
      // The line passes the edge's extension beyond a corner of the frame, so it gets no label and
      // the search ends.
      return std::nullopt;
    }
    if (!line.is_parallel && a.y < frame.south && b.y >= frame.south) {
      const double x = a.x + (b.x - a.x) * (frame.south - a.y) / (b.y - a.y);
      if (is_between(x, frame.west, frame.east)) return EdgeCrossing{x, frame.south};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string degree_label(const GraticuleLine& line) {
  std::string text = std::to_string(std::abs(line.degrees)) + "\u00b0";
  // Zero belongs to neither side; without this return the equator would be labelled S and the zero
  // meridian W.
  if (line.degrees == 0) return text;
  if (line.is_parallel) return text + (line.degrees > 0 ? "N" : "S");
  return text + (line.degrees > 0 ? "E" : "W");
}

}  // namespace gridexposure::map
