/*
 * Clips a record's period to the store's years by comparing month indexes.
 */
#include "exposure/month_window.h"

namespace gridexposure::exposure {

MonthWindow month_window(int32_t iyear_in, int32_t imonth_in, int32_t iyear_out,
                         int32_t imonth_out) {
  int32_t first =
      iyear_in < grid::iyear_start ? first_store_month_index : month_index(iyear_in, imonth_in);
  // December of the last year: (iyear_end + 1) x 12.
  constexpr int32_t last_store_month_index = (grid::iyear_end + 1) * 12;
  // An end before the store is not raised: December 2013 gives 24168, below 24169, so
  // month_count() returns 0.
  int32_t last = month_index(iyear_out, imonth_out);
  if (last > last_store_month_index) last = last_store_month_index;
  return {first, last};
}

}  // namespace gridexposure::exposure
