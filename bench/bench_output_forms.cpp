// Throughput of the number forms on the values a run writes: concentrations with 4 to 6
// significant digits between 0.001 and 100, and record ids in the integer form of width 16.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "text/exponent_form.h"
#include "text/output_forms.h"

namespace {

using gridexposure::text::ExponentForm;

// Values as the monthly files give them: a decimal text of 4 to 6 significant digits read into
// a float, so that about as many fall on exact rounding ties as in real data.
std::vector<float> make_concentrations() {
  std::mt19937 generator(20140101);
  std::uniform_real_distribution<double> log_magnitude(-3.0, 2.0);
  std::uniform_int_distribution<int> significant_digits(4, 6);
  std::vector<float> values(4096);
  for (float& value : values) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*e", significant_digits(generator) - 1,
                  std::pow(10.0, log_magnitude(generator)));
    value = std::strtof(text, nullptr);
  }
  return values;
}

template <char* (*put_form)(char*, float)>
void run_exponent_form(benchmark::State& state) {
  const std::vector<float> values = make_concentrations();
  std::vector<char> text(values.size() * ExponentForm::width);
  for (auto _ : state) {
    char* out = text.data();
    for (float value : values) out = put_form(out, value);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

void BM_exponent_form(benchmark::State& state) {
  run_exponent_form<ExponentForm::put>(state);
}
BENCHMARK(BM_exponent_form);

void BM_exponent_form_exact(benchmark::State& state) {
  run_exponent_form<ExponentForm::put_exact>(state);
}
BENCHMARK(BM_exponent_form_exact);

template <uint16_t (*code_of)(float)>
void run_piece_code(benchmark::State& state) {
  const std::vector<float> values = make_concentrations();
  std::vector<uint16_t> codes(values.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < values.size(); ++i) codes[i] = code_of(values[i]);
    benchmark::DoNotOptimize(codes.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

// The code a loaded value gets, from the digits of the fast path.
void BM_piece_code(benchmark::State& state) {
  run_piece_code<ExponentForm::code>(state);
}
BENCHMARK(BM_piece_code);

// The same code by writing the exponent form and reading its text back.
uint16_t piece_code_by_text(float value) {
  char text[ExponentForm::width];
  ExponentForm::put(text, value);
  return ExponentForm::code_of_text(text);
}
void BM_piece_code_by_text(benchmark::State& state) {
  run_piece_code<piece_code_by_text>(state);
}
BENCHMARK(BM_piece_code_by_text);

// The table of pieces, made once per process before the first monthly file loads.
void BM_exponent_form_table(benchmark::State& state) {
  for (auto _ : state) {
    const ExponentForm texts;
    benchmark::DoNotOptimize(texts.slots());
  }
}
BENCHMARK(BM_exponent_form_table);

// Ids of period records: up to 9 digits, as the averages and value file rows show them.
void BM_integer_width_16(benchmark::State& state) {
  std::mt19937 generator(1001);
  std::uniform_int_distribution<int32_t> id(1, 999999999);
  std::vector<int32_t> values(4096);
  for (int32_t& value : values) value = id(generator);
  constexpr int width = 16;
  std::vector<char> text(values.size() * width);
  for (auto _ : state) {
    char* out = text.data();
    for (int32_t value : values) out = gridexposure::text::put_integer(out, value, width);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_integer_width_16);

}  // namespace

BENCHMARK_MAIN();
