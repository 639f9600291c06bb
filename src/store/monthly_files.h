// Loading the monthly concentration files into the store and the mask.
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
#include "text/field_splitter.h"

namespace gridexposure::store {

// The header line of the last monthly file read: its field count and its names (each at most 32
// characters, without trailing blanks).
struct MonthlyHeader {
  int32_t nfield = 0;
  std::array<std::string, text::fields_per_line> names;

  std::string_view name(int32_t position) const { return names[position - 1]; }
};

// The name of the monthly file of (year, month, domain).
std::string monthly_file_name(int32_t year, int32_t month, grid::Domain domain);

// Runs the whole loading stage. On return the store exists and `header` holds the last header.
void load_monthly_files(ConcentrationStore& store, CoverageMask& mask, MonthlyHeader& header);

}  // namespace gridexposure::store
