// Conversions between UTM and Lambert coordinates through latitude and longitude.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "projection/projection.h"

namespace gridexposure::projection {
namespace {

constexpr float first_parallel_deg = 30.0f;
constexpr float second_parallel_deg = 60.0f;
constexpr float reference_lat_deg = 37.0f;
constexpr float reference_lon_deg = -120.5f;
constexpr LambertParameters model_grids = {first_parallel_deg, second_parallel_deg,
                                           reference_lat_deg, reference_lon_deg};

struct EastNorth {
  float easting_m;
  float northing_m;
};

EastNorth to_utm(double x_m, double y_m, int32_t zone) {
  EastNorth en{};
  lam2utm(model_grids, x_m, y_m, zone, en.easting_m, en.northing_m);
  return en;
}

TEST(UtmLambert, LambertOriginIsExpressedInTheZoneItIsGiven) {
  struct ZoneCase {
    const char* name;
    int32_t zone;
    double easting_m;
    double northing_m;
  };
  constexpr ZoneCase cases[] = {
      {"its own zone, 2.5 degrees east of the central meridian", 10, 721906.0, 4114836.0},
      {"the next zone, 3.5 degrees west of its central meridian", 11, 189305.0, 4117636.0},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.name);
    const EastNorth en = to_utm(0.0, 0.0, c.zone);
    EXPECT_NEAR(en.easting_m, c.easting_m, 1.0);
    EXPECT_NEAR(en.northing_m, c.northing_m, 1.0);
  }
}

TEST(UtmLambert, UtmOfTheLambertOriginComesBackWithinAboutAMetre) {
  double x_m = 99.0;
  double y_m = 99.0;
  utm2lam(10, 721906.25f, 4114835.75f, model_grids, x_m, y_m);
  // The float longitude in between moves by an ulp or two, 0.7 m each on the ground here.
  EXPECT_NEAR(x_m, 0.0, 1.5);
  EXPECT_NEAR(y_m, 0.0, 1.5);
  EXPECT_FALSE(x_m == 0.0 && y_m == 0.0);
}

TEST(UtmLambert, NotANumberPassesThrough) {
  const EastNorth en = to_utm(NAN, 0.0, 10);
  EXPECT_TRUE(std::isnan(en.easting_m));
  EXPECT_TRUE(std::isnan(en.northing_m));
  double x_m = 0.0;
  double y_m = 0.0;
  utm2lam(10, 500000.0f, 4000000.0f, {45.0f, 45.0f, reference_lat_deg, reference_lon_deg}, x_m,
          y_m);
  EXPECT_TRUE(std::isnan(x_m));
  EXPECT_TRUE(std::isnan(y_m));
}

// Lambert to UTM and back, over the model grids (zone 10 and 11 cover them); both legs pass
// through float degrees, so the error is a metre or two.
TEST(UtmLambert, RoundTripOverTheGridsStaysWithinTwoMetres) {
  double worst_m = 0.0;
  for (int i = 0; i <= 300; ++i) {
    for (int j = 0; j <= 300; ++j) {
      const double x_m = -240000.0 + 2000.0 * i;
      const double y_m = -480000.0 + 2400.0 * j;
      const int32_t zone = x_m < 0.0 ? 10 : 11;
      const EastNorth en = to_utm(x_m, y_m, zone);
      double x_back_m = 0.0;
      double y_back_m = 0.0;
      utm2lam(zone, en.easting_m, en.northing_m, model_grids, x_back_m, y_back_m);
      worst_m = std::max({worst_m, std::abs(x_back_m - x_m), std::abs(y_back_m - y_m)});
    }
  }
  std::printf("lam2utm -> utm2lam: worst %.3g m\n", worst_m);
  EXPECT_LT(worst_m, 2.0);
}

}  // namespace
}  // namespace gridexposure::projection
