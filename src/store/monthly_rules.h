// What a monthly concentration file means, decided without writing or ending anything: its name,
// its header line and each data row, loaded into the store and the mask.
//
// A file is a header line (x column, y column, value columns) and data rows (x, y, values). The
// first file that opens fixes the number of value columns; every later one must have as many.
// Each value is read straight into its element and raised to the floor of 1e-30 (a field that
// gives no value leaves the element as it was, then raised); each row marks its cell in the mask.
//
// How loading ends the run: fewer than 3 header fields in the first file (stop "average marker0");
// a row whose field count differs from its header's (stop "log_average_marker0b"); an empty file,
// a field that is no valid number, a line of more than 100 fields (fatal errors); a later file
// whose header field count differs from the first file's, a row whose x or y gives no value or
// lies outside the store's 102 x 108 cells (fatal errors naming the file); no file at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grid/grid_model.h"
#include "runtime/ending.h"
#include "runtime/line_fields.h"
#include "runtime/line_reader.h"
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

// One (year, month, domain) of the 72 the run looks for, and the name of its file.
struct MonthlyFile {
  int32_t year;
  int32_t month;
  grid::Domain domain;
  std::string name;
};

// The 72 in the run's order: year 2014 to 2016, month 1 to 12, North then South.
std::vector<MonthlyFile> monthly_files_in_order();

// The name of the monthly file of (year, month, domain).
std::string monthly_file_name(int32_t year, int32_t month, grid::Domain domain);

// Reads the header line of the file open in `reader` into `header`: the fatal "End of file" of
// an empty file, or of a line of more than 100 fields, when it fails.
std::optional<runtime::Ending> read_monthly_header(runtime::LineReader& reader,
                                                   MonthlyHeader& header);

// The first file that opens must have an x column, a y column and a value column.
std::optional<runtime::Ending> check_first_header(const MonthlyHeader& header);

// Creates the store for the first file that opens: one value column per header field after x
// and y (with the text codes of its values when asked: concentration_store.h).
void create_store(ConcentrationStore& store, const MonthlyHeader& header,
                  bool with_piece_codes = false);

// A later file must have the value columns of the first.
std::optional<runtime::Ending> check_same_columns(const runtime::LineReader& reader,
                                                  const ConcentrationStore& store,
                                                  const MonthlyHeader& header);

// When no monthly file opened at all.
runtime::ErrorEnding no_monthly_file();

// What loading one data row did: its cell, how many of its values were raised to the floor, or
// how it ends the run (with the position, from 1, of the field whose read fails).
struct RowOutcome {
  int32_t x = 0;
  int32_t y = 0;
  int32_t floored = 0;
  std::optional<runtime::Ending> ending;
  int32_t failed_column = 0;
};

// Whether cell (x, y) of a data row lies among the store's 102 x 108 cells.
inline bool is_store_cell(int32_t x, int32_t y) {
  return x >= 1 && x <= grid::cell_columns && y >= 1 && y <= grid::cell_rows;
}

// Whether a data row of `field_count` fields has as many as its header.
inline bool has_header_field_count(int32_t field_count, const MonthlyHeader& header) {
  return field_count == header.nfield;
}

// Whether a value read is raised to the floor: at or below it, or NaN.
[[gnu::always_inline]] inline bool is_floored(float value) {
  return !(value > grid::smallest_concentration);
}

// Raises the element a data row has just read (or left as it was) to the floor of 1e-30; true
// when it was at or below the floor, or NaN. `known_code` as ConcentrationStore::finish_loaded
// takes it.
[[gnu::always_inline]] inline bool finish_value(ConcentrationStore& store, std::size_t offset,
                                                uint16_t known_code = text::ExponentForm::no_code) {
  const bool is_at_floor = is_floored(store.element(offset));
  store.finish_loaded(offset, known_code);
  return is_at_floor;
}

// Loads one data row of the file of (year, month, domain) into the store and the mask. A row
// that ends the run puts nothing into the mask; one whose cell is outside the store, nothing
// anywhere. The common row is taken by the quick read (row_quick_read.h), every other by
// `load_split_row`; `row` holds the row's fields when the row ends the run.
RowOutcome load_row(const runtime::LineReader& reader, std::string_view line,
                    const MonthlyHeader& header, int32_t year, int32_t month, grid::Domain domain,
                    ConcentrationStore& store, CoverageMask& mask, runtime::LineFields& row);

// Loads every data row of the file open in `reader`, from its next line to its end or to the row
// that ends the run, whose ending it gives. The plain rows the reader holds read ahead are loaded
// where they lie (load_plain_rows); the row after them, whatever it holds, by load_row, which the
// reader's read of the line also refills for.
std::optional<runtime::Ending> load_rows(runtime::LineReader& reader, const MonthlyHeader& header,
                                         int32_t year, int32_t month, grid::Domain domain,
                                         ConcentrationStore& store, CoverageMask& mask);

// The same by the general rules alone: the row split into `row`, then each field read. The
// reference the quick read is held to.
RowOutcome load_split_row(const runtime::LineReader& reader, std::string_view line,
                          const MonthlyHeader& header, int32_t year, int32_t month,
                          grid::Domain domain, ConcentrationStore& store, CoverageMask& mask,
                          runtime::LineFields& row);

}  // namespace gridexposure::store
