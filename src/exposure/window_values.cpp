#include "exposure/window_values.h"

namespace gridexposure::exposure {

void window_averages(const WindowValues& values, std::span<float> averages) {
  for (std::size_t v = 0; v < values.nv; ++v) {
    // Summed in single precision month by month, as the averages have always been.
    float sum = 0.0f;
    for (int32_t m = 0; m < values.month_count; ++m) sum += values.value(m, v);
    averages[v] = window_average(sum, values.month_count);
  }
}

}  // namespace gridexposure::exposure
