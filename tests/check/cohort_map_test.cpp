// The map's records as the audit judges them: each outcome counted as the audit counts it and
// named by the audit's own word.
#include "check/cohort_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map/map_pictures.h"

namespace gridexposure::check {
namespace {

// Only the outcome and coordinates are set; is_by_location, the domain and the cell keep
// AuditRow's defaults, so this row relies on them, where on_cell clears is_by_location itself.
AuditRow located(Outcome outcome, float lat_deg, float lon_deg) {
  AuditRow row;
  row.outcome = outcome;
  row.lat_deg = lat_deg;
  row.lon_deg = lon_deg;
  return row;
}

// Latitude and longitude stay at their defaults: the row is identified by its domain and cell
// alone.
AuditRow on_cell(Outcome outcome, grid::Domain domain, int32_t x, int32_t y) {
  AuditRow row;
  row.outcome = outcome;
  row.is_by_location = false;
  row.domain = domain;
  row.x = x;
  row.y = y;
  return row;
}

TEST(CohortMap, CountsAndNamesEveryOutcomeAsTheAuditDoes) {
  CohortMap map;
  // Four rows share North (36, 94) under three outcomes, so a count that ignored the outcome would
  // give 4 there instead of 2 placed and 1 empty window.
  const std::vector<AuditRow> rows = {
      on_cell(Outcome::placed, grid::Domain::North, 36, 94),
      on_cell(Outcome::placed, grid::Domain::North, 36, 94),
      on_cell(Outcome::empty_window, grid::Domain::North, 36, 94),
      on_cell(Outcome::no_data_cell, grid::Domain::South, 10, 10),
      located(Outcome::outside_grids, -121.5f, 38.5f),  // swapped, it lies on North
      located(Outcome::outside_grids, 45.5f, -121.5f),  // beyond the picture, north
      located(Outcome::outside_grids, 34.0f, 118.0f),   // with a minus sign, it lies on South
      on_cell(Outcome::outside_accepted_cells, grid::Domain::North, 2, 80),
      on_cell(Outcome::stop, grid::Domain::North, 36, 94),
  };
  for (const AuditRow& row : rows) map.add_record(row);
  const map::MapInput& input = map.input();
  EXPECT_EQ(input.placed(), 2);
  EXPECT_EQ(input.placed_on(grid::Domain::North, 36, 94), 2u) << "the empty window not counted";
  EXPECT_EQ(input.empty_windows_on(grid::Domain::North, 36, 94), 1u);
  // The three outside_grids rows part here: (-121.5, 38.5) counts as swapped, (34, 118) as
  // unsigned_longitude, and 45.5 north stays a plain miss beyond the frame.
  EXPECT_EQ(input.missed(map::Miss::swapped), 1);
  EXPECT_EQ(input.missed(map::Miss::unsigned_longitude), 1);
  EXPECT_EQ(input.beyond_frame(map::Miss::outside_grids).north, 1);

  const std::vector<map::LegendLine> legend = map::record_legend(input);
  std::string text;
  for (const map::LegendLine& line : legend) text += line.text + "\n";
  // These four outcomes have one row each. With nine rows in all no count reaches 10, so ": 1"
  // cannot match the start of a longer number.
  for (Outcome outcome : {Outcome::empty_window, Outcome::outside_accepted_cells,
                          Outcome::no_data_cell, Outcome::stop}) {
    SCOPED_TRACE(std::string(outcome_word(outcome)));
    EXPECT_NE(text.find(std::string(outcome_word(outcome)) + ": 1"), std::string::npos) << text;
  }
  // 1 swapped + 1 unsigned + 1 beyond the frame = 3: the legend's total must join what the map
  // input keeps apart.
  EXPECT_NE(text.find(std::string(outcome_word(Outcome::outside_grids)) + ": 3"), std::string::npos)
      << "the swapped record and the one without its minus sign are outside-grids too";
}

}  // namespace
}  // namespace gridexposure::check
