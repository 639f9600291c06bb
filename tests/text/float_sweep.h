// Proofs that two ways of writing a float agree: every `stride`-th bit pattern of a range is
// compared by `is_same(bits)`. A sweep counts the patterns compared and keeps the first few that
// differ, for the test to show.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace gridexposure::text {

struct FloatSweep {
  static constexpr std::size_t most_kept = 10;
  uint64_t compared = 0;
  uint64_t mismatched = 0;
  std::vector<uint32_t> first_mismatches;

  void note(uint32_t bits, bool is_same) {
    ++compared;
    if (is_same) return;
    ++mismatched;
    if (first_mismatches.size() < most_kept) first_mismatches.push_back(bits);
  }
  void add(const FloatSweep& part) {
    compared += part.compared;
    mismatched += part.mismatched;
    for (uint32_t bits : part.first_mismatches) {
      if (first_mismatches.size() < most_kept) first_mismatches.push_back(bits);
    }
  }
};

// The patterns first, first + stride, ... up to last (inclusive), on the calling thread: in its
// floating-point environment, which a test may have set.
template <typename IsSame>
FloatSweep sweep_on_this_thread(uint64_t first, uint64_t last, uint64_t stride,
                                const IsSame& is_same) {
  FloatSweep sweep;
  for (uint64_t bits = first; bits <= last; bits += stride) {
    sweep.note(static_cast<uint32_t>(bits), is_same(static_cast<uint32_t>(bits)));
  }
  return sweep;
}

// The same patterns shared out among the cores.
template <typename IsSame>
FloatSweep sweep_on_every_core(uint64_t first, uint64_t last, uint64_t stride,
                               const IsSame& is_same) {
  const unsigned thread_count = std::max(1u, std::thread::hardware_concurrency());
  const uint64_t step_count = (last - first) / stride + 1;
  const uint64_t steps_per_thread = (step_count + thread_count - 1) / thread_count;
  std::vector<FloatSweep> parts(thread_count);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < thread_count && i * steps_per_thread < step_count; ++i) {
    const uint64_t first_step = i * steps_per_thread;
    const uint64_t last_step = std::min(first_step + steps_per_thread, step_count) - 1;
    threads.emplace_back([&parts, &is_same, i, first, stride, first_step, last_step] {
      parts[i] = sweep_on_this_thread(first + first_step * stride, first + last_step * stride,
                                      stride, is_same);
    });
  }
  for (std::thread& thread : threads) thread.join();
  FloatSweep total;
  for (const FloatSweep& part : parts) total.add(part);
  return total;
}

}  // namespace gridexposure::text
