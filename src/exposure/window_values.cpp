#include "exposure/window_values.h"

namespace gridexposure::exposure {
namespace {

float column_average(const WindowValues& values, std::size_t v) {
  // Summed in single precision month by month, as the averages have always been.
  float sum = 0.0f;
  for (int32_t m = 0; m < values.month_count; ++m) sum += values.value(m, v);
  return window_average(sum, values.month_count);
}

}  // namespace

void window_averages(const WindowValues& values, std::span<float> averages) {
  for (std::size_t v = 0; v < values.nv; ++v) averages[v] = column_average(values, v);
}

int32_t window_averages_and_data_months(const WindowValues& values, std::span<float> averages) {
  // The first column's walk also counts the months with data: a month has data when its first
  // value is not 0 (has_data).
  float sum = 0.0f;
  int32_t data_months = 0;
  for (int32_t m = 0; m < values.month_count; ++m) {
    const float value = values.value(m, 0);
    sum += value;
    data_months += value != 0.0f ? 1 : 0;
  }
  averages[0] = window_average(sum, values.month_count);
  for (std::size_t v = 1; v < values.nv; ++v) averages[v] = column_average(values, v);
  return data_months;
}

}  // namespace gridexposure::exposure
