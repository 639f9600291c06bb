// What a picture of a cohort on the grids shows, gathered record by record while gridcheck
// audits a period table and loads the monthly files. Nothing here decides anything: gridcheck
// applies the run's rules and reports each outcome to this collector.
//
// Its size is fixed (about 1 MB) whatever the number of records: per domain and cell the number
// of placed records and of records on a cell without data, the run's coverage mask, and per
// month whether the monthly file was found and which cells it held rows for; the positions of
// records outside the accepted cells are kept on a 1 km lattice over the picture's frame, one
// flag per kind (a record beyond the frame is only counted, by the side of the frame it lies
// beyond). Cells, domains, years and months outside the store's bounds are ignored, so a bad row
// or record never reaches memory it does not own.
//
// The records are counted by the audit's outcomes, and the picture names each outcome by the
// audit's own word (OutcomeWords, given by the checker), so that the map, the audit and the
// summary count and name every record alike.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "grid/grid_model.h"
#include "map/map_geometry.h"

namespace gridexposure::map {

// The records drawn at a position of their own rather than counted on a cell.
enum class Miss : uint8_t {
  outside_grids,           // at its projected position, or at its named cell's centre
  swapped,                 // outside the grids, drawn where it lies with latitude and longitude
                           // swapped, which is on the grids
  outside_accepted_cells,  // on a cell of the store that no record is ever placed on
  unsigned_longitude,      // outside the grids, drawn where it lies with a minus sign before its
                           // longitude, which is on the grids
};
inline constexpr int32_t miss_kinds = 4;

// The audit's word for each outcome the picture names.
struct OutcomeWords {
  std::string_view placed, empty_window, outside_grids, outside_accepted_cells, no_data_cell, stop,
      error;
};

// Records beyond the picture's frame, by the side they lie beyond: north or south when they lie
// further beyond it that way than east or west.
struct BeyondFrame {
  int64_t north = 0, east = 0, south = 0, west = 0;
  int64_t without_position = 0;  // a position that is not a number
  int64_t total() const { return north + east + south + west + without_position; }
};

class MapInput {
 public:
  MapInput();

  // The period table's record lines: those the run does not reach are the ones not counted below.
  void set_record_lines(int64_t records) { records_ = records; }
  void set_outcome_words(const OutcomeWords& words) { words_ = words; }

  // A record the run places on (x, y) of `domain`, its window holding months of 2014-2016.
  void count_placed(grid::Domain domain, int32_t x, int32_t y);
  // A record the run places on (x, y) whose window is empty.
  void count_empty_window(grid::Domain domain, int32_t x, int32_t y);
  // A record on an accepted cell that no monthly file holds a row for.
  void count_on_cell_without_data(grid::Domain domain, int32_t x, int32_t y);
  // A record of `kind` at its position in kilometres (NaN when it has none).
  void add_missed_position(Miss kind, double x_km, double y_km);
  // The record at which the run would stop or fail.
  void count_run_ending(bool is_stop);

  // The run's coverage mask: some monthly file of `domain` held a row for the cell.
  void mark_cell_with_data(grid::Domain domain, int32_t x, int32_t y);
  // The monthly file of `domain` for year and month (1 to 12) was found and read.
  void mark_month_file_found(grid::Domain domain, int32_t year, int32_t month);
  // That file held a row for cell (x, y).
  void mark_month_row(grid::Domain domain, int32_t year, int32_t month, int32_t x, int32_t y);

  int64_t records() const { return records_; }
  const OutcomeWords& words() const { return words_; }
  int64_t placed() const { return placed_; }
  int64_t empty_windows() const { return empty_windows_; }
  int64_t stops() const { return stops_; }
  int64_t errors() const { return errors_; }
  // Records the run reaches that it places on no cell: every kind but placed and empty window.
  int64_t not_placed() const;
  // Record lines the run does not reach, as it ends before them.
  int64_t not_reached() const;
  uint32_t placed_on(grid::Domain domain, int32_t x, int32_t y) const;
  uint32_t empty_windows_on(grid::Domain domain, int32_t x, int32_t y) const;
  uint32_t without_data_on(grid::Domain domain, int32_t x, int32_t y) const;
  uint32_t most_placed_on_one_cell() const;
  int64_t on_cells_without_data() const { return on_cells_without_data_; }
  bool has_data(grid::Domain domain, int32_t x, int32_t y) const;
  bool month_file_found(grid::Domain domain, int32_t month_index) const;
  bool month_row(grid::Domain domain, int32_t month_index, int32_t x, int32_t y) const;
  // Months (of 36) whose file for `domain` was found and held at least one row.
  int32_t months_with_data(grid::Domain domain) const;

  // The positions of `kind` on the frame's 1 km lattice, as the centres of their lattice squares.
  struct KmPoint {
    double x, y;
  };
  std::vector<KmPoint> missed_positions(Miss kind) const;
  int64_t missed(Miss kind) const { return missed_[static_cast<std::size_t>(kind)]; }
  const BeyondFrame& beyond_frame(Miss kind) const {
    return beyond_[static_cast<std::size_t>(kind)];
  }

 private:
  static bool is_cell(grid::Domain domain, int32_t x, int32_t y);
  static int32_t cell_slot(grid::Domain domain, int32_t x, int32_t y);
  static int32_t month_slot(grid::Domain domain, int32_t year, int32_t month);

  int64_t records_ = 0;
  OutcomeWords words_;
  int64_t placed_ = 0;
  int64_t empty_windows_ = 0;
  int64_t stops_ = 0;
  int64_t errors_ = 0;
  std::vector<uint32_t> placed_counts_;
  std::vector<uint32_t> empty_window_counts_;
  std::vector<uint32_t> without_data_counts_;
  std::vector<uint8_t> with_data_;
  std::array<bool, grid::domain_count * month_count> file_found_{};
  std::array<int32_t, grid::domain_count * month_count> month_rows_held_{};
  std::vector<uint8_t> month_rows_;
  KmBox frame_;
  int32_t lattice_columns_;
  int32_t lattice_rows_;
  // One bit per kind of Miss.
  std::vector<uint8_t> missed_lattice_;
  int64_t on_cells_without_data_ = 0;
  std::array<int64_t, miss_kinds> missed_{};
  std::array<BeyondFrame, miss_kinds> beyond_{};
};

}  // namespace gridexposure::map
