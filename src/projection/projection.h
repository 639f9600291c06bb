// Map projections on a sphere of radius 6 370 000 m: latitude and longitude to and from a
// Lambert conformal conic projection with two standard parallels, to and from Universal
// Transverse Mercator (UTM), and between UTM and Lambert directly.
//
// Lambert (ll2lam, lam2ll). The projection is passed on every call as its four float angles in
// degrees (LambertParameters): first and second standard parallel (their order does not matter),
// reference latitude (y = 0 on the central meridian) and reference longitude (the central
// meridian, x = 0). The model grids use grid::grid_projection, 30, 60, 37, -120.5. Arithmetic is
// double throughout, with the module's own pi = 3.1415926535; x grows eastward and y northward, in
// metres. Longitudes are never reduced to a range: 360 degrees east of the central meridian is not
// the central meridian, and the inverse returns longitudes up to 180/n degrees either side of it
// (about 251.5 for the model grids). Southern parallels give a negative cone constant n and work
// the same way. Equal standard parallels give NaN in every output. Accuracy (tests): ll2lam is
// within 1e-7 m of an extended-precision evaluation over the model grids; lam2ll(ll2lam(p)) returns
// p bit for bit over a lattice of the grids (one float ulp is allowed); lam2ll then ll2lam of plane
// coordinates comes back within 0.36 m, the float latitude and longitude in between being the
// limit.
//
// UTM (ll2utm, utm2ll). 6-degree zones numbered eastward from -180, scale factor 0.9996 on the
// central meridian (6 x zone - 183 degrees), false easting 500 000 m, no false northing (northings
// south of the equator are negative). Values in and out and the series are float, with a float
// pi one ulp below the nearest float to pi. ll2utm computes the zone from the longitude (truncated
// toward zero, so a zone boundary belongs to the zone east of it and -190 gives zone 0) unless
// is_zone_given is non-zero, in which case the zone passed in is used as it is. With is_radians
// non-zero, lat and lon are radians; the zone rule then reads the longitude converted to degrees.
// Zones outside 1..60 are accepted, nothing is validated, NaN passes through (a NaN longitude
// leaves a computed zone unchanged). Accuracy (tests): utm2ll(ll2utm(p)) returns p to within 1.6e-5
// degrees (two float ulps of the longitude) for points within 3 degrees of the central meridian
// between latitudes -70 and 75; ll2utm(utm2ll(e, n)) comes back within 1.5 m.
//
// UTM <-> Lambert (utm2lam, lam2utm) pass through float degrees, about 0.7 m per float ulp of
// longitude near the model grids: utm2lam(lam2utm(x, y)) comes back within 1.8 m over the grids.
// lam2utm always uses the zone it is given, even for a point in another zone.
//
// All six are pure functions: no state, no validation, no messages; safe on any thread.
#pragma once

#include <cstdint>

#include "grid/grid_model.h"

namespace gridexposure::projection {

using grid::LambertParameters;

void ll2lam(const LambertParameters& lambert, float lat_deg, float lon_deg, double& x_m,
            double& y_m);

// The cone of one Lambert projection, computed from its four angles exactly as ll2lam computes it
// on every call: a caller projecting many points with one projection computes it once and gets
// the same bits from the overload below.
struct LambertCone {
  double n;
  double radius_times_f;
  double rho0;
  double reference_lon_rad;
};
LambertCone lambert_cone(const LambertParameters& lambert);
void ll2lam(const LambertCone& cone, float lat_deg, float lon_deg, double& x_m, double& y_m);

// The two halves of that ll2lam, for a caller that evaluates them another way and compares:
// the radius rho of a latitude and the sine and cosine of the cone angle of a longitude, in
// degrees (a float widened gives ll2lam's own values). ll2lam gives x = rho * sin and
// y = rho0 - rho * cos.
struct ConeAngle {
  double sin;
  double cos;
};
double lambert_rho(const LambertCone& cone, double lat_deg);
ConeAngle lambert_cone_angle(const LambertCone& cone, double lon_deg);

void lam2ll(const LambertParameters& lambert, double x_m, double y_m, float& lat_deg,
            float& lon_deg);

// lat and lon in degrees, or in radians when is_radians is non-zero. zone is written only when
// is_zone_given is 0 (and the longitude is a number).
void ll2utm(float lat, float lon, int32_t& zone, float& easting_m, float& northing_m,
            int32_t is_zone_given, int32_t is_radians);

void utm2ll(int32_t zone, float easting_m, float northing_m, float& lat_deg, float& lon_deg);

void utm2lam(int32_t zone, float easting_m, float northing_m, const LambertParameters& lambert,
             double& x_m, double& y_m);

void lam2utm(const LambertParameters& lambert, double x_m, double y_m, int32_t zone,
             float& easting_m, float& northing_m);

}  // namespace gridexposure::projection
