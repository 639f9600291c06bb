// The field splitter on the lines a run splits millions of times: monthly data rows, period
// records, and a line of the most fields a line may hold.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/field_splitter.h"

namespace {

using gridexposure::text::fields_per_line;
using gridexposure::text::parse;

const std::array<std::string, 3> lines = {
    "57,53,12.3456,0.004512,8.75",
    "1001,2015,3,2015,5,38.512345,-121.498765",
    [] {
      std::string line;
      for (int i = 0; i < 99; ++i) line += "12.5,";
      return line + "1";
    }(),
};
const std::array<const char*, 3> labels = {"data row", "period record", "100 fields"};

void BM_Parse(benchmark::State& state) {
  const std::string& line = lines[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(labels[static_cast<std::size_t>(state.range(0))]);
  std::array<int32_t, fields_per_line> which_separator{};
  std::array<std::string_view, fields_per_line> fields;
  int32_t count = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(line.data());
    auto outcome = parse(line, ",", count, which_separator, fields);
    benchmark::DoNotOptimize(outcome);
    benchmark::DoNotOptimize(fields.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_Parse)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
