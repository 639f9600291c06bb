// The tabled projection against ll2lam: every float latitude and every float longitude of the
// grids' box for its two halves, the bound on x and y that follows from them, and what lies
// outside the box.
#include "projection/lambert_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace gridexposure::projection {
namespace {

bool is_environment_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Sanitizer builds run about ten times slower, so the sweeps look at every tenth float there.
int float_stride() {
  return is_environment_set("GRIDEXPOSURE_SANITIZED") ? 10 : 1;
}

// The run's box: the grids and the land about them.
constexpr DegreeBox grids_box = {28, 44, -130, -108};

// The halves' largest differences from ll2lam's, found over the floats of the box.
struct HalfErrors {
  double rho_m = 0;
  double largest_rho_m = 0;
  double sin = 0;
  double cos = 0;
};

// Every `stride`-th float from `first` up to `last`, not included.
template <typename Visit>
void for_each_float(float first, float last, int stride, Visit visit) {
  int skipped = 0;
  for (float value = first; value < last; value = std::nextafter(value, last)) {
    if (skipped++ % stride == 0) visit(value);
  }
}

HalfErrors half_errors(const LambertCone& cone, const LambertTable& table, DegreeBox box) {
  HalfErrors errors;
  const int stride = float_stride();
  for_each_float(static_cast<float>(box.lat_first_deg), static_cast<float>(box.lat_last_deg),
                 stride, [&](float lat_deg) {
                   const double exact_m = lambert_rho(cone, lat_deg);
                   errors.rho_m = std::max(errors.rho_m, std::fabs(table.rho(lat_deg) - exact_m));
                   errors.largest_rho_m = std::max(errors.largest_rho_m, exact_m);
                 });
  for_each_float(static_cast<float>(box.lon_first_deg), static_cast<float>(box.lon_last_deg),
                 stride, [&](float lon_deg) {
                   const ConeAngle exact = lambert_cone_angle(cone, lon_deg);
                   const ConeAngle tabled = table.cone_angle(lon_deg);
                   errors.sin = std::max(errors.sin, std::fabs(tabled.sin - exact.sin));
                   errors.cos = std::max(errors.cos, std::fabs(tabled.cos - exact.cos));
                 });
  return errors;
}

// The most x or y may differ from ll2lam's for any pair of floats of the box, given the halves'
// errors. x = rho sin: |rho' sin' - rho sin| <= |rho' - rho| |sin'| + rho |sin' - sin|, with
// |sin'| <= 1, and each side's product rounds once, by at most half an ulp of the largest rho;
// y = rho0 - rho cos likewise, its difference rounding once more on each side, by less.
double xy_bound_m(const HalfErrors& e) {
  const double ulp_m =
      std::nextafter(e.largest_rho_m, std::numeric_limits<double>::infinity()) - e.largest_rho_m;
  const double rounding_m = 2.0 * ulp_m;
  return e.rho_m + e.largest_rho_m * std::max(e.sin, e.cos) + rounding_m;
}

TEST(LambertTable, EveryFloatOfTheBoxProjectsWithinTheBoundOfTheExactRoutine) {
  const LambertCone cone = lambert_cone(grid::grid_projection);
  const LambertTable table(cone, grids_box);
  const HalfErrors errors = half_errors(cone, table, grids_box);
  // The figures the header gives.
  EXPECT_LE(errors.rho_m, 4e-8);
  EXPECT_LE(errors.sin, 1e-15);
  EXPECT_LE(errors.cos, 2.5e-15);
  EXPECT_LT(errors.largest_rho_m, 8e6);
  const double bound_m = xy_bound_m(errors);
  std::printf("rho within %.3g m, sine %.3g, cosine %.3g: x and y within %.3g m\n", errors.rho_m,
              errors.sin, errors.cos, bound_m);
  EXPECT_LE(bound_m, 1e-7);
  // The bound callers rely on keeps a wide margin over the one proven, so that the rounding of
  // a caller's own c -+ bound cannot eat it.
  EXPECT_LE(10.0 * bound_m, LambertTable::error_bound_m);

  // The combination as the table makes it, over random pairs of floats: within the bound.
  std::mt19937 random(24);
  std::uniform_real_distribution<float> lat(28.0f, 44.0f);
  std::uniform_real_distribution<float> lon(-130.0f, -108.0f);
  for (int i = 0; i < 200000 / float_stride(); ++i) {
    const float lat_deg = lat(random);
    const float lon_deg = lon(random);
    double x_m = 0, y_m = 0, exact_x_m = 0, exact_y_m = 0;
    ASSERT_TRUE(table.project(lat_deg, lon_deg, x_m, y_m));
    ll2lam(cone, lat_deg, lon_deg, exact_x_m, exact_y_m);
    ASSERT_LE(std::fabs(x_m - exact_x_m), bound_m) << lat_deg << ", " << lon_deg;
    ASSERT_LE(std::fabs(y_m - exact_y_m), bound_m) << lat_deg << ", " << lon_deg;
  }
}

TEST(LambertTable, AnswersNothingOutsideItsBox) {
  const LambertTable table(lambert_cone(grid::grid_projection), grids_box);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  const struct {
    float lat_deg, lon_deg;
    bool is_answered;
    const char* what;
  } cases[] = {
      {28.0f, -130.0f, true, "the first corner is in"},
      {std::nextafter(44.0f, 0.0f), std::nextafter(-108.0f, -200.0f), true,
       "just short of the last"},
      {44.0f, -120.0f, false, "the last latitude is out"},
      {36.0f, -108.0f, false, "the last longitude is out"},
      {std::nextafter(28.0f, 0.0f), -120.0f, false, "below the first latitude"},
      {36.0f, std::nextafter(-130.0f, -200.0f), false, "west of the first longitude"},
      {nan, -120.0f, false, "a latitude that is not a number"},
      {36.0f, nan, false, "a longitude that is not a number"},
      {infinity, -infinity, false, "infinities"},
      {-36.0f, 120.0f, false, "far away"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    double x_m = 1.5, y_m = 2.5;
    EXPECT_EQ(table.project(c.lat_deg, c.lon_deg, x_m, y_m), c.is_answered);
    if (!c.is_answered) {
      EXPECT_EQ(x_m, 1.5);
      EXPECT_EQ(y_m, 2.5);
    }
  }
}

}  // namespace
}  // namespace gridexposure::projection
