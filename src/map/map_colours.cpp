/*
 * Maps a record count to a place between 0 and 1 on a logarithmic scale, and such a place to a
 * colour by blending the two nearest viridis samples.
 */
#include "map/map_colours.h"

#include <array>
#include <cmath>

namespace gridexposure::map {
namespace {

constexpr std::array<Rgb, 10> viridis_samples = {{{68, 1, 84},
                                                  {72, 40, 120},
                                                  {62, 74, 137},
                                                  {49, 104, 142},
                                                  {38, 130, 142},
                                                  {31, 158, 137},
                                                  {53, 183, 121},
                                                  {109, 205, 89},
                                                  {180, 222, 44},
                                                  {253, 231, 37}}};

uint8_t between(uint8_t from, uint8_t to, double share) {
  // The difference is taken as an int, so a falling channel works too: halfway from 38 to 31 is
  // 34.5, rounded to 35.
  return static_cast<uint8_t>(std::lround(from + (to - from) * share));
}

}  // namespace

Rgb viridis(double t) {
  // Written as a negation so that a NaN also takes the dark end.
  if (!(t > 0)) return viridis_samples.front();
  // Position 1 must return here, since the blend below would read one sample past the end.
  if (t >= 1) return viridis_samples.back();
  double place = t * (viridis_samples.size() - 1);
  auto below = static_cast<size_t>(place);
  double share = place - static_cast<double>(below);
  const Rgb& from = viridis_samples[below];
  const Rgb& to = viridis_samples[below + 1];
  return {between(from.r, to.r, share), between(from.g, to.g, share), between(from.b, to.b, share)};
}

double count_position(uint32_t count, uint32_t most) {
  // The logarithm of 1 is 0, so a scale ending at 1 would divide by zero.
  if (most <= 1) return 1.0;
  if (count <= 1) return 0.0;
  return std::log(static_cast<double>(count)) / std::log(static_cast<double>(most));
}

}  // namespace gridexposure::map
