#include "check/cohort_map.h"

#include <limits>

#include "exposure/placement.h"
#include "grid/grid_model.h"
#include "map/map_pictures.h"
#include "map/store_coverage.h"

namespace gridexposure::check {
namespace {

bool has_cell(const AuditRow& row) {
  return row.domain && row.x && row.y;
}

}  // namespace

CohortMap::CohortMap() {
  input_.set_outcome_words({outcome_word(Outcome::placed), outcome_word(Outcome::empty_window),
                            outcome_word(Outcome::outside_grids),
                            outcome_word(Outcome::outside_accepted_cells),
                            outcome_word(Outcome::no_data_cell), outcome_word(Outcome::stop),
                            outcome_word(Outcome::error)});
}

void CohortMap::add_loading(const LoadingCheck& loading, const store::ConcentrationStore& store,
                            const store::CoverageMask& mask) {
  for (const MonthlyFileCheck& file : loading.files) {
    if (file.is_found) {
      input_.mark_month_file_found(file.file.domain, file.file.year, file.file.month);
    }
  }
  map::add_store_coverage(input_, store, mask);
}

void CohortMap::add_record(const AuditRow& row) {
  if (!row.is_checked) return;
  switch (row.outcome) {
    case Outcome::placed:
      if (has_cell(row)) input_.count_placed(*row.domain, *row.x, *row.y);
      return;
    case Outcome::empty_window:
      if (has_cell(row)) input_.count_empty_window(*row.domain, *row.x, *row.y);
      return;
    case Outcome::no_data_cell:
      if (has_cell(row)) input_.count_on_cell_without_data(*row.domain, *row.x, *row.y);
      return;
    case Outcome::outside_grids:
      add_missed(row, map::Miss::outside_grids);
      return;
    case Outcome::outside_accepted_cells:
      add_missed(row, map::Miss::outside_accepted_cells);
      return;
    case Outcome::stop:
    case Outcome::error:
      input_.count_run_ending(row.outcome == Outcome::stop);
      return;
  }
}

void CohortMap::add_missed(const AuditRow& row, map::Miss kind) {
  constexpr double nowhere = std::numeric_limits<double>::quiet_NaN();
  if (row.lat_deg && row.lon_deg) {
    // The run's own projection and placement give the position; a record outside the grids that
    // the run would place with latitude and longitude swapped is drawn where it would lie so.
    const bool is_swapped = kind == map::Miss::outside_grids &&
                            exposure::place_by_location(*row.lon_deg, *row.lat_deg).has_value();
    const exposure::LocationPlacement at =
        is_swapped ? exposure::place_location(*row.lon_deg, *row.lat_deg)
                   : exposure::place_location(*row.lat_deg, *row.lon_deg);
    input_.add_missed_position(is_swapped ? map::Miss::swapped : kind, at.x_km, at.y_km);
  } else if (has_cell(row)) {
    const grid::CellCentre centre = grid::cell_centre_km(*row.domain, *row.x, *row.y);
    input_.add_missed_position(kind, centre.x_km, centre.y_km);
  } else {
    input_.add_missed_position(kind, nowhere, nowhere);
  }
}

std::optional<std::string> CohortMap::write(int64_t record_lines,
                                            const std::optional<std::string>& map_path,
                                            const std::optional<std::string>& months_path) {
  input_.set_record_lines(record_lines);
  std::optional<std::string> failure;
  if (map_path) failure = map::write_cohort_picture(input_, *map_path);
  if (!failure && months_path) failure = map::write_month_picture(input_, *months_path);
  map::release_picture_caches();
  return failure;
}

}  // namespace gridexposure::check
