#include "projection/lambert_table.h"

#include <cmath>

namespace gridexposure::projection {
namespace {

constexpr std::size_t nodes_per_piece = 4;

// The Chebyshev nodes of [0, 1]: interpolating there comes close to the best cubic of the piece.
std::array<double, nodes_per_piece> chebyshev_nodes() {
  const double pi = std::acos(-1.0);
  std::array<double, nodes_per_piece> nodes{};
  for (std::size_t k = 0; k < nodes_per_piece; ++k) {
    nodes[k] = (1.0 - std::cos((2.0 * static_cast<double>(k) + 1.0) * pi / 8.0)) / 2.0;
  }
  return nodes;
}

// The cubic through (u[k], f[k]): Newton's divided differences, then the nested Newton form
// multiplied out into powers of u.
std::array<double, 4> cubic_through(const std::array<double, nodes_per_piece>& u,
                                    std::array<double, nodes_per_piece> f) {
  for (std::size_t order = 1; order < nodes_per_piece; ++order) {
    for (std::size_t k = nodes_per_piece - 1; k >= order; --k) {
      f[k] = (f[k] - f[k - 1]) / (u[k] - u[k - order]);
    }
  }
  std::array<double, 4> c{f[3], 0.0, 0.0, 0.0};
  for (std::size_t k = nodes_per_piece - 1; k-- > 0;) {
    // c = c * (v - u[k]) + f[k]
    for (std::size_t power = 3; power > 0; --power) c[power] = c[power - 1] - u[k] * c[power];
    c[0] = -u[k] * c[0] + f[k];
  }
  return c;
}

// The cubics of `function` over the pieces from `first_deg` to `last_deg`, and one piece beyond:
// a position just short of the last degree may round up to the end of the last piece.
template <typename Function>
std::vector<std::array<double, 4>> fit_pieces(int32_t first_deg, int32_t last_deg,
                                              Function function) {
  const std::array<double, nodes_per_piece> nodes = chebyshev_nodes();
  const int32_t pieces = (last_deg - first_deg) * LambertTable::pieces_per_degree + 1;
  std::vector<std::array<double, 4>> cubics;
  cubics.reserve(static_cast<std::size_t>(pieces));
  for (int32_t piece = 0; piece < pieces; ++piece) {
    std::array<double, nodes_per_piece> values{};
    for (std::size_t k = 0; k < nodes_per_piece; ++k) {
      values[k] = function(first_deg + (piece + nodes[k]) / LambertTable::pieces_per_degree);
    }
    cubics.push_back(cubic_through(nodes, values));
  }
  return cubics;
}

}  // namespace

LambertTable::LambertTable(const LambertCone& cone, DegreeBox box)
    : lat_first_(box.lat_first_deg),
      lat_last_(box.lat_last_deg),
      lon_first_(box.lon_first_deg),
      lon_last_(box.lon_last_deg),
      rho0_m_(cone.rho0) {
  for (const auto& c : fit_pieces(box.lat_first_deg, box.lat_last_deg,
                                  [&](double lat_deg) { return lambert_rho(cone, lat_deg); })) {
    rho_pieces_.push_back(Cubic{c});
  }
  const auto sines = fit_pieces(box.lon_first_deg, box.lon_last_deg, [&](double lon_deg) {
    return lambert_cone_angle(cone, lon_deg).sin;
  });
  const auto cosines = fit_pieces(box.lon_first_deg, box.lon_last_deg, [&](double lon_deg) {
    return lambert_cone_angle(cone, lon_deg).cos;
  });
  for (std::size_t piece = 0; piece < sines.size(); ++piece) {
    angle_pieces_.push_back(AnglePiece{Cubic{sines[piece]}, Cubic{cosines[piece]}});
  }
}

}  // namespace gridexposure::projection
