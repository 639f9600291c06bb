// What the pictures show of the loaded monthly files, read off the store and the mask the run's
// own loading filled: nothing here reads a file or judges a row again.
#pragma once

#include "map/map_input.h"
#include "store/concentration_store.h"

namespace gridexposure::map {

// The run's coverage mask, and per month the cells that month's file put a row in the store for
// (a row leaves every value it reached at 1e-30 or more; no row leaves the element 0). Which
// files were found the caller marks itself (MapInput::mark_month_file_found).
void add_store_coverage(MapInput& input, const store::ConcentrationStore& store,
                        const store::CoverageMask& mask);

}  // namespace gridexposure::map
