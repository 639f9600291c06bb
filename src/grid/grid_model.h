// The fixed grid model of a run: every constant a stage works with. None can be changed at run
// time; there are no options, no configuration file and no environment settings. This header
// depends on nothing, so every module takes its constants from here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace gridexposure::grid {

// Years held by the store, and the window of every record.
inline constexpr int32_t iyear_start = 2014;
inline constexpr int32_t iyear_end = 2016;
inline constexpr int32_t months_per_year = 12;

// Domain 1 is North, domain 2 South.
inline constexpr int32_t domain_north = 1;
inline constexpr int32_t domain_south = 2;
inline constexpr int32_t domain_count = 2;

// Pieces of the monthly file names: "PM_Zuvo_" + word + "CA4KM." + yyyy + mm + ".csv".
inline constexpr std::string_view file_name_prefix = "PM_Zuvo_";
inline constexpr std::array<std::string_view, domain_count> domain_file_words = {"NORTH", "SOUTH"};
inline constexpr std::string_view file_name_grid = "CA4KM.";
inline constexpr std::string_view file_name_suffix = ".csv";
inline constexpr int32_t file_name_length = 256;

// Domain names in period records.
inline constexpr std::array<std::string_view, domain_count> domain_record_names = {"North",
                                                                                   "South"};

// The Lambert conformal conic projection of both grids, in degrees (single precision).
inline constexpr float first_standard_parallel_deg = 30.0f;
inline constexpr float second_standard_parallel_deg = 60.0f;
inline constexpr float reference_lat_deg = 37.0f;
inline constexpr float reference_lon_deg = -120.5f;

// Lower-left corner of cell (1, 1) of each grid, in projected kilometres (single precision).
inline constexpr float south_origin_x_km = -33.0f;
inline constexpr float south_origin_y_km = -475.0f;
inline constexpr float north_origin_x_km = -225.0f;
inline constexpr float north_origin_y_km = -211.0f;
inline constexpr double metres_per_km = 1000.0;
inline constexpr double cell_size_km = 4.0;

// Cell extents of the store, the same for both domains.
inline constexpr int32_t cell_columns = 102;
inline constexpr int32_t cell_rows = 108;

// Cells a period record may be placed on.
struct CellRange {
  int32_t x_first, x_last, y_first, y_last;
  bool contains(int32_t x, int32_t y) const {
    return x >= x_first && x <= x_last && y >= y_first && y <= y_last;
  }
};
inline constexpr CellRange north_accepted_cells = {7, 102, 1, 108};
inline constexpr CellRange south_accepted_cells = {1, 102, 1, 60};

// Every loaded value is raised to at least this (bit pattern 0DA24260).
inline constexpr float smallest_concentration = 1e-30f;

// A monthly file header needs an x column, a y column and at least one value column.
inline constexpr int32_t fewest_header_fields = 3;

// Dates a period record may carry (fixed, not derived from the store's years).
inline constexpr int32_t earliest_record_year = 1916;
inline constexpr int32_t latest_record_year = 2016;

// Month columns headed in every value file: "t1" to "t144".
inline constexpr int32_t value_file_month_columns = 144;

// Stream numbers: the monthly file being read, and the value file of header field i (20 + i).
inline constexpr int32_t monthly_file_stream = 10;
inline constexpr int32_t value_file_stream_base = 20;

}  // namespace gridexposure::grid
