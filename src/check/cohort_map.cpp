/*
 * Turns loaded months and judged audit rows into counts and positions in one shared `input_`, from
 * which both pictures are drawn at the end. `add_loading` supplies the month and coverage side,
 * and `add_record` sends each checked row by its outcome to a cell count, a run-ending count or
 * `add_missed`. What is added after `write` reaches no picture, so the loading and the records
 * must come first.
 */
#include "check/cohort_map.h"

#include <limits>

#include "exposure/placement.h"
#include "grid/grid_model.h"
#include "map/map_pictures.h"
#include "map/store_coverage.h"

namespace gridexposure::check {
namespace {

// Guards the dereferences of `domain`, `x` and `y`: a row lacking one of them must not reach a
// per-cell count.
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
  // An unchecked row leaves no trace in the counts, whatever its outcome says.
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
      // The flag tells the two endings apart: true for a stop, false for an error.
      input_.count_run_ending(row.outcome == Outcome::stop);
      return;
  }
}

namespace {

// Where a record outside the grids would lie on them with an obvious slip undone: latitude and
// longitude swapped, or a longitude without its minus sign, as the run places either.
struct Slip {
  map::Miss kind;
  exposure::LocationPlacement at;
};
// The swap is tried first and wins when both slips would fit. For latitude 40 and longitude 75, it
// tries latitude 75 with longitude 40, then latitude 40 with longitude -75.
std::optional<Slip> slip_onto_grids(float lat_deg, float lon_deg) {
  exposure::LocationPlacement swapped = exposure::place_location(lon_deg, lat_deg);
  if (swapped.cell) return Slip{map::Miss::swapped, swapped};
  // Only a positive longitude can have lost its minus sign; written this way, the test turns away
  // NaN too.
  if (!(lon_deg > 0)) return std::nullopt;
  exposure::LocationPlacement signed_west = exposure::place_location(lat_deg, -lon_deg);
  if (signed_west.cell) return Slip{map::Miss::unsigned_longitude, signed_west};
  return std::nullopt;
}

}  // namespace

void CohortMap::add_missed(const AuditRow& row, map::Miss kind) {
  constexpr double nowhere = std::numeric_limits<double>::quiet_NaN();
  if (row.lat_deg && row.lon_deg) {
    // The run's own projection and placement give the position.
    if (kind == map::Miss::outside_grids) {
      if (const std::optional<Slip> slip = slip_onto_grids(*row.lat_deg, *row.lon_deg)) {
        input_.add_missed_position(slip->kind, slip->at.x_km, slip->at.y_km);
        // Returning here keeps the record from being added a second time under its original kind.
        return;
      }
    }
    const exposure::LocationPlacement at = exposure::place_location(*row.lat_deg, *row.lon_deg);
    input_.add_missed_position(kind, at.x_km, at.y_km);
  } else if (has_cell(row)) {
    const grid::CellCentre centre = grid::cell_centre_km(*row.domain, *row.x, *row.y);
    input_.add_missed_position(kind, centre.x_km, centre.y_km);
  } else {
    // With neither coordinates nor a cell, the miss is still passed on, with NaN for its position.
    input_.add_missed_position(kind, nowhere, nowhere);
  }
}

std::optional<std::string> CohortMap::write(int64_t record_lines,
                                            const std::optional<std::string>& map_path,
                                            const std::optional<std::string>& months_path) {
  input_.set_record_lines(record_lines);
  std::optional<std::string> failure;
  if (map_path) failure = map::write_cohort_picture(input_, *map_path);
  // A failure of the first picture skips the second, so the message returned is that of the first
  // failure.
  if (!failure && months_path) failure = map::write_month_picture(input_, *months_path);
  // Reached after a reported failure as well, since failures come back as values up to here.
  map::release_picture_caches();
  return failure;
}

}  // namespace gridexposure::check
