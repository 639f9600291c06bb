// The fixed grid model of a run: every constant a stage works with. None can be changed at run
// time; there are no options, no configuration file and no environment settings. This header
// depends on nothing, so every module takes its constants from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace gridexposure::grid {

// Years held by the store, and the window of every record.
inline constexpr int32_t iyear_start = 2014;
inline constexpr int32_t iyear_end = 2016;
inline constexpr int32_t months_per_year = 12;

// The two grids. Domain 1 is North, domain 2 South: the store and the file order take them so.
enum class Domain : int32_t { North = 1, South = 2 };
inline constexpr int32_t domain_count = 2;
inline constexpr std::array<Domain, domain_count> domains = {Domain::North, Domain::South};

// Position of a domain, from 0, in every per-domain table and block.
constexpr std::size_t domain_index(Domain domain) {
  return static_cast<std::size_t>(domain) - 1;
}

// The domain's word in period records ("North", "South") and in monthly file names ("NORTH",
// "SOUTH").
constexpr std::string_view record_word(Domain domain) {
  constexpr std::array<std::string_view, domain_count> words = {"North", "South"};
  return words[domain_index(domain)];
}
constexpr std::string_view file_word(Domain domain) {
  constexpr std::array<std::string_view, domain_count> words = {"NORTH", "SOUTH"};
  return words[domain_index(domain)];
}

// The domain whose record word is `word` exactly, if any.
constexpr std::optional<Domain> domain_of_record_word(std::string_view word) {
  for (const Domain domain : domains) {
    if (word == record_word(domain)) return domain;
  }
  return std::nullopt;
}

// A Lambert conformal conic projection, in degrees (single precision): the two standard
// parallels, the reference latitude (y = 0) and the reference longitude (x = 0).
struct LambertParameters {
  float first_parallel_deg;
  float second_parallel_deg;
  float reference_lat_deg;
  float reference_lon_deg;
};

// The projection of both grids.
inline constexpr LambertParameters grid_projection = {30.0f, 60.0f, 37.0f, -120.5f};

// Lower-left corner of cell (1, 1) of a grid, in projected kilometres (single precision), and the
// cells' size.
struct GridOrigin {
  float x_km;
  float y_km;
};
constexpr GridOrigin grid_origin(Domain domain) {
  constexpr std::array<GridOrigin, domain_count> origins = {
      {{-225.0f, -211.0f}, {-33.0f, -475.0f}}};
  return origins[domain_index(domain)];
}
inline constexpr double metres_per_km = 1000.0;
inline constexpr double cell_size_km = 4.0;

// Cell extents of the store, the same for both domains.
inline constexpr int32_t cell_columns = 102;
inline constexpr int32_t cell_rows = 108;

// The centre of cell (x, y) of a domain in projected kilometres, x east and y north: cell (x, y)
// spans origin + (x - 1 .. x) * cell size on each axis. Any numbers, in the store or not.
struct CellCentre {
  double x_km, y_km;
};
constexpr CellCentre cell_centre_km(Domain domain, int32_t x, int32_t y) {
  const GridOrigin origin = grid_origin(domain);
  return {origin.x_km + (static_cast<double>(x) - 0.5) * cell_size_km,
          origin.y_km + (static_cast<double>(y) - 0.5) * cell_size_km};
}

// Cells a period record may be placed on.
struct CellRange {
  int32_t x_first, x_last, y_first, y_last;
  bool contains(int32_t x, int32_t y) const {
    return x >= x_first && x <= x_last && y >= y_first && y <= y_last;
  }
};
constexpr CellRange accepted_cells(Domain domain) {
  constexpr std::array<CellRange, domain_count> ranges = {{{7, 102, 1, 108}, {1, 102, 1, 60}}};
  return ranges[domain_index(domain)];
}

// Every loaded value is raised to at least this (bit pattern 0DA24260).
inline constexpr float smallest_concentration = 1e-30f;

// A monthly file header needs an x column, a y column and at least one value column.
inline constexpr int32_t fewest_header_fields = 3;

// Dates a period record may carry (fixed, not derived from the store's years).
inline constexpr int32_t earliest_record_year = 1916;
inline constexpr int32_t latest_record_year = 2016;

// Month columns headed in every value file: "t1" to "t144".
inline constexpr int32_t value_file_month_columns = 144;

}  // namespace gridexposure::grid
