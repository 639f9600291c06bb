// What a picture of a cohort on the grids shows, gathered record by record while gridcheck
// audits a period table and loads the monthly files. Nothing here decides anything: gridcheck
// applies the run's rules and reports each outcome to this collector.
//
// Its size is fixed (about 1 MB) whatever the number of records: per domain and cell the number
// of placed records and of records on a cell without data, the run's coverage mask, and per
// month whether the monthly file was found and which cells it held rows for; the positions of
// records outside the accepted cells are kept on a 1 km lattice over the picture's frame (a
// record beyond the frame is only counted). Cells, domains, years and months outside the store's
// bounds are ignored, so a bad row or record never reaches memory it does not own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "grid/grid_model.h"
#include "map/map_geometry.h"

namespace gridexposure::map {

class MapInput {
 public:
  MapInput();

  // The period table's record lines, and how many of them the run would place on a cell.
  void set_record_counts(int64_t records, int64_t placed);
  // A record the run would place on (x, y) of `domain` (an empty window counts as placed).
  void count_placed(grid::Domain domain, int32_t x, int32_t y);
  // A record on an accepted cell that no monthly file holds a row for.
  void count_on_cell_without_data(grid::Domain domain, int32_t x, int32_t y);
  // A record outside both grids' accepted cells, at its projected position in kilometres.
  void add_unplaced_position(double x_km, double y_km);

  // The run's coverage mask: some monthly file of `domain` held a row for the cell.
  void mark_cell_with_data(grid::Domain domain, int32_t x, int32_t y);
  // The monthly file of `domain` for year and month (1 to 12) was found and read.
  void mark_month_file_found(grid::Domain domain, int32_t year, int32_t month);
  // That file held a row for cell (x, y).
  void mark_month_row(grid::Domain domain, int32_t year, int32_t month, int32_t x, int32_t y);

  int64_t records() const { return records_; }
  int64_t placed() const { return placed_; }
  uint32_t placed_on(grid::Domain domain, int32_t x, int32_t y) const;
  uint32_t without_data_on(grid::Domain domain, int32_t x, int32_t y) const;
  uint32_t most_placed_on_one_cell() const;
  int64_t on_cells_without_data() const { return on_cells_without_data_; }
  bool has_data(grid::Domain domain, int32_t x, int32_t y) const;
  bool month_file_found(grid::Domain domain, int32_t month_index) const;
  bool month_row(grid::Domain domain, int32_t month_index, int32_t x, int32_t y) const;
  // Months (of 36) whose file for `domain` was found and held at least one row.
  int32_t months_with_data(grid::Domain domain) const;

  // The unplaced positions on the frame's 1 km lattice, as the centres of their lattice squares.
  struct KmPoint {
    double x, y;
  };
  std::vector<KmPoint> unplaced_positions() const;
  int64_t unplaced_count() const { return unplaced_count_; }
  int64_t unplaced_beyond_frame() const { return unplaced_beyond_frame_; }

 private:
  static bool is_cell(grid::Domain domain, int32_t x, int32_t y);
  static int32_t cell_slot(grid::Domain domain, int32_t x, int32_t y);
  static int32_t month_slot(grid::Domain domain, int32_t year, int32_t month);

  int64_t records_ = 0;
  int64_t placed_ = 0;
  std::vector<uint32_t> placed_counts_;
  std::vector<uint32_t> without_data_counts_;
  std::vector<uint8_t> with_data_;
  std::array<bool, grid::domain_count * month_count> file_found_{};
  std::array<int32_t, grid::domain_count * month_count> month_rows_held_{};
  std::vector<uint8_t> month_rows_;
  KmBox frame_;
  int32_t lattice_columns_;
  int32_t lattice_rows_;
  std::vector<uint8_t> unplaced_lattice_;
  int64_t on_cells_without_data_ = 0;
  int64_t unplaced_count_ = 0;
  int64_t unplaced_beyond_frame_ = 0;
};

}  // namespace gridexposure::map
