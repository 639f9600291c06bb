// Conversions between UTM and Lambert coordinates, through latitude and longitude held as
// floats in degrees: the geographic step in between costs up to one float unit in the last
// place of a longitude, about 0.7 m on the ground near the grids.
#include "projection/projection.h"

namespace gridexposure::projection {

void utm2lam(int32_t zone, float easting_m, float northing_m, const LambertParameters& lambert,
             double& x_m, double& y_m) {
  float lat_deg = 0.0f;
  float lon_deg = 0.0f;
  utm2ll(zone, easting_m, northing_m, lat_deg, lon_deg);
  ll2lam(lambert, lat_deg, lon_deg, x_m, y_m);
}

void lam2utm(const LambertParameters& lambert, double x_m, double y_m, int32_t zone,
             float& easting_m, float& northing_m) {
  float lat_deg = 0.0f;
  float lon_deg = 0.0f;
  lam2ll(lambert, x_m, y_m, lat_deg, lon_deg);
  // The caller's zone is used even when the point lies in another one.
  constexpr int32_t is_zone_given = 1;
  constexpr int32_t is_radians = 0;
  ll2utm(lat_deg, lon_deg, zone, easting_m, northing_m, is_zone_given, is_radians);
}

}  // namespace gridexposure::projection
