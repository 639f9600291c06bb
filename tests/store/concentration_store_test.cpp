/*
 * Checks the flat store of monthly concentrations, with the floor applied to loaded values, the
 * piece codes kept beside them, the mask of covered cells and the monthly file names. A value is
 * loaded in two steps: it is written through element at the place offset gives, then finish_loaded
 * raises it to the floor and, in a store made with codes, sets its code.
 */
#include "store/concentration_store.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "runtime/termination.h"
#include "store/monthly_files.h"

namespace gridexposure::store {
namespace {

using grid::Domain;
constexpr Domain N = Domain::North;
constexpr Domain S = Domain::South;

TEST(ConcentrationStore, LaysOutValueColumnFastestThenMonthYearXYDomain) {
  ConcentrationStore store;
  store.create(3);
  struct Case {
    int32_t v, month, year, x, y;
    Domain domain;
    std::size_t offset;
  };
  // From the second to the seventh case one index moves up by one, which gives its stride. The
  // last case is the far corner: 36 months x 102 x 108 cells x 2 domains make 793,152 values per
  // column, so the last of three columns ends at 3 * 793152 - 1.
  const Case cases[] = {
      {1, 1, 2014, 1, 1, N, 0},
      {2, 1, 2014, 1, 1, N, 1},
      {1, 2, 2014, 1, 1, N, 3},
      {1, 1, 2015, 1, 1, N, 3 * 12},
      {1, 1, 2014, 2, 1, N, 3 * 36},
      {1, 1, 2014, 1, 2, N, 3 * 36 * 102},
      {1, 1, 2014, 1, 1, S, 3 * 36 * 102 * 108},
      {3, 12, 2016, 102, 108, S, 3 * 793152 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(store.offset(c.v, c.month, c.year, c.x, c.y, c.domain), c.offset);
  }
  EXPECT_EQ(store.cell_values(2, 1, N) - store.cell_values(1, 1, N), 3 * 36);
}

TEST(ConcentrationStore, StartsAtZeroEverywhere) {
  ConcentrationStore store;
  store.create(2);
  // A sample is enough here; 997 is prime, so the steps do not keep landing on the same value
  // column or month.
  for (std::size_t i = 0; i < 2u * elements_per_value_column; i += 997) {
    // Comparing bits also rules out a negative zero, which would compare equal to 0.
    ASSERT_EQ(std::bit_cast<uint32_t>(store.element(i)), 0u) << i;
  }
}

// Each loaded element gets the code of its floored value; one no row reached keeps code 0, the
// zeros' "   0.000E+00"; a store made without codes has none.
TEST(ConcentrationStore, PieceCodesFollowTheLoadedValues) {
  ConcentrationStore store;
  store.create(2, true);
  ASSERT_TRUE(store.has_piece_codes());
  const std::size_t at = store.offset(2, 3, 2015, 36, 94, N);
  const float loaded[] = {12.5f, -3.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()};
  for (float value : loaded) {
    SCOPED_TRACE(value);
    store.element(at) = value;
    store.finish_loaded(at);
    // cell_codes starts at the cell's first element, so the cell's own offset is taken away. Here
    // the index is 1 for the column, 2 * 2 for March and 2 * 12 for the second year, 29 in all.
    const uint16_t code = store.cell_codes(36, 94, N)[at - store.offset(1, 1, 2014, 36, 94, N)];
    EXPECT_EQ(code, text::ExponentForm::code(with_floor(value)));
    EXPECT_NE(code, text::ExponentForm::no_code);
  }
  // This holds although a single element was loaded, because code 0 of the others is a real piece
  // and not no_code.
  EXPECT_TRUE(store.has_every_piece_code());
  const uint16_t untouched = store.cell_codes(36, 94, N)[0];
  EXPECT_EQ(std::string(store.pieces().piece(untouched), text::ExponentForm::piece_length),
            ",   0.000E+00");

  ConcentrationStore plain;
  plain.create(2);
  EXPECT_FALSE(plain.has_piece_codes());
  EXPECT_FALSE(plain.has_every_piece_code());
  plain.element(at) = -3.0f;
  plain.finish_loaded(at);
  EXPECT_EQ(plain.element(at), grid::smallest_concentration);
}

TEST(ConcentrationStore, SizeBeyondThirtyTwoBitsIsAFatalError) {
  // 793,152 values of 4 bytes per column: 1354 columns pass the signed element count but not the
  // unsigned byte count; 2708 columns overflow the element count itself.
  for (int32_t nv : {1354, 2708, 1 << 30}) {
    SCOPED_TRACE(nv);
    ConcentrationStore store;
    testing::internal::CaptureStderr();
    try {
      // For 1 << 30 columns the element count is a multiple of 2^32, so a product cut to 32 bits
      // would be 0 and seem to fit.
      store.create(nv);
      ADD_FAILURE() << "the size must not fit";
    } catch (const runtime::RunEnded& ended) {
      EXPECT_EQ(ended.exit_status, runtime::exit_runtime_error);
    }
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.substr(0, report.find('\n')),
              "gridexposure runtime error: Integer overflow when calculating the amount of memory "
              "to allocate");
    EXPECT_FALSE(store.exists());
  }
}

TEST(Floor, RaisesEveryValueNotAboveTheSmallestConcentration) {
  const float smallest = std::bit_cast<float>(0x0DA24260u);
  EXPECT_EQ(grid::smallest_concentration, smallest);
  struct Case {
    float loaded;
    float stored;
  };
  // The floor itself and the next float above it fix the boundary. A NaN is not above anything, so
  // it takes the floor, while positive infinity stays.
  const Case cases[] = {
      {12.5f, 12.5f},
      {0.0f, smallest},
      {-0.0f, smallest},
      {-3.0f, smallest},
      {smallest, smallest},
      {std::nextafter(smallest, 1.0f), std::nextafter(smallest, 1.0f)},
      {std::numeric_limits<float>::quiet_NaN(), smallest},
      {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
      {-std::numeric_limits<float>::infinity(), smallest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loaded);
    EXPECT_EQ(std::bit_cast<uint32_t>(with_floor(c.loaded)), std::bit_cast<uint32_t>(c.stored));
  }
}

TEST(CoverageMask, MarksOneCellOfOneDomain) {
  CoverageMask mask;
  mask.clear();
  mask.mark(36, 94, N);
  EXPECT_TRUE(mask.is_covered(36, 94, N));
  EXPECT_FALSE(mask.is_covered(36, 94, S)) << "North and South are independent";
  EXPECT_FALSE(mask.is_covered(37, 94, N));
  EXPECT_FALSE(mask.is_covered(36, 95, N));
  // The last cell of the second domain is the far end of the mask.
  mask.mark(102, 108, S);
  EXPECT_TRUE(mask.is_covered(102, 108, S));
  mask.clear();
  EXPECT_FALSE(mask.is_covered(36, 94, N));
}

TEST(MonthlyFileName, JoinsDomainWordYearAndMonth) {
  EXPECT_EQ(monthly_file_name(2014, 1, N), "PM_Zuvo_NORTHCA4KM.201401.csv");
  EXPECT_EQ(monthly_file_name(2015, 10, S), "PM_Zuvo_SOUTHCA4KM.201510.csv");
  EXPECT_EQ(monthly_file_name(2016, 12, S), "PM_Zuvo_SOUTHCA4KM.201612.csv");
}

}  // namespace
}  // namespace gridexposure::store
