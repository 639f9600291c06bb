// The month window of a period record: the months of its period that lie inside the store's
// years, from the later of its start and January 2014 to the earlier of its end and December
// 2016, both included. Months are counted by month index, year x 12 + month.
#pragma once

#include <cstdint>

#include "grid/grid_model.h"

namespace gridexposure::exposure {

inline constexpr int32_t month_index(int32_t year, int32_t month) {
  return year * 12 + month;
}

// Month index of January of the store's first year: the store's month 0 of every cell.
inline constexpr int32_t first_store_month_index = month_index(grid::iyear_start, 1);

struct MonthWindow {
  int32_t first_month_index;
  int32_t last_month_index;

  // 0 when the record ends before January 2014 or ends before it starts.
  int32_t month_count() const {
    return last_month_index < first_month_index ? 0 : last_month_index - first_month_index + 1;
  }
};

// Inline: the record stage asks for a window twice per record.
inline MonthWindow month_window(int32_t iyear_in, int32_t imonth_in, int32_t iyear_out,
                                int32_t imonth_out) {
  int32_t first =
      iyear_in < grid::iyear_start ? first_store_month_index : month_index(iyear_in, imonth_in);
  // December of the last year: (iyear_end + 1) x 12.
  constexpr int32_t last_store_month_index = (grid::iyear_end + 1) * 12;
  int32_t last = month_index(iyear_out, imonth_out);
  if (last > last_store_month_index) last = last_store_month_index;
  return {first, last};
}

}  // namespace gridexposure::exposure
