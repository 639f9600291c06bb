#include "check/tidy_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "check/value_texts.h"

namespace gridexposure::check {
namespace {

// A store of `nv` columns whose cell months are random floats, floored values and months no row
// reached (every column 0).
store::ConcentrationStore random_store(int32_t nv, uint32_t seed) {
  store::ConcentrationStore store;
  store.create(nv);
  std::mt19937 bits(seed);
  const float specials[] = {1e-30f, std::numeric_limits<float>::max(), 123456.789f, 0.1f, 7.0f};
  const std::size_t cell_months = store::elements_per_value_column;
  for (std::size_t i = 0; i < cell_months; ++i) {
    const uint32_t kind = bits() % 8;
    for (int32_t v = 0; v < nv; ++v) {
      float value = std::bit_cast<float>(static_cast<uint32_t>(bits() & 0x7fffffffu));
      if (kind == 0) value = 0.0f;
      if (kind == 1) value = specials[bits() % std::size(specials)];
      store.element(i * static_cast<std::size_t>(nv) + static_cast<std::size_t>(v)) = value;
    }
  }
  return store;
}

// The rows of records over every kind of window (empty, one month, the whole store, cut at its
// ends) on cells anywhere in both grids (outside the accepted cells too, which have no ready
// rows), ids plain, quoted and long, with and without --keep columns.
std::vector<AuditRow> sample_rows(uint32_t seed) {
  std::mt19937 bits(seed);
  std::vector<AuditRow> rows;
  for (int i = 0; i < 3000; ++i) {
    AuditRow row;
    row.line = 2 + i;
    row.id = i % 7 == 0 ? "a,b" : std::to_string(bits() % 100000000);
    // A prefix longer than the slot a usual one is copied in.
    if (i % 11 == 0) row.id = "participant-" + std::string(40, 'x') + std::to_string(i);
    if (i % 5 == 0) row.kept = ",kept";
    const auto year_in = static_cast<int32_t>(2012 + bits() % 6);
    const auto month_in = static_cast<int32_t>(1 + bits() % 12);
    const auto length = static_cast<int32_t>(bits() % 40) - 2;
    const int32_t month_out_index = year_in * 12 + month_in - 1 + length;
    row.record = {i,
                  year_in,
                  month_in,
                  month_out_index / 12,
                  month_out_index % 12 + 1,
                  static_cast<int32_t>(1 + bits() % grid::cell_columns),
                  static_cast<int32_t>(1 + bits() % grid::cell_rows),
                  i % 2 == 0 ? grid::Domain::North : grid::Domain::South};
    const bool is_empty = length < 0 || month_out_index < 2014 * 12 || year_in > 2016;
    row.outcome = is_empty ? Outcome::empty_window : Outcome::placed;
    if (!is_empty) row.data_months = static_cast<int32_t>(bits() % 3);
    rows.push_back(row);
  }
  return rows;
}

std::string long_rows(const TidyTables& tables, const std::vector<AuditRow>& rows,
                      const store::ConcentrationStore& store) {
  TableOutput out{TableOutput::in_memory};
  for (const AuditRow& row : rows) tables.write(row, store, &out, nullptr);
  return std::string(out.bytes());
}

// --long rows copied from the ready rows of the cell months are the rows formatted value by
// value, for every number of value columns the ready rows cover and for fewer names than the
// store has columns.
TEST(TidyTables, LongRowsFromReadyRowsAreTheFormattedOnes) {
  struct Case {
    int32_t nv;
    std::size_t names;
  };
  for (const Case c : {Case{1, 1}, Case{3, 3}, Case{3, 2}, Case{5, 5}}) {
    SCOPED_TRACE("nv " + std::to_string(c.nv) + ", names " + std::to_string(c.names));
    const store::ConcentrationStore store = random_store(c.nv, static_cast<uint32_t>(c.nv));
    const std::vector<std::string> names(c.names, "c");
    const ValueTexts texts(store, c.names);
    ASSERT_TRUE(texts.has_texts());
    const std::vector<AuditRow> rows = sample_rows(static_cast<uint32_t>(c.names));
    const std::string formatted = long_rows(TidyTables(names), rows, store);
    EXPECT_GT(formatted.size(), rows.size());
    EXPECT_EQ(long_rows(TidyTables(names, &texts), rows, store), formatted);
  }
}

}  // namespace
}  // namespace gridexposure::check
