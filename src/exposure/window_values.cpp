#include "exposure/window_values.h"

namespace gridexposure::exposure {

WindowValues window_values(const PlacedRecord& record, const store::ConcentrationStore& store) {
  const std::size_t nv = static_cast<std::size_t>(store.nv());
  const MonthWindow window =
      month_window(record.iyear_in, record.imonth_in, record.iyear_out, record.imonth_out);
  const float* cell = store.cell_values(record.x, record.y, record.domain);
  const int32_t month_count = window.month_count();
  // An empty window reads nothing: its first month is the cell's first.
  const int32_t first_month =
      month_count > 0 ? window.first_month_index - first_store_month_index : 0;
  const std::size_t cell_offset = nv * static_cast<std::size_t>(first_month);
  return {window, month_count, nv, cell + cell_offset, cell_offset};
}

void window_averages(const WindowValues& values, std::span<float> averages) {
  for (std::size_t v = 0; v < values.nv; ++v) {
    // Summed in single precision month by month, as the averages have always been.
    float sum = 0.0f;
    for (int32_t m = 0; m < values.month_count; ++m) sum += values.value(m, v);
    averages[v] = window_average(sum, values.month_count);
  }
}

}  // namespace gridexposure::exposure
