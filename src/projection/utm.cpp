// Transverse Mercator in 6-degree zones (UTM) on the sphere, in single precision.
//
// The series are the ellipsoidal ones, carried to the sixth power of the longitude difference
// (forward) and of the scaled easting (inverse), with an eccentricity of exactly zero. The radii,
// the meridian distance and the footpoint latitude are evaluated in their ellipsoidal form and
// come out as their spherical values; the series terms that carry the second eccentricity vanish
// and are left out. Every value that crosses the interface, and every bracket, power and partial
// sum of the series, is a float, so the last bits follow from single-precision rounding at every
// step; powers are products in a fixed order for the same reason.
#include <cmath>
#include <cstdint>
#include <limits>

#include "projection/projection.h"

namespace gridexposure::projection {
namespace {

constexpr double radius_m = 6370000.0;
constexpr double eccentricity_squared = 0.0;
constexpr double eccentricity_fourth = eccentricity_squared * eccentricity_squared;
constexpr double eccentricity_sixth =
    eccentricity_squared * eccentricity_squared * eccentricity_squared;
constexpr float scale_factor = 0.9996f;  // 0.99959999322891... as a float
constexpr float false_easting_m = 500000.0f;
// The latitude of origin is the equator, whose meridian distance is zero.
constexpr float origin_meridian_distance_m = 0.0f;
// One unit in the last place below the float nearest to pi (0x40490FDA, not 0x40490FDB).
constexpr float pi_single = 3.1415925f;

float to_radians(float angle_deg) {
  return angle_deg * pi_single / 180.0f;
}

float to_degrees(float angle_rad) {
  return angle_rad * 180.0f / pi_single;
}

// Integer powers of a series argument, by the square-and-multiply chain.
struct Powers {
  float p2, p3, p4, p5, p6;
};

Powers powers_of(float value) {
  const float p2 = value * value;
  const float p3 = p2 * value;
  return Powers{p2, p3, p2 * p2, p3 * p2, p3 * p3};
}

// x86 semantics made explicit: a value that is NaN or beyond the 32-bit range gives the lowest
// integer, instead of the undefined behaviour of a plain conversion.
int32_t truncate_to_zone(float zone_real) {
  constexpr float two_to_31 = 2147483648.0f;
  if (!(zone_real >= -two_to_31 && zone_real < two_to_31)) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(zone_real);
}

// The zone of a longitude in degrees, truncated toward zero: a longitude on a zone boundary
// belongs to the zone east of it, and -190 gives zone 0. NaN leaves the zone unchanged.
void compute_zone(float lon_deg, int32_t& zone) {
  if (lon_deg < 0.0f) {
    zone = truncate_to_zone((lon_deg + 180.0f) / 6.0f + 1.0f);
  } else if (lon_deg >= 0.0f) {
    zone = truncate_to_zone(lon_deg / 6.0f + 31.0f);
  }
}

// 6 x zone - 183, in degrees, worked in 64 bits so that no zone overflows; the same value as the
// two-branch form (zone - 30) x 6 - 3 above zone 30 and -(180 - 6 x zone + 3) otherwise.
float central_meridian_deg(int32_t zone) {
  return static_cast<float>(static_cast<int64_t>(zone) * 6 - 183);
}

// R / sqrt(1 - e^2 sin^2(phi)).
float prime_vertical_radius_m(float lat_rad) {
  const float sin_lat = std::sin(lat_rad);
  return static_cast<float>(radius_m / std::sqrt(1.0 - eccentricity_squared * sin_lat * sin_lat));
}

// R (1 - e^2) / (1 - e^2 sin^2(phi))^1.5.
float meridian_radius_m(float lat_rad) {
  const float sin_lat = std::sin(lat_rad);
  return static_cast<float>(radius_m * (1.0 - eccentricity_squared) /
                            std::pow(1.0 - eccentricity_squared * sin_lat * sin_lat, 1.5));
}

// 1 - e^2/4 - 3e^4/64 - 5e^6/256, the rectifying factor of the meridian distance.
constexpr double rectifying_factor = 1.0 - eccentricity_squared / 4.0 -
                                     3.0 * eccentricity_fourth / 64.0 -
                                     5.0 * eccentricity_sixth / 256.0;

// Meridian distance from the equator; coefficients and partial sums in double, result a float.
float meridian_distance_m(float lat_rad) {
  const double c2 = 3.0 * eccentricity_squared / 8.0 + 3.0 * eccentricity_fourth / 32.0 +
                    45.0 * eccentricity_sixth / 1024.0;
  const double c4 = 15.0 * eccentricity_fourth / 256.0 + 45.0 * eccentricity_sixth / 1024.0;
  const double c6 = 35.0 * eccentricity_sixth / 3072.0;
  const double series = rectifying_factor * lat_rad - c2 * std::sin(2.0f * lat_rad) +
                        c4 * std::sin(4.0f * lat_rad) - c6 * std::sin(6.0f * lat_rad);
  return static_cast<float>(radius_m * series);
}

// Footpoint latitude of a meridian distance, by the rectifying latitude mu and its series.
float footpoint_latitude_rad(float meridian_distance) {
  const float mu = static_cast<float>(meridian_distance / (radius_m * rectifying_factor));
  const float root = static_cast<float>(std::sqrt(1.0 - eccentricity_squared));
  const float e1 = (1.0f - root) / (1.0f + root);
  const float e1_2 = e1 * e1;
  const float e1_3 = e1_2 * e1;
  const float e1_4 = e1_2 * e1_2;
  return mu + (3.0f * e1 / 2.0f - 27.0f * e1_3 / 32.0f) * std::sin(2.0f * mu) +
         (21.0f * e1_2 / 16.0f - 55.0f * e1_4 / 32.0f) * std::sin(4.0f * mu) +
         (151.0f * e1_3 / 96.0f) * std::sin(6.0f * mu);
}

}  // namespace

void ll2utm(float lat, float lon, int32_t& zone, float& easting_m, float& northing_m,
            int32_t is_zone_given, int32_t is_radians) {
  float phi = lat;
  float lambda = lon;
  if (is_zone_given == 0) {
    // The zone rule works on degrees, so a longitude in radians is converted for it first.
    compute_zone(is_radians != 0 ? to_degrees(lambda) : lambda, zone);
  }
  const float lambda0 = to_radians(central_meridian_deg(zone));
  if (is_radians == 0) {
    phi = to_radians(phi);
    lambda = to_radians(lambda);
  }
  const float tan_phi = std::tan(phi);
  const float t = tan_phi * tan_phi;
  const float a1 = std::cos(phi) * (lambda - lambda0);
  const Powers a = powers_of(a1);
  const float n = prime_vertical_radius_m(phi);
  const float m = meridian_distance_m(phi);

  const float k0_n = scale_factor * n;
  const float x =
      k0_n * (a1 + (1.0f - t) * a.p3 / 6.0f + (5.0f - 18.0f * t + t * t) * a.p5 / 120.0f);
  const float n_tan_phi = n * tan_phi;
  northing_m = scale_factor * ((m - origin_meridian_distance_m) +
                               n_tan_phi * (a.p2 / 2.0f + (5.0f - t) * a.p4 / 24.0f +
                                            (61.0f - 58.0f * t + t * t) * a.p6 / 720.0f));
  easting_m = x + false_easting_m;
}

void utm2ll(int32_t zone, float easting_m, float northing_m, float& lat_deg, float& lon_deg) {
  const float lambda0_deg = central_meridian_deg(zone);
  const float x = easting_m - false_easting_m;
  const float m = northing_m / scale_factor + origin_meridian_distance_m;
  const float phi1 = footpoint_latitude_rad(m);
  const float tan_phi1 = std::tan(phi1);
  const float t1 = tan_phi1 * tan_phi1;
  const float n1 = prime_vertical_radius_m(phi1);
  const float r1 = meridian_radius_m(phi1);
  const float d = x / (n1 * scale_factor);
  const Powers dp = powers_of(d);

  const float phi =
      phi1 - (n1 * tan_phi1 / r1) * (dp.p2 / 2.0f - (5.0f + 3.0f * t1) * dp.p4 / 24.0f +
                                     (61.0f + 90.0f * t1 + 45.0f * t1 * t1) * dp.p6 / 720.0f);
  const float lambda =
      to_radians(lambda0_deg) + (d - (1.0f + 2.0f * t1) * dp.p3 / 6.0f +
                                 (5.0f + 28.0f * t1 + 24.0f * t1 * t1) * dp.p5 / 120.0f) /
                                    std::cos(phi1);
  lat_deg = to_degrees(phi);
  lon_deg = to_degrees(lambda);
}

}  // namespace gridexposure::projection
