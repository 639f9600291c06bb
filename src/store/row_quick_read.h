// The quick read of the common data row of a monthly file: one pass over the line that finds its
// fields and reads their numbers at once, for the shape nearly every row has.
//
// The shape: as many fields as the header, cut at "," only; the cell column x and row y 1 to 9
// digits naming a cell of the store; every value an optional "-" and 1 to 15 digits with at most
// one "." among them. Such a row splits and reads as the general rules split and read it
// (monthly_rules.h), so it loads the same: each value the float text::read_real gives for its
// field, in the same element, raised to the same floor, the same floored count and the same cell
// marked in the mask. Nothing is written before the whole row is known to have the shape. The
// digits are read eight at a time from a copy of the row followed by zeros (text/padded_digits.h).
//
// Anything else (a blank, a tab, a CR, a "+", an exponent, a repeat factor, a quote, an empty
// field, more digits, another field count, a cell outside the store, NaN or Inf) gets no quick
// read and nothing loaded: the caller takes the general rules, which alone say how a row ends
// the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "grid/grid_model.h"
#include "store/concentration_store.h"
#include "store/monthly_rules.h"

namespace gridexposure::store {

// True when `line` has the common shape: it is then loaded into the store and the mask of
// (year, month, domain) and `outcome`, which must come in fresh, holds its cell and floored
// count. False otherwise, with nothing loaded.
bool load_plain_row(std::string_view line, const MonthlyHeader& header, int32_t year, int32_t month,
                    grid::Domain domain, ConcentrationStore& store, CoverageMask& mask,
                    RowOutcome& outcome);

// What loading one plain row did: its cell and how many of its values the floor raised.
struct PlainRow {
  int32_t x = 0;
  int32_t y = 0;
  int32_t floored = 0;
};

// The plain rows at the start of `lines` (lines a reader holds read ahead, each ended by its LF
// or CR LF, followed by readable bytes: runtime::LineReader::buffered_lines), loaded in place
// one after the other as load_plain_row loads each, up to the first that is not plain, the end,
// or as many as `rows` holds, each row's outcome there: how many, and their bytes with their
// line ends.
struct PlainRows {
  std::size_t rows = 0;
  std::size_t bytes = 0;
};
PlainRows load_plain_rows(std::string_view lines, const MonthlyHeader& header, int32_t year,
                          int32_t month, grid::Domain domain, ConcentrationStore& store,
                          CoverageMask& mask, std::span<PlainRow> rows);
// The same for a caller that needs no row's outcome, with no bound on the rows.
PlainRows load_plain_rows(std::string_view lines, const MonthlyHeader& header, int32_t year,
                          int32_t month, grid::Domain domain, ConcentrationStore& store,
                          CoverageMask& mask);

}  // namespace gridexposure::store
