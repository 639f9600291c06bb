// Judging period record lines of the benchmark data's shape: by the quick read of the common
// shape alone, where the lines lie in a chunk of records and from a copy of each line, by the
// run's judge (the quick read behind its one entry point), and by the general steps alone (split,
// free-form reads, placement), which every other line takes; and the placement alone, which all
// of them spend.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exposure/placement.h"
#include "exposure/record_quick_read.h"
#include "exposure/record_rules.h"
#include "runtime/line_fields.h"
#include "runtime/line_reader.h"

namespace {

namespace exposure = gridexposure::exposure;

// "idnumber,year.in,month.in,year.out,month.out,latitude,longitude"
exposure::PeriodColumns plain_columns() {
  exposure::PeriodColumns c;
  c.icol_id = 1;
  c.icol_year_in = 2;
  c.icol_month_in = 3;
  c.icol_year_out = 4;
  c.icol_month_out = 5;
  c.icol_lat = 6;
  c.icol_lon = 7;
  c.field_count = 7;
  return c;
}

// Lines as the benchmark data has them, "100001,2016,9,2016,11,36.862663,-122.376427", each
// followed by an LF, then the quick read's margin, as a chunk of records holds them.
struct RecordLines {
  std::vector<char> bytes;
  std::vector<std::string_view> lines;
};

RecordLines record_lines(std::size_t count) {
  std::mt19937 random(2014);
  std::uniform_int_distribution<int> year(2014, 2016);
  std::uniform_int_distribution<int> month(1, 12);
  std::uniform_real_distribution<double> lat(33.0, 41.0);
  std::uniform_real_distribution<double> lon(-124.0, -115.0);
  std::string text;
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < count; ++i) {
    char line[96];
    const int length =
        std::snprintf(line, sizeof line, "%zu,%d,%d,%d,%d,%.6f,%.6f", 100001 + i, year(random),
                      month(random), year(random), month(random), lat(random), lon(random));
    text.append(line, static_cast<std::size_t>(length));
    ends.push_back(text.size());
    text += '\n';
  }
  RecordLines chunk;
  chunk.bytes.assign(text.begin(), text.end());
  chunk.bytes.resize(chunk.bytes.size() + exposure::quick_read_margin, 0);
  std::size_t begin = 0;
  for (std::size_t end : ends) {
    chunk.lines.emplace_back(chunk.bytes.data() + begin, end - begin);
    begin = end + 1;
  }
  return chunk;
}

// The rules over the plain columns, with every cell covered.
struct Judges {
  Judges() {
    mask->clear();
    for (int32_t x = 1; x <= gridexposure::grid::cell_columns; ++x) {
      for (int32_t y = 1; y <= gridexposure::grid::cell_rows; ++y) {
        mask->mark(x, y, gridexposure::grid::Domain::North);
        mask->mark(x, y, gridexposure::grid::Domain::South);
      }
    }
  }
  const exposure::PeriodColumns columns = plain_columns();
  std::unique_ptr<gridexposure::store::CoverageMask> mask =
      std::make_unique<gridexposure::store::CoverageMask>();
  const gridexposure::runtime::LineReader input;
  const exposure::RecordRules rules{columns, *mask, input};
};

using Seam = exposure::RecordRulesTestSeam;

constexpr std::size_t line_count = 4096;

void BM_QuickReadInPlace(benchmark::State& state) {
  const Judges judges;
  const RecordLines chunk = record_lines(line_count);
  for (auto _ : state) {
    for (std::string_view line : chunk.lines) {
      exposure::RecordOutcome outcome;
      benchmark::DoNotOptimize(Seam::quickly(judges.rules, exposure::LineInPlace{line}, outcome));
      benchmark::DoNotOptimize(outcome);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(line_count));
}
BENCHMARK(BM_QuickReadInPlace);

void BM_QuickReadOfACopy(benchmark::State& state) {
  const Judges judges;
  const RecordLines chunk = record_lines(line_count);
  for (auto _ : state) {
    for (std::string_view line : chunk.lines) {
      exposure::RecordOutcome outcome;
      benchmark::DoNotOptimize(Seam::quickly(judges.rules, line, outcome));
      benchmark::DoNotOptimize(outcome);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(line_count));
}
BENCHMARK(BM_QuickReadOfACopy);

// The lines of a chunk, each judged by `judge(line, row)` into the outcome a caller gets.
template <typename Judge>
void time_judging(benchmark::State& state, Judge judge) {
  const RecordLines chunk = record_lines(line_count);
  gridexposure::runtime::LineFields row;
  for (auto _ : state) {
    for (std::string_view line : chunk.lines) {
      exposure::RecordOutcome outcome = judge(line, row);
      benchmark::DoNotOptimize(outcome);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(line_count));
}

// The run's one judge on the same lines where they lie: the quick read behind its entry point.
void BM_JudgeInPlace(benchmark::State& state) {
  const Judges judges;
  time_judging(state, [&](std::string_view line, gridexposure::runtime::LineFields& row) {
    return judges.rules.judge(exposure::LineInPlace{line}, row);
  });
}
BENCHMARK(BM_JudgeInPlace);

void BM_GeneralRules(benchmark::State& state) {
  const Judges judges;
  time_judging(state, [&](std::string_view line, gridexposure::runtime::LineFields& row) {
    return Seam::by_steps(judges.rules, line, row);
  });
}
BENCHMARK(BM_GeneralRules);

// The projection and cell search alone, for the latitudes and longitudes of the same lines: what
// every way of judging them spends beside reading them.
void BM_PlaceLocationAlone(benchmark::State& state) {
  const Judges judges;
  const RecordLines chunk = record_lines(line_count);
  std::vector<std::pair<float, float>> positions;
  for (std::string_view line : chunk.lines) {
    exposure::RecordOutcome outcome;
    Seam::quickly(judges.rules, exposure::LineInPlace{line}, outcome);
    positions.emplace_back(outcome.lat_deg, outcome.lon_deg);
  }
  for (auto _ : state) {
    for (const auto& [lat_deg, lon_deg] : positions) {
      benchmark::DoNotOptimize(exposure::place_location(lat_deg, lon_deg));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(line_count));
}
BENCHMARK(BM_PlaceLocationAlone);

}  // namespace

BENCHMARK_MAIN();
