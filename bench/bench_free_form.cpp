// Free-form reads of the numbers a run reads tens of millions of times: cell numbers and
// dates (integers) and concentrations and coordinates (reals), as the field splitter hands
// them over, blank-padded to 32 characters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/free_form.h"

namespace {

using gridexposure::text::read_integer;
using gridexposure::text::read_real;
using gridexposure::text::ReadOutcome;

constexpr size_t kFieldLength = 32;

std::string blank_padded(std::string_view text) {
  std::string field(text);
  field.resize(kFieldLength, ' ');
  return field;
}

const std::vector<std::string> kIntegerFields = {blank_padded("  57"), blank_padded("-120")};
const std::vector<std::string> kRealFields = {blank_padded("12.3456"), blank_padded("0.004512"),
                                              blank_padded("1.5E+01"), blank_padded("38.512345")};

void BM_ReadInteger(benchmark::State& state) {
  const std::string& field = kIntegerFields[state.range(0)];
  state.SetLabel(field.substr(0, field.find_last_not_of(' ') + 1));
  int32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(field.data());
    const ReadOutcome outcome = read_integer(field, value);
    benchmark::DoNotOptimize(outcome);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadInteger)->DenseRange(0, 1);

void BM_ReadReal(benchmark::State& state) {
  const std::string& field = kRealFields[state.range(0)];
  state.SetLabel(field.substr(0, field.find_last_not_of(' ') + 1));
  float value = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(field.data());
    const ReadOutcome outcome = read_real(field, value);
    benchmark::DoNotOptimize(outcome);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadReal)->DenseRange(0, 3);

// A data row's mix: the reals above in turn, as a row of a monthly file is read.
void BM_ReadRealMix(benchmark::State& state) {
  float value = 0.0f;
  for (auto _ : state) {
    for (const std::string& field : kRealFields) {
      const ReadOutcome outcome = read_real(field, value);
      benchmark::DoNotOptimize(outcome);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRealFields.size()));
}
BENCHMARK(BM_ReadRealMix);

// Beyond the fast path: 16 significant digits near a float midpoint, and a long mantissa.
void BM_ReadRealExact(benchmark::State& state) {
  const std::string field =
      blank_padded(state.range(0) == 0 ? "8.000000476837158" : "0.12345678901234567890123456789");
  state.SetLabel(field.substr(0, field.find_last_not_of(' ') + 1));
  float value = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(field.data());
    const ReadOutcome outcome = read_real(field, value);
    benchmark::DoNotOptimize(outcome);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadRealExact)->DenseRange(0, 1);

}  // namespace

BENCHMARK_MAIN();
