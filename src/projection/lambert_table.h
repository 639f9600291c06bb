// A cheaper evaluation of ll2lam with one cone over a box of latitudes and longitudes, for a
// caller that needs only to know on which side of a line a point falls and can afford to ask
// the exact routine when the point lies within error_bound_m of it.
//
// ll2lam is x = rho(lat) * sin(angle(lon)) and y = rho0 - rho(lat) * cos(angle(lon)). The table
// holds rho, and the angle's sine and cosine, as one cubic in the position within each piece of
// 1/8 degree, fitted to the exact routine's own values at four Chebyshev nodes of the piece (for
// the grids' box, 16 KB). A point costs a few multiplications and additions where the exact
// routine evaluates a power, a tangent, a sine and a cosine.
//
// Accuracy (tests, over every float latitude and every float longitude of the grids' box, 28 to
// 44 and -130 to -108): rho within 4e-8 m of ll2lam's rho, the sine within 1e-15 and the cosine
// within 2.5e-15 of its own. So for every pair of floats in that box, x and y lie within 6e-8 m
// of ll2lam's x and y (rho below 8e6 m; each product rounds once, as in ll2lam);
// error_bound_m is more than ten times that. Outside the box, or for a latitude or longitude that
// is not a number, project() answers nothing and the caller asks the exact routine.
//
// The table is built once from the cone and then only read: safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "projection/projection.h"

namespace gridexposure::projection {

// Whole degrees, first included, last not.
struct DegreeBox {
  int32_t lat_first_deg;
  int32_t lat_last_deg;
  int32_t lon_first_deg;
  int32_t lon_last_deg;
};

class LambertTable {
 public:
  static constexpr int32_t pieces_per_degree = 8;
  // The most x and y of project() may differ from ll2lam's, for every pair of floats in the box.
  static constexpr double error_bound_m = 1e-6;

  LambertTable(const LambertCone& cone, DegreeBox box);

  // x and y within error_bound_m of ll2lam's for this cone; false outside the box, x and y then
  // left as they are.
  [[gnu::always_inline]] bool project(float lat_deg, float lon_deg, double& x_m,
                                      double& y_m) const {
    const double lat = lat_deg;
    const double lon = lon_deg;
    if (!(lat >= lat_first_ && lat < lat_last_ && lon >= lon_first_ && lon < lon_last_)) {
      return false;
    }
    const double rho_m = rho(lat);
    const ConeAngle angle = cone_angle(lon);
    x_m = rho_m * angle.sin;
    y_m = rho0_m_ - rho_m * angle.cos;
    return true;
  }

  // The table's rho and cone angle, for a latitude or longitude in the box.
  [[gnu::always_inline]] double rho(double lat_deg) const {
    // The position lies from 0 up to the piece count: a 32-bit conversion is enough.
    const double position = (lat_deg - lat_first_) * pieces_per_degree;
    const auto piece = static_cast<int32_t>(position);
    return rho_pieces_[static_cast<std::size_t>(piece)].at(position - piece);
  }
  [[gnu::always_inline]] ConeAngle cone_angle(double lon_deg) const {
    const double position = (lon_deg - lon_first_) * pieces_per_degree;
    const auto piece = static_cast<int32_t>(position);
    const AnglePiece& angle = angle_pieces_[static_cast<std::size_t>(piece)];
    const double within = position - piece;
    return ConeAngle{angle.sin.at(within), angle.cos.at(within)};
  }

 private:
  // c[0] + c[1] u + c[2] u^2 + c[3] u^3 for u from 0 to 1 across the piece, its two halves side
  // by side: the caller's wait for the value is two multiplications and additions shorter.
  struct Cubic {
    std::array<double, 4> c;
    [[gnu::always_inline]] double at(double u) const {
      const double u_squared = u * u;
      return (c[0] + u * c[1]) + u_squared * (c[2] + u * c[3]);
    }
  };
  struct AnglePiece {
    Cubic sin;
    Cubic cos;
  };

  double lat_first_;
  double lat_last_;
  double lon_first_;
  double lon_last_;
  double rho0_m_;
  std::vector<Cubic> rho_pieces_;
  std::vector<AnglePiece> angle_pieces_;
};

}  // namespace gridexposure::projection
