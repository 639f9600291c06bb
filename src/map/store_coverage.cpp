#include "map/store_coverage.h"

#include <cstddef>
#include <cstdint>

namespace gridexposure::map {

void add_store_coverage(MapInput& input, const store::ConcentrationStore& store,
                        const store::CoverageMask& mask) {
  for (const grid::Domain domain : grid::domains) {
    for (int32_t y = 1; y <= grid::cell_rows; ++y) {
      for (int32_t x = 1; x <= grid::cell_columns; ++x) {
        if (mask.is_covered(x, y, domain)) input.mark_cell_with_data(domain, x, y);
        if (!store.exists()) continue;
        // A cell's months lie one after another, the value columns fastest; the first value
        // column tells whether a row reached the month.
        const float* values = store.cell_values(x, y, domain);
        for (int32_t m = 0; m < month_count; ++m) {
          if (values[static_cast<std::size_t>(m) * store.nv()] == 0) continue;
          input.mark_month_row(domain, grid::iyear_start + m / grid::months_per_year,
                               m % grid::months_per_year + 1, x, y);
        }
      }
    }
  }
}

}  // namespace gridexposure::map
