// Lambert conformal conic projection with two standard parallels on the sphere.
//
// The formulas are the ellipsoidal ones with an eccentricity of exactly zero: every eccentricity
// factor is exactly 1, so the results are those of the spherical projection bit for bit. The order
// of the operations is fixed: it decides the last bits of x and y, and with them the grid cell of a
// point near a cell edge.
#include <cmath>

#include "projection/projection.h"

namespace gridexposure::projection {
namespace {

constexpr double radius_m = 6370000.0;
constexpr double eccentricity = 0.0;
// A constant of its own, not computed from the eccentricity.
constexpr double eccentricity_squared = 0.0;
// The module's own value of pi, 8.98e-11 below the true one. It moves x and y by up to 0.02 mm,
// which decides the cell of a point on a cell edge, so it must not be replaced by the true pi.
constexpr double pi = 3.1415926535;
constexpr double quarter_pi = pi / 4.0;
constexpr double half_pi = pi / 2.0;
// The inverse's latitude iteration makes at most this many evaluations.
constexpr int max_latitude_evaluations = 11;

double to_radians(double angle_deg) {
  return angle_deg * pi / 180.0;
}

float to_degrees(double angle_rad) {
  return static_cast<float>(angle_rad * 180.0 / pi);
}

// cos(phi) / sqrt(1 - e^2 sin^2(phi)); the parallel's radius over the sphere's.
double m_of(double lat_rad) {
  const double sin_lat = std::sin(lat_rad);
  return std::cos(lat_rad) / std::sqrt(1.0 - eccentricity_squared * sin_lat * sin_lat);
}

// ((1 - e sin(phi)) / (1 + e sin(phi)))^(e/2). With e exactly 0 the exponent is 0, and x^0 is
// exactly 1 for every x, a NaN included, without a floating-point flag; so the factor is 1 for
// every latitude, and dividing or multiplying by it changes no bit. It is not evaluated then:
// its sine cost as much as the rest of a point's projection but its cosine and power.
double eccentricity_factor(double lat_rad) {
  if constexpr (eccentricity == 0.0) {
    return 1.0;
  } else {
    const double e_sin_lat = eccentricity * std::sin(lat_rad);
    return std::pow((1.0 - e_sin_lat) / (1.0 + e_sin_lat), eccentricity / 2.0);
  }
}

// tan(pi/4 - phi/2) over the eccentricity factor.
double t_of(double lat_rad) {
  return std::tan(quarter_pi - lat_rad / 2.0) / eccentricity_factor(lat_rad);
}

// The cone: its constant n, R x F (the scale of rho) and rho0, the radius of the reference
// latitude.
using Cone = LambertCone;

Cone cone_of(const LambertParameters& p) {
  const double phi1 = to_radians(p.first_parallel_deg);
  const double phi2 = to_radians(p.second_parallel_deg);
  const double phi0 = to_radians(p.reference_lat_deg);
  const double m1 = m_of(phi1);
  const double m2 = m_of(phi2);
  const double t1 = t_of(phi1);
  const double t2 = t_of(phi2);
  const double t0 = t_of(phi0);
  // Equal parallels make both logarithms exactly zero: n is 0/0 and every output NaN.
  const double n = std::log(m1 / m2) / std::log(t1 / t2);
  const double f = m1 / (n * std::pow(t1, n));
  // R x F is held as a double before it scales t0^n.
  const double radius_times_f = radius_m * f;
  return Cone{n, radius_times_f, radius_times_f * std::pow(t0, n), to_radians(p.reference_lon_deg)};
}

// Fixed-point iteration for the latitude of a given t. It stops when a step reproduces its
// input exactly or after the last allowed evaluation, whose result is discarded; on the sphere
// the first step already reproduces the start value.
double latitude_of_t(double t) {
  double phi_previous = half_pi - 2.0 * std::atan(t);
  for (int evaluation = 1;; ++evaluation) {
    const double phi_next = half_pi - 2.0 * std::atan(t * eccentricity_factor(phi_previous));
    if (phi_next == phi_previous || evaluation == max_latitude_evaluations) return phi_previous;
    phi_previous = phi_next;
  }
}

}  // namespace

LambertCone lambert_cone(const LambertParameters& lambert) {
  return cone_of(lambert);
}

void ll2lam(const LambertParameters& lambert, float lat_deg, float lon_deg, double& x_m,
            double& y_m) {
  // Recomputed on every call from the four angles; nothing is kept between calls.
  const Cone cone = cone_of(lambert);
  ll2lam(cone, lat_deg, lon_deg, x_m, y_m);
}

double lambert_rho(const LambertCone& cone, double lat_deg) {
  return cone.radius_times_f * std::pow(t_of(to_radians(lat_deg)), cone.n);
}

ConeAngle lambert_cone_angle(const LambertCone& cone, double lon_deg) {
  // The longitude difference is used as it is: reducing it to a range would move points.
  const double theta = (to_radians(lon_deg) - cone.reference_lon_rad) * cone.n;
  return ConeAngle{std::sin(theta), std::cos(theta)};
}

void ll2lam(const LambertCone& cone, float lat_deg, float lon_deg, double& x_m, double& y_m) {
  const double rho = lambert_rho(cone, lat_deg);
  const ConeAngle angle = lambert_cone_angle(cone, lon_deg);
  x_m = rho * angle.sin;
  y_m = cone.rho0 - rho * angle.cos;
}

void lam2ll(const LambertParameters& lambert, double x_m, double y_m, float& lat_deg,
            float& lon_deg) {
  const Cone cone = cone_of(lambert);
  const double lambda0 = cone.reference_lon_rad;
  const double dy_m = cone.rho0 - y_m;
  double rho = std::sqrt(x_m * x_m + dy_m * dy_m);
  if (cone.n < 0.0) rho = -rho;
  const double sign = cone.n >= 0.0 ? 1.0 : -1.0;
  // At the cone's apex the angle is undefined; atan2(0, 0) is never asked for.
  const double theta = rho == 0.0 ? 0.0 : std::atan2(sign * x_m, sign * dy_m);
  const double t = std::pow(rho / cone.radius_times_f, 1.0 / cone.n);
  const double phi = latitude_of_t(t);
  const double lambda = theta / cone.n + lambda0;
  lat_deg = to_degrees(phi);
  lon_deg = to_degrees(lambda);
}

}  // namespace gridexposure::projection
