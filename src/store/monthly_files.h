// Loading the monthly concentration files into the store and the mask (what each file means:
// monthly_rules.h).
//
// For each year 2014 to 2016, month 1 to 12 and domain North then South, the file
// "PM_Zuvo_" + "NORTH"/"SOUTH" + "CA4KM." + yyyy + mm + ".csv" is looked for in the working
// directory after its " reading file:" progress line; a file that does not open is passed over.
// A file is a header line (x column, y column, value columns) and data rows (x, y, values). The
// first file that opens fixes the number of value columns, writes the " nfield3:" line and
// creates the store. Each value is read straight into its element and raised to the floor; each
// row marks its cell in the mask. A later row for a cell overwrites an earlier one.
//
// Ends the run: fewer than 3 header fields in the first file (stop "average marker0"); a row
// whose field count differs from its header's (stop "log_average_marker0b"); an empty file, a
// field that is no valid number, a line of more than 100 fields (fatal errors); a later file
// whose header field count differs from the first file's, a row whose x or y gives no value or
// lies outside the store's 102 x 108 cells (fatal errors naming the file); no file at all.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "grid/grid_model.h"
#include "store/concentration_store.h"
#include "store/monthly_rules.h"

namespace gridexposure::store {

// Runs the whole loading stage. On return the store exists and `header` holds the last header.
void load_monthly_files(ConcentrationStore& store, CoverageMask& mask, MonthlyHeader& header);

}  // namespace gridexposure::store
