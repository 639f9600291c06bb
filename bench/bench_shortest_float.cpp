// Throughput of the shortest float text against std::to_chars, which writes the same bytes, on
// the values gridcheck writes (concentrations, averages, latitudes and longitudes) and on random
// finite floats.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "text/shortest_float.h"

namespace {

using gridexposure::text::shortest_float_bytes;
using gridexposure::text::shortest_float_room;

// A multiple of 4, so each of the four kinds in make_gridcheck_values gets exactly 1024 values.
constexpr std::size_t value_count = 4096;

// Concentrations as the monthly files give them: 4 to 6 significant digits between 0.001 and 100.
float concentration(std::mt19937& generator) {
  // The exponent is drawn uniformly, not the value, so each decade from 0.001 to 100 is equally
  // likely.
  std::uniform_real_distribution<double> log_magnitude(-3.0, 2.0);
  std::uniform_int_distribution<int> significant_digits(4, 6);
  char text[32];
  // %e prints one digit before the point, hence the minus 1: 4 significant digits need "%.3e",
  // such as "1.235e+01".
  std::snprintf(text, sizeof text, "%.*e", significant_digits(generator) - 1,
                std::pow(10.0, log_magnitude(generator)));
  return std::strtof(text, nullptr);
}

// A quarter each: concentrations, averages of three of them in single precision, latitudes and
// longitudes of 2 to 4 decimals.
std::vector<float> make_gridcheck_values() {
  std::mt19937 generator(20140101);
  std::uniform_int_distribution<int> decimals(2, 4);
  std::uniform_real_distribution<double> degrees(-180.0, 180.0);
  std::vector<float> values(value_count);
  for (std::size_t i = 0; i < values.size(); ++i) {
    switch (i % 4) {
      case 0:
        values[i] = concentration(generator);
        break;
      case 1:
        // Dividing in float usually leaves a value with no short decimal text, unlike the other
        // three kinds, so longer outputs are timed too.
        values[i] =
            (concentration(generator) + concentration(generator) + concentration(generator)) / 3.0f;
        break;
      default: {
        char text[32];
        // Remainder 2 halves the range to -90 to 90 for a latitude; remainder 3 keeps -180 to 180
        // for a longitude.
        std::snprintf(text, sizeof text, "%.*f", decimals(generator),
                      degrees(generator) / (i % 4 == 2 ? 2.0 : 1.0));
        values[i] = std::strtof(text, nullptr);
      }
    }
  }
  return values;
}

std::vector<float> make_random_floats() {
  std::mt19937 generator(1001);
  std::vector<float> values;
  while (values.size() < value_count) {
    // Uniform over bit patterns, not over magnitudes: both signs and all exponents turn up,
    // subnormals included.
    const float value = std::bit_cast<float>(static_cast<uint32_t>(generator()));
    // An exponent field of all ones means infinity or NaN, about 1 draw in 256; the loop draws
    // again until the count is full.
    if (std::isfinite(value)) values.push_back(value);
  }
  return values;
}

char* put_with_to_chars(char* out, float value) {
  // Without a format or precision argument, to_chars gives the shortest text that reads back as
  // the same float.
  return std::to_chars(out, out + shortest_float_bytes, value).ptr;
}

// The writer is a template argument, so both contenders run through the same loop and can be
// inlined.
template <char* (*put)(char*, float)>
void run_texts(benchmark::State& state, const std::vector<float>& values) {
  std::vector<char> text(values.size() * shortest_float_bytes + shortest_float_room);
  for (auto _ : state) {
    char* out = text.data();
    // Each call returns the end of its text, where the next begins, so the texts lie packed
    // without separators.
    for (float value : values) out = put(out, value);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

void BM_shortest_float_gridcheck_values(benchmark::State& state) {
  run_texts<gridexposure::text::put_shortest_float>(state, make_gridcheck_values());
}
BENCHMARK(BM_shortest_float_gridcheck_values);

void BM_to_chars_gridcheck_values(benchmark::State& state) {
  run_texts<put_with_to_chars>(state, make_gridcheck_values());
}
BENCHMARK(BM_to_chars_gridcheck_values);

void BM_shortest_float_random(benchmark::State& state) {
  run_texts<gridexposure::text::put_shortest_float>(state, make_random_floats());
}
BENCHMARK(BM_shortest_float_random);

void BM_to_chars_random(benchmark::State& state) {
  run_texts<put_with_to_chars>(state, make_random_floats());
}
BENCHMARK(BM_to_chars_random);

}  // namespace

BENCHMARK_MAIN();
