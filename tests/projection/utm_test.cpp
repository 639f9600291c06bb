// UTM on the sphere: reference points, the zone rule, the two flags of the forward routine,
// points far from the central meridian and round trips within a zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "projection/projection.h"

namespace gridexposure::projection {
namespace {

// Covers the half metre lost by rounding the expected values and the spacing of float northings:
// 0.25 m between 2097152 and 4194304, then 0.5 m up to 8388608.
constexpr double metre_tolerance = 1.0;
// About 2.2 m of latitude. Floats between 64 and 128 lie 7.6e-6 degrees apart, so this leaves two
// steps there but only one between 128 and 256.
constexpr double degree_tolerance = 0.00002;
// The zone flag decides the direction of ll2utm's zone argument: with computed the routine derives
// it from the longitude and writes it, with given it reads the caller's value.
constexpr int32_t computed = 0;
constexpr int32_t given = 1;
constexpr int32_t in_degrees = 0;
constexpr int32_t in_radians = 1;

struct Utm {
  int32_t zone;
  float easting_m;
  float northing_m;
};

Utm forward(float lat_deg, float lon_deg) {
  // No case expects zone -999, so a call that fails to write the zone shows up as a mismatch
  // instead of passing by luck.
  Utm utm{-999, 0.0f, 0.0f};
  ll2utm(lat_deg, lon_deg, utm.zone, utm.easting_m, utm.northing_m, computed, in_degrees);
  return utm;
}

struct ReferenceCase {
  const char* name;
  float lat_deg;
  float lon_deg;
  int32_t zone;
  double easting_m;
  double northing_m;
};

// Used in both directions: the forward test checks the zone as an output, the inverse test passes
// it in. Northings count from the equator with no offset added in the south, so a southern point
// has a negative one.
constexpr ReferenceCase reference_cases[] = {
    {"on the central meridian of zone 32", 45.0f, 9.0f, 32, 500000.0, 5000985.0},
    {"on the equator and the central meridian of zone 10", 0.0f, -123.0f, 10, 500000.0, 0.0},
    {"the model grids' reference point", 37.0f, -120.5f, 10, 721906.0, 4114836.0},
    {"west of the central meridian of zone 11", 34.0f, -118.0f, 11, 407864.0, 3778972.0},
    {"southern hemisphere: negative northing", -33.9f, 18.4f, 34, 260140.0, -3770445.0},
};

TEST(Utm, ForwardMatchesReferenceValuesToTheMetre) {
  for (const ReferenceCase& c : reference_cases) {
    SCOPED_TRACE(c.name);
    const Utm utm = forward(c.lat_deg, c.lon_deg);
    EXPECT_EQ(utm.zone, c.zone);
    EXPECT_NEAR(utm.easting_m, c.easting_m, metre_tolerance);
    EXPECT_NEAR(utm.northing_m, c.northing_m, metre_tolerance);
  }
}

TEST(Utm, InverseOfReferenceValuesReturnsThePoint) {
  for (const ReferenceCase& c : reference_cases) {
    SCOPED_TRACE(c.name);
    float lat_deg = 0.0f;
    float lon_deg = 0.0f;
    // The casts lose nothing, because a float holds every whole number up to 16777216 exactly.
    utm2ll(c.zone, static_cast<float>(c.easting_m), static_cast<float>(c.northing_m), lat_deg,
           lon_deg);
    // The reference eastings and northings are rounded to the metre, 1e-5 degrees of latitude.
    EXPECT_NEAR(lat_deg, c.lat_deg, 2 * degree_tolerance);
    // A metre spans more degrees of longitude away from the equator: at latitude 45 it is about
    // 1.3e-5 degrees, against 0.9e-5 of latitude.
    EXPECT_NEAR(lon_deg, c.lon_deg, 2 * degree_tolerance);
  }
}

// Equality is exact because the offset from the meridian is zero, leaving nothing to round. The
// meridian is 6 * zone - 183: 9 for zone 32 and -123 for zone 10. The outputs of the inverse start
// at 1 so that a latitude left unwritten cannot pass for the expected zero.
TEST(Utm, PointOnTheCentralMeridianHasTheFalseEastingExactly) {
  EXPECT_EQ(forward(45.0f, 9.0f).easting_m, 500000.0f);
  EXPECT_EQ(forward(-60.0f, -123.0f).easting_m, 500000.0f);
  float lat_deg = 1.0f;
  float lon_deg = 1.0f;
  utm2ll(10, 500000.0f, 0.0f, lat_deg, lon_deg);
  EXPECT_EQ(lat_deg, 0.0f);
  EXPECT_NEAR(lon_deg, -123.0f, degree_tolerance);
}

TEST(Utm, ZoneRuleTruncatesTowardZeroAndGivesBoundariesToTheEast) {
  struct ZoneCase {
    float lon_deg;
    int32_t zone;
  };
  // The expected zones follow (lon + 180) / 6, truncated, plus 1. For -190 that is -1.67, cut to
  // -1, hence zone 0, where rounding down would give -1. Longitude 180 is not wrapped to zone 1
  // but gives 60 + 1 = 61.
  constexpr ZoneCase cases[] = {
      {-180.0f, 1}, {-120.5f, 10}, {-120.0f, 11}, {-0.5f, 30},  {0.0f, 31},    {6.0f, 32},
      {179.5f, 60}, {180.0f, 61},  {-190.0f, 0},  {-186.1f, 0}, {-192.0f, -1}, {-0.0f, 31},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.lon_deg);
    EXPECT_EQ(forward(10.0f, c.lon_deg).zone, c.zone);
  }
}

// NaN has no integer value to make a zone from, so the caller's 17 must survive while the easting
// still reports the bad input.
TEST(Utm, NotANumberLongitudeLeavesTheZoneAsItWas) {
  int32_t zone = 17;
  float easting_m = 0.0f;
  float northing_m = 0.0f;
  ll2utm(10.0f, NAN, zone, easting_m, northing_m, computed, in_degrees);
  EXPECT_EQ(zone, 17);
  EXPECT_TRUE(std::isnan(easting_m));
}

// Longitude -110 lies 13 degrees east of zone 10's meridian and would compute to zone 12, so the
// result shows that the given zone wins. The way back is allowed ten times the usual degree
// tolerance.
TEST(Utm, GivenZoneIsUsedEvenFarFromItsCentralMeridian) {
  int32_t zone = 10;
  float easting_m = 0.0f;
  float northing_m = 0.0f;
  ll2utm(45.0f, -110.0f, zone, easting_m, northing_m, given, in_degrees);
  EXPECT_EQ(zone, 10);
  EXPECT_NEAR(easting_m, 1521510.0, metre_tolerance);
  EXPECT_NEAR(northing_m, 5083638.0, metre_tolerance);
  float lat_deg = 0.0f;
  float lon_deg = 0.0f;
  utm2ll(zone, easting_m, northing_m, lat_deg, lon_deg);
  EXPECT_NEAR(lat_deg, 45.0f, 0.0002);
  EXPECT_NEAR(lon_deg, -110.0f, 0.0002);
}

TEST(Utm, ZonesOutsideOneToSixtyFollowTheSameCentralMeridianRule) {
  struct OutsideCase {
    int32_t zone;
    float central_meridian_deg;
  };
  // Again 6 * zone - 183, so zone 100 has its meridian at 417. Floats there are 3.1e-5 degrees
  // apart, wider than the tolerance, so that longitude must come back exactly.
  constexpr OutsideCase cases[] = {{0, -183.0f}, {61, 183.0f}, {-1, -189.0f}, {100, 417.0f}};
  for (const OutsideCase& c : cases) {
    SCOPED_TRACE(c.zone);
    int32_t zone = c.zone;
    float easting_m = 0.0f;
    float northing_m = 0.0f;
    ll2utm(20.0f, c.central_meridian_deg, zone, easting_m, northing_m, given, in_degrees);
    EXPECT_EQ(easting_m, 500000.0f);
    float lat_deg = 0.0f;
    float lon_deg = 0.0f;
    utm2ll(zone, easting_m, northing_m, lat_deg, lon_deg);
    EXPECT_NEAR(lon_deg, c.central_meridian_deg, degree_tolerance);
    EXPECT_NEAR(lat_deg, 20.0f, degree_tolerance);
  }
}

// Radians as the routine itself converts degrees: the same float pi and the same steps.
float radians_of(float angle_deg) {
  // Multiplying before dividing matters: another order can change the last bit, and the next test
  // compares results for equality.
  return angle_deg * 3.1415925f / 180.0f;
}

TEST(Utm, RadiansGiveTheSameResultAsDegrees) {
  for (const ReferenceCase& c : reference_cases) {
    SCOPED_TRACE(c.name);
    const Utm in_deg = forward(c.lat_deg, c.lon_deg);
    // Reusing the zone from the degree call leaves the angle unit as the only difference between
    // the two calls.
    int32_t zone = in_deg.zone;
    float easting_m = 0.0f;
    float northing_m = 0.0f;
    ll2utm(radians_of(c.lat_deg), radians_of(c.lon_deg), zone, easting_m, northing_m, given,
           in_radians);
    EXPECT_EQ(easting_m, in_deg.easting_m);
    EXPECT_EQ(northing_m, in_deg.northing_m);
  }
}

TEST(Utm, ZoneOfALongitudeInRadiansIsTakenFromItsValueInDegrees) {
  struct RadianZoneCase {
    float lon_deg;
    int32_t zone;
  };
  // 0.3 degrees away from the boundaries: a conversion back to degrees may miss by an ulp.
  constexpr RadianZoneCase cases[] = {{-120.5f, 10}, {-0.3f, 30}, {0.3f, 31}, {18.4f, 34}};
  for (const RadianZoneCase& c : cases) {
    SCOPED_TRACE(c.lon_deg);
    int32_t zone = -999;
    float easting_m = 0.0f;
    float northing_m = 0.0f;
    ll2utm(radians_of(37.0f), radians_of(c.lon_deg), zone, easting_m, northing_m, computed,
           in_radians);
    EXPECT_EQ(zone, c.zone);
    const Utm in_deg = forward(37.0f, c.lon_deg);
    EXPECT_NEAR(easting_m, in_deg.easting_m, metre_tolerance);
    EXPECT_NEAR(northing_m, in_deg.northing_m, metre_tolerance);
  }
}

TEST(Utm, RoundTripWithinThreeDegreesOfTheCentralMeridianReturnsThePoint) {
  double worst_deg = 0.0;
  for (const int32_t zone : {1, 10, 11, 30, 31, 60}) {
    const float central_meridian_deg = static_cast<float>(6 * zone - 183);
    for (int i = 0; i <= 290; ++i) {
      for (int j = 0; j <= 120; ++j) {
        const float lat_deg = -70.0f + 0.5f * static_cast<float>(i);
        const float lon_deg = central_meridian_deg - 3.0f + 0.05f * static_cast<float>(j);
        const Utm utm = forward(lat_deg, lon_deg);
        float lat_back_deg = 0.0f;
        float lon_back_deg = 0.0f;
        // Pass the zone forward returned, not the loop's: at j = 120 the longitude is on the
        // eastern boundary and belongs to the next zone, for example 180 to zone 61.
        utm2ll(utm.zone, utm.easting_m, utm.northing_m, lat_back_deg, lon_back_deg);
        worst_deg = std::max({worst_deg, std::abs(static_cast<double>(lat_back_deg) - lat_deg),
                              std::abs(static_cast<double>(lon_back_deg) - lon_deg)});
      }
    }
  }
  std::printf("ll2utm -> utm2ll: worst %.3g degrees\n", worst_deg);
  EXPECT_LE(worst_deg, degree_tolerance);
}

// The other way round: eastings within about 3 degrees of the central meridian, at latitudes
// -70 to 75; the float degrees in between cost up to a metre or two.
TEST(Utm, RoundTripFromEastingAndNorthingStaysWithinTwoMetres) {
  double worst_m = 0.0;
  for (int i = 0; i <= 160; ++i) {
    for (int j = 0; j <= 145; ++j) {
      int32_t zone = 10;
      // Eastings run from 250000 to 750000, symmetric about the meridian, and northings from
      // -7700000 to 6800000.
      const float easting_m = 250000.0f + 3125.0f * static_cast<float>(i);
      const float northing_m = -7700000.0f + 100000.0f * static_cast<float>(j);
      float lat_deg = 0.0f;
      float lon_deg = 0.0f;
      utm2ll(zone, easting_m, northing_m, lat_deg, lon_deg);
      float easting_back_m = 0.0f;
      float northing_back_m = 0.0f;
      // The zone must be given: near 69 degrees south, 250 km from the meridian is over six
      // degrees of longitude, so a computed zone would differ and shift the easting.
      ll2utm(lat_deg, lon_deg, zone, easting_back_m, northing_back_m, given, in_degrees);
      worst_m = std::max({worst_m, std::abs(static_cast<double>(easting_back_m) - easting_m),
                          std::abs(static_cast<double>(northing_back_m) - northing_m)});
    }
  }
  std::printf("utm2ll -> ll2utm: worst %.3g m\n", worst_m);
  EXPECT_LT(worst_m, 2.0);
}

}  // namespace
}  // namespace gridexposure::projection
