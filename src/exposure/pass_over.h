// Why the run passes a period record over without output: the rule that decided it. The run
// says nothing of it; the tools word each rule in their table (check/audit_words.h).
#pragma once

#include <cstdint>

namespace gridexposure::exposure {

enum class PassOver : uint8_t {
  none,
  outside_grids,         // beyond both grids, or a position that is not a number
  between_grids,         // the strip of projected y from -235 to -211 km
  north_columns_1_to_6,  // inside the North grid, in columns never accepted
  south_rows_61_to_108,  // inside the South grid, in rows never accepted
  outside_north_cells,   // a named North cell beyond the grid's 102 x 108 cells
  outside_south_cells,   // a named South cell beyond the grid's 102 x 108 cells
  no_data_cell,          // no monthly file of the domain has a row for the cell
};

}  // namespace gridexposure::exposure
