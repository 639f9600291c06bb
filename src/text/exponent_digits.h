// Exponent digits: the sign, the three significant digits and the decimal exponent of a float's
// exponent form (exponent_form.h), computed in double arithmetic before any character is written.
//
// fast_exponent_digits gives them for every finite nonzero float except those that lie too close
// to a 3-digit rounding tie for double arithmetic to tell which way they round (about 1 value in
// 500 of typical data, nearly all of them exact ties); for those, and for the zeros, the
// infinities and NaN, it declines and the caller takes the exact method. ExponentForm::put writes
// its text from these digits, and ExponentForm::code makes its code from them, so the text and the
// code of a value cannot come from two different roundings. The tests prove the
// digits identical to those of the exact method on every float they check (all 2^32 with
// GRIDEXPOSURE_EXHAUSTIVE=1). Independent of the floating-point rounding mode.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace gridexposure::text {

struct ExponentDigits {
  bool is_negative;
  int digits;    // 100 to 999
  int exponent;  // -44 to 40: the value is 0.ddd x 10^exponent, rounded
};

namespace exponent_digits_detail {

inline constexpr uint32_t float_sign_bit = 0x80000000u;
inline constexpr uint32_t float_exponent_bits = 0x7f800000u;
inline constexpr uint32_t float_fraction_bits = 0x007fffffu;

// 10^p for p = min_power..max_power, each the double nearest to the exact power (decimal
// literals are rounded correctly), so each entry is off by at most half an ulp. The range covers
// the decimal exponents k a nonzero float can have (-44..39) and the scale factors 10^(3-k).
inline constexpr int min_power = -44;
inline constexpr int max_power = 47;
inline constexpr double powers_of_ten[max_power - min_power + 1] = {
    1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35, 1e-34, 1e-33,
    1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21,
    1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,
    1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,
    1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,
    1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,
    1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,
    1e40,  1e41,  1e42,  1e43,  1e44,  1e45,  1e46,  1e47};

// The two scale factors the fast path may need for one exponent estimate, each 10^(3-k) times
// 2^32, so that the product holds the scaled value as a fixed-point number with 32 fraction bits.
// Multiplying by 2^32 is exact, so the entries are still within half an ulp of the exact powers.
inline constexpr double fixed_point_one = 4294967296.0;  // 2^32

struct DecadeScales {
  double threshold;  // 10^estimate: a magnitude at or above it has k = estimate + 1
  // By whether the magnitude is at or above the threshold: 10^(3 - estimate) * 2^32 for k =
  // estimate, 10^(2 - estimate) * 2^32 for k = estimate + 1.
  double scales[2];
};

inline constexpr int min_estimate = -44;  // the smallest subnormal
inline constexpr int max_estimate = 39;   // FLT_MAX

inline constexpr auto decade_scales = [] {
  std::array<DecadeScales, max_estimate - min_estimate + 1> scales{};
  for (int estimate = min_estimate; estimate <= max_estimate; ++estimate) {
    scales[static_cast<std::size_t>(estimate - min_estimate)] = {
        powers_of_ten[estimate - min_power],
        {powers_of_ten[3 - estimate - min_power] * fixed_point_one,
         powers_of_ten[2 - estimate - min_power] * fixed_point_one}};
  }
  return scales;
}();

// floor(e * log10(2)) + 1 for a magnitude in [2^e, 2^(e+1)): the decimal exponent k of the 0.ddd
// form (10^(k-1) <= magnitude < 10^k) or one less, as 10^(estimate-1) <= 2^e <= magnitude <
// 2 * 10^estimate. 78913 / 2^18 is log10(2) closely enough that the floor is exact for every
// binary exponent a float can have (-149 to 127; the double holds subnormals as normal numbers).
// The magnitude is not negative, so its bits above the exponent's are the sign's 0.
inline int decimal_exponent_estimate(double magnitude) {
  const int binary_exponent = static_cast<int>(std::bit_cast<uint64_t>(magnitude) >> 52) - 1023;
  return ((binary_exponent * 78913) >> 18) + 1;
}

// The fast path computes the scaled value s = magnitude * 10^(3-k), which lies in [100, 1000),
// as a 64-bit fixed-point number with 32 fraction bits (below 2^43, so it fits), and rounds it on
// its fraction bits. It leaves to the exact method every value whose fraction lies within
// `tie_guard_units` / 2^32 of one half, because there double arithmetic cannot tell a tie from a
// near-tie, nor which side of the tie the exact value lies on.
//
// Why the guard suffices: the magnitude is exact (every float is a double); the scale factor
// carries one rounding and the product another, each at most one ulp (2^-52 relative) in any
// rounding mode, so the product is within ((1 + 2^-52)^2 - 1) * 1000 < 4.5e-13 of the exact s;
// truncating it to 32 fraction bits loses less than 2^-32 < 2.4e-10 more. The guard, 16 / 2^32 =
// 3.7e-9, is over 15 times that total, so a fraction outside it is on the same side of one half
// as the exact one. It is still so narrow that only floats within about 1e-11 relative of a tie
// take the slow path: exact ties (about 1 value in 500 of typical data) and next to none else.
//
// The decade boundaries 100 and 1000 need no guard. Only a magnitude within a few ulps of a power
// of ten 10^j can get the exponent one off (the threshold and the product are rounded), and
// there every outcome reads the same: a scaled value near 1000 (999.99.. or 1000.00..) rounds to
// 1000 and carries to 0.100 with exponent j + 1, one near 100 rounds to 0.100 with exponent j + 1.
inline constexpr uint32_t tie_guard_units = 16;
inline constexpr uint32_t one_half_units = 0x80000000u;

inline bool is_finite_nonzero(uint32_t bits) {
  // Magnitude bits in 1..0x7f7fffff: not a zero, not an infinity, not a NaN.
  return (bits & ~float_sign_bit) - 1u < float_exponent_bits - 1u;
}

}  // namespace exponent_digits_detail

// The sign, digits and exponent of `value`'s exponent form into `out`, and true; false (and `out`
// untouched) for a zero, an infinity, NaN or a value near a rounding tie: the exact method's case.
inline bool fast_exponent_digits(float value, ExponentDigits& out) {
  namespace d = exponent_digits_detail;
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  if (!d::is_finite_nonzero(bits)) return false;
  const double magnitude = std::fabs(static_cast<double>(value));
  const int estimate = d::decimal_exponent_estimate(magnitude);
  const d::DecadeScales& scales =
      d::decade_scales[static_cast<std::size_t>(estimate - d::min_estimate)];
  // The comparison picks the scale by index, not by a branch: a branch would be mispredicted
  // for a good share of the values.
  const bool is_beyond = magnitude >= scales.threshold;
  const auto fixed = static_cast<int64_t>(magnitude * scales.scales[is_beyond ? 1 : 0]);
  const auto fraction_units = static_cast<uint32_t>(fixed);
  if (fraction_units - (d::one_half_units - d::tie_guard_units) < 2 * d::tie_guard_units) {
    return false;
  }
  int digits = static_cast<int>(fixed >> 32) + (fraction_units > d::one_half_units ? 1 : 0);
  int exponent = estimate + (is_beyond ? 1 : 0);
  if (digits == 1000) {
    digits = 100;
    ++exponent;
  }
  out = {(bits & d::float_sign_bit) != 0, digits, exponent};
  return true;
}

}  // namespace gridexposure::text
