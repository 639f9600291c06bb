/*
 * Collects what the pictures need to know: counts per cell, which months have files and rows, and
 * where missed records lie. The count, mark and add methods fill flat arrays, and the const
 * methods read them back through the same slot arithmetic. Coordinates are checked on both sides,
 * so a cell off the grid is skipped when writing and reads as zero or false. The overall tallies
 * still include such a record. Missed positions are kept only as flags on a coarse lattice over
 * the cohort frame, which bounds their memory however many records there are.
 */
#include "map/map_input.h"

#include <algorithm>
#include <cmath>

namespace gridexposure::map {
namespace {

constexpr int32_t cells_per_domain = grid::cell_columns * grid::cell_rows;
constexpr double lattice_km = 1.0;

int32_t lattice_size(double km) {
  // Rounds up so that a part of a square at the far edge still has a place.
  return static_cast<int32_t>(std::ceil(km / lattice_km));
}

bool is_domain(grid::Domain domain) {
  return grid::domain_index(domain) < grid::domain_count;
}
int32_t index_of(grid::Domain domain) {
  return static_cast<int32_t>(grid::domain_index(domain));
}

}  // namespace

// Members are initialised in the order the class declares them, not the order written here, so
// frame_ and the two lattice sizes must be declared ahead of what is computed from them.
MapInput::MapInput()
    : placed_counts_(grid::domain_count * cells_per_domain, 0),
      empty_window_counts_(grid::domain_count * cells_per_domain, 0),
      without_data_counts_(grid::domain_count * cells_per_domain, 0),
      with_data_(grid::domain_count * cells_per_domain, 0),
      month_rows_(static_cast<size_t>(grid::domain_count) * month_count * cells_per_domain, 0),
      frame_(cohort_frame_km()),
      lattice_columns_(lattice_size(frame_.width())),
      lattice_rows_(lattice_size(frame_.height())),
      missed_lattice_(static_cast<size_t>(lattice_columns_) * lattice_rows_, 0) {}

bool MapInput::is_cell(grid::Domain domain, int32_t x, int32_t y) {
  return is_domain(domain) && x >= 1 && x <= grid::cell_columns && y >= 1 && y <= grid::cell_rows;
}

// Orders by domain, then row, then column, and needs a cell that passed is_cell. With 102 columns
// and 108 rows a domain has 11016 cells, so cell (3, 2) of the domain with index 1 is 11016 + 102
// + 2 = 11120.
int32_t MapInput::cell_slot(grid::Domain domain, int32_t x, int32_t y) {
  return index_of(domain) * cells_per_domain + (y - 1) * grid::cell_columns + (x - 1);
}

// Gives -1 for a domain, year or month out of range, which callers must test before indexing. With
// 36 months from 2014, March 2015 in the domain with index 1 is 36 + 12 + 2 = 50.
int32_t MapInput::month_slot(grid::Domain domain, int32_t year, int32_t month) {
  if (!is_domain(domain) || year < grid::iyear_start || year > grid::iyear_end || month < 1 ||
      month > grid::months_per_year) {
    return -1;
  }
  return index_of(domain) * month_count + (year - grid::iyear_start) * grid::months_per_year +
         (month - 1);
}

void MapInput::count_placed(grid::Domain domain, int32_t x, int32_t y) {
  // Counted before the cell check, so the total can exceed the sum over the cells.
  ++placed_;
  if (is_cell(domain, x, y)) ++placed_counts_[cell_slot(domain, x, y)];
}

void MapInput::count_empty_window(grid::Domain domain, int32_t x, int32_t y) {
  ++empty_windows_;
  if (is_cell(domain, x, y)) ++empty_window_counts_[cell_slot(domain, x, y)];
}

void MapInput::count_run_ending(bool is_stop) {
  ++(is_stop ? stops_ : errors_);
}

int64_t MapInput::not_placed() const {
  int64_t count = on_cells_without_data_ + stops_ + errors_;
  for (int64_t kind_count : missed_) count += kind_count;
  return count;
}

int64_t MapInput::not_reached() const {
  // Empty windows are subtracted on their own because not_placed leaves them out. The floor of 0
  // covers a record total lower than the outcomes counted.
  return std::max<int64_t>(0, records_ - placed_ - empty_windows_ - not_placed());
}

void MapInput::count_on_cell_without_data(grid::Domain domain, int32_t x, int32_t y) {
  ++on_cells_without_data_;
  if (is_cell(domain, x, y)) ++without_data_counts_[cell_slot(domain, x, y)];
}

namespace {

void count_beyond(BeyondFrame& beyond, const KmBox& frame, double x_km, double y_km) {
  // Tested first, since comparisons with NaN are false and would assign the record to an arbitrary
  // side.
  if (std::isnan(x_km) || std::isnan(y_km)) {
    ++beyond.without_position;
    return;
  }
  const double east_of = x_km - frame.east;
  const double west_of = frame.west - x_km;
  const double north_of = y_km - frame.north;
  const double south_of = frame.south - y_km;
  const double across = std::max(east_of, west_of);
  // Each distance is negative on the inner side of its edge, so the larger of a pair is the real
  // overshoot. A point 30 km east and 50 km north of the frame counts as north; on a tie, north or
  // south wins over east or west.
  if (std::max(north_of, south_of) >= across) {
    ++(north_of > south_of ? beyond.north : beyond.south);
  } else {
    ++(east_of > west_of ? beyond.east : beyond.west);
  }
}

}  // namespace

void MapInput::add_missed_position(Miss kind, double x_km, double y_km) {
  const auto k = static_cast<std::size_t>(kind);
  ++missed_[k];
  // Written so that a NaN lands beyond the frame.
  if (!(x_km >= frame_.west && x_km < frame_.east && y_km >= frame_.south && y_km < frame_.north)) {
    count_beyond(beyond_[k], frame_, x_km, y_km);
    return;
  }
  int32_t column =
      std::min(static_cast<int32_t>((x_km - frame_.west) / lattice_km), lattice_columns_ - 1);
  // Rows count down from the north. A point exactly on the south edge is accepted above and would
  // give an index one past the last row, so it is pulled back.
  int32_t row =
      std::min(static_cast<int32_t>((frame_.north - y_km) / lattice_km), lattice_rows_ - 1);
  // Each kind has its own bit, so one square can hold several kinds at once, and a repeated
  // position changes nothing here although missed_ counts it.
  missed_lattice_[static_cast<size_t>(row) * lattice_columns_ + column] |=
      static_cast<uint8_t>(1u << k);
}

void MapInput::mark_cell_with_data(grid::Domain domain, int32_t x, int32_t y) {
  if (is_cell(domain, x, y)) with_data_[cell_slot(domain, x, y)] = 1;
}

void MapInput::mark_month_file_found(grid::Domain domain, int32_t year, int32_t month) {
  int32_t slot = month_slot(domain, year, month);
  if (slot >= 0) file_found_[slot] = true;
}

void MapInput::mark_month_row(grid::Domain domain, int32_t year, int32_t month, int32_t x,
                              int32_t y) {
  int32_t slot = month_slot(domain, year, month);
  if (slot < 0 || !is_cell(domain, x, y)) return;
  uint8_t& row =
      month_rows_[static_cast<size_t>(slot % month_count) * grid::domain_count * cells_per_domain +
                  cell_slot(domain, x, y)];
  // Must come before the flag is set: a row reported twice for the same cell and month is then
  // counted once.
  if (row == 0) ++month_rows_held_[slot];
  row = 1;
}

uint32_t MapInput::placed_on(grid::Domain domain, int32_t x, int32_t y) const {
  return is_cell(domain, x, y) ? placed_counts_[cell_slot(domain, x, y)] : 0;
}

uint32_t MapInput::empty_windows_on(grid::Domain domain, int32_t x, int32_t y) const {
  return is_cell(domain, x, y) ? empty_window_counts_[cell_slot(domain, x, y)] : 0;
}

uint32_t MapInput::without_data_on(grid::Domain domain, int32_t x, int32_t y) const {
  return is_cell(domain, x, y) ? without_data_counts_[cell_slot(domain, x, y)] : 0;
}

uint32_t MapInput::most_placed_on_one_cell() const {
  // Covers both domains together. The array is never empty, as the constructor sizes it for every
  // cell, so the iterator can be dereferenced even when nothing was placed.
  return *std::max_element(placed_counts_.begin(), placed_counts_.end());
}

bool MapInput::has_data(grid::Domain domain, int32_t x, int32_t y) const {
  return is_cell(domain, x, y) && with_data_[cell_slot(domain, x, y)] != 0;
}

bool MapInput::month_file_found(grid::Domain domain, int32_t month_index) const {
  if (!is_domain(domain) || month_index < 0 || month_index >= month_count) return false;
  return file_found_[index_of(domain) * month_count + month_index];
}

bool MapInput::month_row(grid::Domain domain, int32_t month_index, int32_t x, int32_t y) const {
  if (month_index < 0 || month_index >= month_count || !is_cell(domain, x, y)) return false;
  return month_rows_[static_cast<size_t>(month_index) * grid::domain_count * cells_per_domain +
                     cell_slot(domain, x, y)] != 0;
}

int32_t MapInput::months_with_data(grid::Domain domain) const {
  int32_t months = 0;
  if (!is_domain(domain)) return 0;
  for (int32_t month_index = 0; month_index < month_count; ++month_index) {
    int32_t slot = index_of(domain) * month_count + month_index;
    // A month counts only if its file was found and at least one row was marked; the two marks may
    // arrive in either order.
    if (file_found_[slot] && month_rows_held_[slot] > 0) ++months;
  }
  return months;
}

std::vector<MapInput::KmPoint> MapInput::missed_positions(Miss kind) const {
  const auto bit = static_cast<uint8_t>(1u << static_cast<uint32_t>(kind));
  std::vector<KmPoint> points;
  for (int32_t row = 0; row < lattice_rows_; ++row) {
    for (int32_t column = 0; column < lattice_columns_; ++column) {
      if ((missed_lattice_[static_cast<size_t>(row) * lattice_columns_ + column] & bit) == 0) {
        continue;
      }
      // Returns the middle of the square, not the record's own position, so a point can be off by
      // about 0.7 km, less than a pixel on the cohort map.
      points.push_back(
          {frame_.west + (column + 0.5) * lattice_km, frame_.north - (row + 0.5) * lattice_km});
    }
  }
  return points;
}

}  // namespace gridexposure::map
