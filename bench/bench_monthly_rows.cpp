// Loading the data rows of a monthly file of the benchmark data's shape where they lie, as a
// reader holds them read ahead: a row for every cell of the 102 x 108 extent, three values of 4 to
// 6 significant digits each, into a store with piece codes (as a run with worker threads has it)
// and into one without.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "grid/grid_model.h"
#include "runtime/line_reader.h"
#include "store/concentration_store.h"
#include "store/monthly_rules.h"
#include "store/row_quick_read.h"

namespace {

namespace grid = gridexposure::grid;
namespace store = gridexposure::store;

constexpr int value_columns = 3;

// "1,1,4.7453,9.64255,31.7442" and so on, each row ended by an LF, then the reader's margin.
std::string monthly_rows() {
  std::mt19937 random(2014);
  std::uniform_real_distribution<double> value(0.5, 60.0);
  std::uniform_int_distribution<int> digits(4, 6);
  std::string rows;
  for (int y = 1; y <= grid::cell_rows; ++y) {
    for (int x = 1; x <= grid::cell_columns; ++x) {
      rows += std::to_string(x) + "," + std::to_string(y);
      for (int v = 0; v < value_columns; ++v) {
        char text[32];
        std::snprintf(text, sizeof text, ",%.*g", digits(random), value(random));
        rows += text;
      }
      rows += '\n';
    }
  }
  return rows;
}

store::MonthlyHeader monthly_header() {
  store::MonthlyHeader header;
  header.nfield = 2 + value_columns;
  const char* const names[] = {"x", "y", "pm25", "no2", "o3"};
  for (int i = 0; i < header.nfield; ++i) header.names[i] = names[i];
  return header;
}

void load_rows(benchmark::State& state, bool with_piece_codes) {
  std::string rows = monthly_rows();
  const std::size_t row_bytes = rows.size();
  rows.append(gridexposure::runtime::buffered_lines_margin, '\0');
  const std::string_view lines(rows.data(), row_bytes);
  const store::MonthlyHeader header = monthly_header();
  store::ConcentrationStore concentrations;
  concentrations.create(value_columns, with_piece_codes);
  store::CoverageMask mask;
  mask.clear();
  std::size_t loaded = 0;
  for (auto _ : state) {
    const store::PlainRows plain =
        store::load_plain_rows(lines, header, 2015, 7, grid::Domain::South, concentrations, mask);
    if (plain.bytes != row_bytes) state.SkipWithError("a row was not plain");
    loaded += plain.rows;
  }
  state.SetItemsProcessed(static_cast<int64_t>(loaded));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * row_bytes));
}

void BM_MonthlyRowsWithPieceCodes(benchmark::State& state) {
  load_rows(state, true);
}
BENCHMARK(BM_MonthlyRowsWithPieceCodes);

void BM_MonthlyRowsWithoutPieceCodes(benchmark::State& state) {
  load_rows(state, false);
}
BENCHMARK(BM_MonthlyRowsWithoutPieceCodes);

}  // namespace

BENCHMARK_MAIN();
