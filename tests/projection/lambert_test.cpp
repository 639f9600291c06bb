// Lambert conformal conic projection: reference points, the pole, unwrapped longitudes, southern
// parallels, degenerate cones and round trips over the model grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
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
// The run projects with the grid model's constant: these tests pin its bits.
static_assert(grid::grid_projection.first_parallel_deg == first_parallel_deg &&
              grid::grid_projection.second_parallel_deg == second_parallel_deg &&
              grid::grid_projection.reference_lat_deg == reference_lat_deg &&
              grid::grid_projection.reference_lon_deg == reference_lon_deg);
constexpr double rho0_m = 6941223.256;
constexpr double cone_constant = 0.71556684713;

struct XY {
  double x_m;
  double y_m;
};

struct LatLon {
  float lat_deg;
  float lon_deg;
};

XY forward(float lat_deg, float lon_deg) {
  XY xy{};
  ll2lam(model_grids, lat_deg, lon_deg, xy.x_m, xy.y_m);
  return xy;
}

LatLon inverse(double x_m, double y_m) {
  LatLon ll{};
  lam2ll(model_grids, x_m, y_m, ll.lat_deg, ll.lon_deg);
  return ll;
}

// Distance in units in the last place between two finite floats of the same sign.
int64_t ulps_between(float a, float b) {
  const int64_t bits_a = std::bit_cast<int32_t>(a);
  const int64_t bits_b = std::bit_cast<int32_t>(b);
  return bits_a > bits_b ? bits_a - bits_b : bits_b - bits_a;
}

TEST(Lambert, ReferencePointMapsExactlyToTheOrigin) {
  const XY xy = forward(reference_lat_deg, reference_lon_deg);
  EXPECT_EQ(xy.x_m, 0.0);
  EXPECT_EQ(xy.y_m, 0.0);
}

struct ReferenceCase {
  const char* name;
  float lat_deg;
  float lon_deg;
  double x_m;
  double y_m;
};

// Independent reference values for the model grids' projection, to the centimetre.
constexpr ReferenceCase reference_cases[] = {
    {"south of the origin, in the South grid", 34.0f, -118.0f, 226894.84, -323446.55},
    {"north-west of the origin, in the North grid", 38.5f, -121.5f, -84656.85, 163061.50},
    {"on the reference parallel, east of both grids", 37.0f, -110.0f, 907627.13, 59596.03},
};

TEST(Lambert, ForwardMatchesReferenceValuesToTheCentimetre) {
  for (const ReferenceCase& c : reference_cases) {
    SCOPED_TRACE(c.name);
    const XY xy = forward(c.lat_deg, c.lon_deg);
    EXPECT_NEAR(xy.x_m, c.x_m, 0.01);
    EXPECT_NEAR(xy.y_m, c.y_m, 0.01);
  }
}

TEST(Lambert, InverseOfReferenceValuesReturnsThePointToOneUlp) {
  for (const ReferenceCase& c : reference_cases) {
    SCOPED_TRACE(c.name);
    const LatLon ll = inverse(c.x_m, c.y_m);
    EXPECT_LE(ulps_between(ll.lat_deg, c.lat_deg), 1) << ll.lat_deg;
    EXPECT_LE(ulps_between(ll.lon_deg, c.lon_deg), 1) << ll.lon_deg;
  }
}

TEST(Lambert, InverseOfTheOriginIsTheReferencePoint) {
  const LatLon ll = inverse(0.0, 0.0);
  EXPECT_LE(ulps_between(ll.lat_deg, reference_lat_deg), 1) << ll.lat_deg;
  EXPECT_LE(ulps_between(ll.lon_deg, reference_lon_deg), 1) << ll.lon_deg;
}

TEST(Lambert, PoleMapsToTheConesApexWhateverTheLongitude) {
  for (const float lon_deg : {-120.5f, -180.0f, 0.0f, 45.0f, 179.0f}) {
    SCOPED_TRACE(lon_deg);
    const XY xy = forward(90.0f, lon_deg);
    // Exactly: pi/4 - phi/2 is exactly zero only when degrees and pi/4 use the same pi.
    EXPECT_EQ(xy.x_m, 0.0);
    EXPECT_NEAR(xy.y_m, rho0_m, 0.001);
    // The forward output itself, not the rounded rho0: that lies just past the apex.
    const LatLon ll = inverse(xy.x_m, xy.y_m);
    EXPECT_FLOAT_EQ(ll.lat_deg, 90.0f);
    EXPECT_FLOAT_EQ(ll.lon_deg, reference_lon_deg);
  }
}

TEST(Lambert, LongitudesAreNotWrappedInEitherDirection) {
  // 360 degrees east of the reference longitude is not the reference longitude.
  const XY xy = forward(37.0f, 239.5f);
  EXPECT_NEAR(xy.x_m, -6779406.06, 0.01);
  EXPECT_NEAR(xy.y_m, 8431268.13, 0.01);
  // The inverse answers within 180/n degrees of the reference longitude: the same place on the
  // cone, 360/n degrees further west.
  const LatLon ll = inverse(xy.x_m, xy.y_m);
  EXPECT_LE(ulps_between(ll.lat_deg, 37.0f), 1) << ll.lat_deg;
  EXPECT_NEAR(ll.lon_deg, 239.5 - 360.0 / cone_constant, 1e-4);
}

TEST(Lambert, InverseReachesLongitudesFarBeyondHalfATurn) {
  // Just inside the cut of the cone, 180/n degrees either side of the reference longitude.
  const double half_turn_rad = 3.1415926535;
  for (const double side : {1.0, -1.0}) {
    SCOPED_TRACE(side);
    const double theta = side * (half_turn_rad - 1e-9);
    const double rho_m = 5.0e6;
    const LatLon ll = inverse(rho_m * std::sin(theta), rho0_m - rho_m * std::cos(theta));
    EXPECT_NEAR(ll.lon_deg - reference_lon_deg, side * 180.0 / cone_constant, 1e-4);
  }
}

TEST(Lambert, SouthernParallelsGiveANegativeConeThatWorksTheSameWay) {
  double x_m = 0.0;
  double y_m = 0.0;
  constexpr LambertParameters southern = {-30.0f, -60.0f, -37.0f, 140.0f};
  ll2lam(southern, -35.0f, 145.0f, x_m, y_m);
  EXPECT_NEAR(x_m, 446746.68, 0.01);
  EXPECT_NEAR(y_m, 203719.41, 0.01);
  float lat_deg = 0.0f;
  float lon_deg = 0.0f;
  lam2ll(southern, x_m, y_m, lat_deg, lon_deg);
  EXPECT_LE(ulps_between(lat_deg, -35.0f), 1) << lat_deg;
  EXPECT_LE(ulps_between(lon_deg, 145.0f), 1) << lon_deg;
}

TEST(Lambert, EqualStandardParallelsGiveNotANumberBothWays) {
  double x_m = 0.0;
  double y_m = 0.0;
  constexpr LambertParameters equal_parallels = {45.0f, 45.0f, 37.0f, -120.5f};
  ll2lam(equal_parallels, 38.5f, -121.5f, x_m, y_m);
  EXPECT_TRUE(std::isnan(x_m));
  EXPECT_TRUE(std::isnan(y_m));
  float lat_deg = 0.0f;
  float lon_deg = 0.0f;
  lam2ll(equal_parallels, 1000.0, 2000.0, lat_deg, lon_deg);
  EXPECT_TRUE(std::isnan(lat_deg));
  EXPECT_TRUE(std::isnan(lon_deg));
}

TEST(Lambert, SwappedParallelsGiveTheSameProjectionUpToTheLastBits) {
  for (const ReferenceCase& c : reference_cases) {
    SCOPED_TRACE(c.name);
    double x_m = 0.0;
    double y_m = 0.0;
    ll2lam(LambertParameters{second_parallel_deg, first_parallel_deg, reference_lat_deg,
                             reference_lon_deg},
           c.lat_deg, c.lon_deg, x_m, y_m);
    const XY xy = forward(c.lat_deg, c.lon_deg);
    EXPECT_NEAR(x_m, xy.x_m, 1e-6);
    EXPECT_NEAR(y_m, xy.y_m, 1e-6);
  }
}

TEST(Lambert, NonFiniteInputsPassThroughAsNotANumber) {
  const XY xy = forward(NAN, -120.0f);
  EXPECT_TRUE(std::isnan(xy.x_m));
  EXPECT_TRUE(std::isnan(xy.y_m));
  const LatLon ll = inverse(NAN, 0.0);
  EXPECT_TRUE(std::isnan(ll.lat_deg));
  EXPECT_TRUE(std::isnan(ll.lon_deg));
}

// The closed spherical form in extended precision, with the module's pi widened.
XY spherical_reference(float lat_deg, float lon_deg) {
  const long double pi = 3.1415926535;
  const auto radians = [pi](float angle_deg) { return angle_deg * pi / 180.0L; };
  const auto t_of = [pi](long double lat_rad) { return std::tan(pi / 4.0L - lat_rad / 2.0L); };
  const long double phi1 = radians(first_parallel_deg);
  const long double phi2 = radians(second_parallel_deg);
  const long double n =
      std::log(std::cos(phi1) / std::cos(phi2)) / std::log(t_of(phi1) / t_of(phi2));
  const long double radius_times_f = 6370000.0L * std::cos(phi1) / (n * std::pow(t_of(phi1), n));
  const long double rho0 = radius_times_f * std::pow(t_of(radians(reference_lat_deg)), n);
  const long double rho = radius_times_f * std::pow(t_of(radians(lat_deg)), n);
  const long double theta = n * (radians(lon_deg) - radians(reference_lon_deg));
  return XY{static_cast<double>(rho * std::sin(theta)),
            static_cast<double>(rho0 - rho * std::cos(theta))};
}

// Double rounding keeps the forward within a few nanometres of the extended-precision value.
// The true pi in place of the module's own would move x and y by up to 0.02 mm, enough to
// change the cell of a point on a cell edge.
TEST(Lambert, ForwardAgreesWithAnExtendedPrecisionReferenceToATenthOfAMicron) {
  double worst_m = 0.0;
  for (int i = 0; i <= 160; ++i) {
    for (int j = 0; j <= 160; ++j) {
      const float lat_deg = 28.0f + 0.1f * static_cast<float>(i);
      const float lon_deg = -128.0f + 0.1f * static_cast<float>(j);
      const XY xy = forward(lat_deg, lon_deg);
      const XY reference = spherical_reference(lat_deg, lon_deg);
      worst_m =
          std::max({worst_m, std::abs(xy.x_m - reference.x_m), std::abs(xy.y_m - reference.y_m)});
    }
  }
  std::printf("ll2lam against extended precision: worst %.3g m\n", worst_m);
  EXPECT_LT(worst_m, 1e-7);
}

// Latitude 28 to 44 and longitude -128 to -112 hold both model grids with a margin.
TEST(Lambert, RoundTripOverTheGridsReturnsEveryPointToOneUlp) {
  int64_t worst_ulps = 0;
  double worst_deg = 0.0;
  for (int i = 0; i <= 800; ++i) {
    for (int j = 0; j <= 800; ++j) {
      const float lat_deg = 28.0f + 0.02f * static_cast<float>(i);
      const float lon_deg = -128.0f + 0.02f * static_cast<float>(j);
      const XY xy = forward(lat_deg, lon_deg);
      const LatLon ll = inverse(xy.x_m, xy.y_m);
      worst_ulps = std::max(
          {worst_ulps, ulps_between(ll.lat_deg, lat_deg), ulps_between(ll.lon_deg, lon_deg)});
      worst_deg = std::max({worst_deg, std::abs(static_cast<double>(ll.lat_deg) - lat_deg),
                            std::abs(static_cast<double>(ll.lon_deg) - lon_deg)});
    }
  }
  std::printf("ll2lam -> lam2ll: worst %lld ulp, %.3g degrees\n",
              static_cast<long long>(worst_ulps), worst_deg);
  EXPECT_LE(worst_ulps, 1);
}

// The other way round the float latitude and longitude in between limit the accuracy: one ulp
// of a longitude near -120 degrees is about 0.7 m on the ground.
TEST(Lambert, RoundTripOverTheGridsFromPlaneCoordinatesStaysWithinAMetre) {
  double worst_m = 0.0;
  for (int i = 0; i <= 600; ++i) {
    for (int j = 0; j <= 600; ++j) {
      const double x_m = -240000.0 + 1000.0 * i;
      const double y_m = -480000.0 + 1200.0 * j;
      const LatLon ll = inverse(x_m, y_m);
      const XY xy = forward(ll.lat_deg, ll.lon_deg);
      worst_m = std::max({worst_m, std::abs(xy.x_m - x_m), std::abs(xy.y_m - y_m)});
    }
  }
  std::printf("lam2ll -> ll2lam: worst %.3g m\n", worst_m);
  EXPECT_LT(worst_m, 1.0);
}

}  // namespace
}  // namespace gridexposure::projection

namespace gridexposure::projection {
namespace {

TEST(LambertCone, PrecomputedConeGivesTheSameBitsAsEveryCallComputingIt) {
  for (const LambertParameters& p :
       {LambertParameters{30, 60, 37, -120.5f}, LambertParameters{-30, -60, -37, 140}}) {
    const LambertCone cone = lambert_cone(p);
    for (float lat = -89.5f; lat <= 89.5f; lat += 0.37f) {
      for (float lon = -250.0f; lon <= 250.0f; lon += 1.13f) {
        double x_every_call = 0, y_every_call = 0, x_once = 0, y_once = 0;
        ll2lam(p, lat, lon, x_every_call, y_every_call);
        ll2lam(cone, lat, lon, x_once, y_once);
        ASSERT_EQ(std::bit_cast<uint64_t>(x_once), std::bit_cast<uint64_t>(x_every_call))
            << lat << " " << lon;
        ASSERT_EQ(std::bit_cast<uint64_t>(y_once), std::bit_cast<uint64_t>(y_every_call))
            << lat << " " << lon;
      }
    }
  }
}

}  // namespace
}  // namespace gridexposure::projection
