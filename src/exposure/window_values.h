// The values of a placed record's month window, as the run writes and averages them.
//
// Month m of the window (from 0) of value column v is `value(m, v)`. A month whose monthly file
// for the record's domain was missing, or had no row for the cell, holds 0 and counts as 0 in the
// average: every value a row reached is at least the floor of 1e-30, so a 0 is a month no row
// reached (`has_data`). The average of a value column is summed month by month in single
// precision, each sum stored before the next addition, then divided by the month count: NaN for
// an empty window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "exposure/month_window.h"
#include "exposure/output_tables.h"
#include "store/concentration_store.h"

namespace gridexposure::exposure {

struct WindowValues {
  MonthWindow window;
  int32_t month_count;
  std::size_t nv;
  // The window's first value.
  const float* first;

  float value(int32_t month, std::size_t v) const {
    return first[static_cast<std::size_t>(month) * nv + v];
  }
  bool has_data(int32_t month) const { return value(month, 0) != 0.0f; }
};

// Inline, as the record stage asks for it once per record.
inline WindowValues window_values(const PlacedRecord& record,
                                  const store::ConcentrationStore& store) {
  const std::size_t nv = static_cast<std::size_t>(store.nv());
  const MonthWindow window =
      month_window(record.iyear_in, record.imonth_in, record.iyear_out, record.imonth_out);
  const float* cell = store.cell_values(record.x, record.y, record.domain);
  const int32_t month_count = window.month_count();
  // An empty window reads nothing: its first month is the cell's first.
  const int32_t first_month =
      month_count > 0 ? window.first_month_index - first_store_month_index : 0;
  return {window, month_count, nv, cell + nv * static_cast<std::size_t>(first_month)};
}

// The average of a column whose months sum to `sum`: NaN for an empty window.
inline float window_average(float sum, int32_t month_count) {
  return sum / static_cast<float>(month_count);
}

// The run's average of every value column over the window, into `averages` (nv values).
void window_averages(const WindowValues& values, std::span<float> averages);

// The same averages (the same floats), and the window's months with data counted in the walk that
// sums the first column, instead of a walk of their own.
int32_t window_averages_and_data_months(const WindowValues& values, std::span<float> averages);

}  // namespace gridexposure::exposure
