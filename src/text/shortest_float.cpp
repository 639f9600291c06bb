#include "text/shortest_float.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace gridexposure::text {
namespace {

using uint128 = unsigned __int128;

constexpr int fraction_bits = 23;
constexpr int exponent_bias = 127;
constexpr uint32_t exponent_all_ones = 0xff;

// The powers 10^n for n = -31..46 as ceil(10^n * 2^(63 - floor(log2 10^n))): 64 bits with the
// top one set, exact where 10^n fits and above the exact value by less than one unit elsewhere.
constexpr int smallest_power = -31;
constexpr uint64_t powers_of_ten[] = {
    0x81ceb32c4b43fcf5, 0xa2425ff75e14fc32, 0xcad2f7f5359a3b3f, 0xfd87b5f28300ca0e,
    0x9e74d1b791e07e49, 0xc612062576589ddb, 0xf79687aed3eec552, 0x9abe14cd44753b53,
    0xc16d9a0095928a28, 0xf1c90080baf72cb2, 0x971da05074da7bef, 0xbce5086492111aeb,
    0xec1e4a7db69561a6, 0x9392ee8e921d5d08, 0xb877aa3236a4b44a, 0xe69594bec44de15c,
    0x901d7cf73ab0acda, 0xb424dc35095cd810, 0xe12e13424bb40e14, 0x8cbccc096f5088cc,
    0xafebff0bcb24aaff, 0xdbe6fecebdedd5bf, 0x89705f4136b4a598, 0xabcc77118461cefd,
    0xd6bf94d5e57a42bd, 0x8637bd05af6c69b6, 0xa7c5ac471b478424, 0xd1b71758e219652c,
    0x83126e978d4fdf3c, 0xa3d70a3d70a3d70b, 0xcccccccccccccccd, 0x8000000000000000,
    0xa000000000000000, 0xc800000000000000, 0xfa00000000000000, 0x9c40000000000000,
    0xc350000000000000, 0xf424000000000000, 0x9896800000000000, 0xbebc200000000000,
    0xee6b280000000000, 0x9502f90000000000, 0xba43b74000000000, 0xe8d4a51000000000,
    0x9184e72a00000000, 0xb5e620f480000000, 0xe35fa931a0000000, 0x8e1bc9bf04000000,
    0xb1a2bc2ec5000000, 0xde0b6b3a76400000, 0x8ac7230489e80000, 0xad78ebc5ac620000,
    0xd8d726b7177a8000, 0x878678326eac9000, 0xa968163f0a57b400, 0xd3c21bcecceda100,
    0x84595161401484a0, 0xa56fa5b99019a5c8, 0xcecb8f27f4200f3a, 0x813f3978f8940985,
    0xa18f07d736b90be6, 0xc9f2c9cd04674edf, 0xfc6f7c4045812297, 0x9dc5ada82b70b59e,
    0xc5371912364ce306, 0xf684df56c3e01bc7, 0x9a130b963a6c115d, 0xc097ce7bc90715b4,
    0xf0bdc21abb48db21, 0x96769950b50d88f5, 0xbc143fa4e250eb32, 0xeb194f8e1ae525fe,
    0x92efd1b8d0cf37bf, 0xb7abc627050305ae, 0xe596b7b0c643c71a, 0x8f7e32ce7bea5c70,
    0xb35dbf821ae4f38c, 0xe0352f62a19e306f,
};

// floor(q * log10 2), floor(q * log10 2 + log10 3/4) and floor(n * log2 10) by fixed-point
// multiplication; exact for every exponent a float has (the tests' sweeps reach each one).
constexpr int floor_log10_pow2(int q) {
  return static_cast<int>((int64_t{q} * 661971961084) >> 41);
}
int floor_log10_three_quarters_pow2(int q) {
  return static_cast<int>((int64_t{q} * 661971961084 - 274743187321) >> 41);
}
constexpr int floor_log2_pow10(int n) {
  return static_cast<int>((int64_t{n} * 913124641741) >> 38);
}

// A decimal digits x 10^exponent, digits > 0 and below 10^9 (trailing zeros allowed).
struct Decimal {
  uint32_t digits;
  int exponent;
};

// The value c * 2^q scaled by 10^-k, with k = floor(q * log10 2) - 1, is worked in units of
// 2^-beta * 2^q, beta = q + floor(log2 10^-k): `power` times an integer x shifted by beta gives
// x * 2^q * 10^-k as a whole part (the top 32 of the 96-bit product) and a fraction. The interval
// of the value, half a float step to each side, is then `delta` units of 10^k wide, 10 <= delta <
// 100, and the work is on the scaled upper end z and the value y. `power` never lies below 10^-k
// and by so little that a fraction found zero in the product's bits is zero in truth.
struct Scaled {
  uint64_t power;
  int beta;
  int k;
};

constexpr Scaled scaling_for(int q) {
  const int k = floor_log10_pow2(q) - 1;
  return {powers_of_ten[-k - smallest_power], q + floor_log2_pow10(-k), k};
}

// The scaling of every exponent q of a float c * 2^q, -149 to 104, at q + 149, made when
// compiled: a look-up instead of two multiplications at each text.
constexpr int smallest_q = 1 - exponent_bias - fraction_bits;
constexpr auto scalings = [] {
  std::array<Scaled, exponent_all_ones - 1> table{};
  for (std::size_t i = 0; i < table.size(); ++i)
    table[i] = scaling_for(static_cast<int>(i) + smallest_q);
  return table;
}();

// The whole part of x * power / 2^64 and whether the fraction's top 32 bits are zero: those
// below come from the power's own rounding.
struct ScaledEnd {
  uint32_t whole;
  bool is_integer;
};
ScaledEnd scale_upper_end(uint32_t x, uint64_t power) {
  const uint64_t top = static_cast<uint64_t>((uint128{x} * power) >> 32);
  return {static_cast<uint32_t>(top >> 32), static_cast<uint32_t>(top) == 0};
}

// The lowest bit of the whole part of x * 2^beta * power / 2^64, and whether its fraction is
// zero.
struct ScaledParity {
  bool is_odd;
  bool is_integer;
};
ScaledParity scale_parity(uint32_t x, uint64_t power, int beta) {
  const uint64_t low = static_cast<uint64_t>(uint128{x} * power);
  return {((low >> (64 - beta)) & 1) != 0, static_cast<uint32_t>(low >> (32 - beta)) == 0};
}

// Where the shortest decimal needs a digit more: the multiple of 10 units nearest the value
// inside the interval, ties to even. `s` is the upper end's count of 100 units and `r` its rest.
Decimal one_digit_more(uint32_t s, uint32_t r, uint32_t delta, uint32_t two_c, const Scaled& at) {
  uint32_t digits = s * 10;
  uint32_t distance = r - delta / 2 + 5;
  const bool is_value_guess_odd = ((distance ^ 5) & 1) != 0;
  const bool is_whole_step = distance % 10 == 0;
  distance /= 10;
  digits += distance;
  if (is_whole_step) {
    // The guess is the value's whole part or one more; the parity of the value's tells which,
    // and an integral value is a tie between two decimals, which goes to the even one.
    const ScaledParity value = scale_parity(two_c, at.power, at.beta);
    if (value.is_odd != is_value_guess_odd) {
      --digits;
    } else if (value.is_integer && (digits & 1) != 0) {
      --digits;
    }
  }
  return {digits, at.k + 1};
}

// The shortest decimal of c * 2^q (c > 0, not the lowest of its binade), nearest among equals,
// ties to even. An odd c leaves the interval's ends out: a read rounds a tie to the even float.
Decimal shortest_regular(uint32_t c, int q) {
  const Scaled& at = scalings[static_cast<std::size_t>(q - smallest_q)];
  const uint32_t delta = static_cast<uint32_t>(at.power >> (63 - at.beta));
  const uint32_t two_c = c * 2;
  const bool is_closed = (c & 1) == 0;
  const ScaledEnd upper = scale_upper_end((two_c | 1) << at.beta, at.power);
  // At most one multiple of 100 units lies in the interval, the one at or below its upper end.
  uint32_t s = upper.whole / 100;
  uint32_t r = upper.whole - s * 100;
  bool is_found = r < delta;
  if (is_found && r == 0 && upper.is_integer && !is_closed) {
    // The upper end itself, left out: the multiple below it is out of reach.
    is_found = false;
    --s;
    r = 100;
  } else if (r == delta) {
    // On the lower end: inside when it is exact and the ends belong to the interval, or when
    // the end's fraction is below the upper end's.
    const ScaledParity lower = scale_parity(two_c - 1, at.power, at.beta);
    is_found = lower.is_odd || (lower.is_integer && is_closed);
  }
  if (is_found) return {s, at.k + 2};
  return one_digit_more(s, r, delta, two_c, at);
}

// The same for the lowest float of a binade above the first (c = 2^23): the float below lies
// half as far as the one above, and the ends always belong to the interval (c is even).
Decimal shortest_irregular(int q) {
  const int k = floor_log10_three_quarters_pow2(q);
  const int beta = q + floor_log2_pow10(-k);
  const uint64_t power = powers_of_ten[-k - smallest_power];
  uint64_t lower = (power - (power >> (fraction_bits + 2))) >> (64 - fraction_bits - 1 - beta);
  const uint64_t upper =
      (power + (power >> (fraction_bits + 1))) >> (64 - fraction_bits - 1 - beta);
  // The lower end is an integer only for q = 2 and 3.
  if (q < 2 || q > 3) ++lower;
  const uint64_t tens = upper / 10;
  if (tens * 10 >= lower) return {static_cast<uint32_t>(tens), k + 1};
  // The value rounded to the nearest unit; only q = -35 has a tie, which goes to even.
  uint64_t nearest = ((power >> (64 - fraction_bits - 2 - beta)) + 1) / 2;
  if (q == -35 && (nearest & 1) != 0) {
    --nearest;
  } else if (nearest < lower) {
    ++nearest;
  }
  return {static_cast<uint32_t>(nearest), k};
}

// The eight decimal digits of x < 10^8, zeros in front, as byte values 0-9 with the first digit
// in the lowest byte. Two 4-digit halves in 32-bit lanes, then 2-digit and 1-digit ones in 16-
// and 8-bit lanes: x / 100 as x * 5243 >> 19 for x < 10^4 and x / 10 as x * 103 >> 10 for
// x < 100, exact there, and no lane's product reaches the next lane.
uint64_t eight_digit_bytes(uint32_t x) {
  const uint32_t high = x / 10000;
  const uint64_t fours = high | (uint64_t{x - high * 10000} << 32);
  const uint64_t hundreds = ((fours * 5243) >> 19) & 0x0000007f0000007f;
  const uint64_t twos = hundreds | ((fours - hundreds * 100) << 16);
  const uint64_t tens = ((twos * 103) >> 10) & 0x000f000f000f000f;
  return tens | ((twos - tens * 10) << 8);
}

constexpr uint64_t ascii_zeros = 0x3030303030303030;

// The significant digits of a value below 10^9: `text` holds them from `first` on, `count` of
// them, with at least 16 readable bytes after `first`; `trailing_zeros` were left off the end.
struct Digits {
  std::array<char, 32> text{};
  int first = 0;
  int count = 0;
  int trailing_zeros = 0;
};

Digits significant_digits(uint32_t x) {
  Digits digits;
  const uint32_t top = x / 100000000;
  const uint64_t low = eight_digit_bytes(x - top * 100000000);
  digits.text[0] = static_cast<char>('0' + top);
  const uint64_t low_text = low + ascii_zeros;
  std::memcpy(digits.text.data() + 1, &low_text, 8);
  digits.first = top != 0 ? 0 : 1 + std::countr_zero(low) / 8;
  digits.trailing_zeros = low == 0 ? 8 : std::countl_zero(low) / 8;
  digits.count = 9 - digits.first - digits.trailing_zeros;
  return digits;
}

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// "d.ddde-XX": the first digit, a point only when more follow, at least two exponent digits.
char* put_scientific(char* out, const Digits& digits, int exponent) {
  const char* const first = digits.text.data() + digits.first;
  out[0] = first[0];
  out[1] = '.';
  std::memcpy(out + 2, first + 1, 8);
  out += digits.count > 1 ? digits.count + 1 : 1;
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  if (exponent < 0) exponent = -exponent;
  std::memcpy(out, digit_pairs + exponent * 2, 2);
  return out + 2;
}

// Fixed form with `fraction_count` digits after the point: "ddd.ddd" or "0.000ddd".
char* put_fixed_fraction(char* out, const Digits& digits, int fraction_count) {
  const char* const first = digits.text.data() + digits.first;
  const int whole_count = digits.count - fraction_count;
  if (whole_count <= 0) {
    const int zero_count = -whole_count;  // at most 3 when fixed form is the shorter
    std::memcpy(out, "0.0000", 6);
    std::memcpy(out + 2 + zero_count, first, 16);
    return out + 2 + fraction_count;
  }
  std::memcpy(out, first, 8);
  out[whole_count] = '.';
  std::memcpy(out + whole_count + 1, first + whole_count, 8);
  return out + digits.count + 1;
}

// Writes the `count` decimal digits of `value` just before `end`.
void put_digits_before(char* end, uint64_t value, int count) {
  for (; count >= 2; count -= 2) {
    end -= 2;
    std::memcpy(end, digit_pairs + value % 100 * 2, 2);
    value /= 100;
  }
  if (count == 1) *--end = static_cast<char>('0' + value);
}

// Whole values are written exactly: the float is an integer whenever its shortest digits end
// at or above the units, and below 10^14 whenever fixed form is the shorter; its digits are as
// many as the shortest digits and their trailing zeros, `count`.
char* put_fixed_whole(char* out, uint32_t c, int q, int count) {
  const uint64_t whole = q >= 0 ? uint64_t{c} << q : uint64_t{c} >> -q;
  put_digits_before(out + count, whole, count);
  return out + count;
}

}  // namespace

char* put_shortest_float(char* out, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t fraction = bits & ((uint32_t{1} << fraction_bits) - 1);
  const uint32_t biased_exponent = (bits >> fraction_bits) & exponent_all_ones;
  if (biased_exponent == exponent_all_ones) {
    return std::to_chars(out, out + shortest_float_bytes, value).ptr;
  }
  if (bits >> 31) *out++ = '-';
  if (biased_exponent == 0 && fraction == 0) {
    *out++ = '0';
    return out;
  }

  const bool is_subnormal = biased_exponent == 0;
  const uint32_t c = is_subnormal ? fraction : fraction | (uint32_t{1} << fraction_bits);
  const int q =
      (is_subnormal ? 1 : static_cast<int>(biased_exponent)) - exponent_bias - fraction_bits;
  const bool is_irregular = fraction == 0 && biased_exponent > 1;
  const Decimal decimal = is_irregular ? shortest_irregular(q) : shortest_regular(c, q);
  const Digits digits = significant_digits(decimal.digits);

  // The text's lengths in either form decide it, fixed when they are equal.
  const int count = digits.count;
  const int exponent = decimal.exponent + digits.trailing_zeros;
  const int scientific_length = count + (count > 1 ? 1 : 0) + 4;
  if (exponent >= 0) {
    if (count + exponent <= scientific_length) return put_fixed_whole(out, c, q, count + exponent);
    return put_scientific(out, digits, exponent + count - 1);
  }
  const int fixed_length = count + exponent > 0 ? count + 1 : 2 - exponent;
  if (fixed_length <= scientific_length) return put_fixed_fraction(out, digits, -exponent);
  return put_scientific(out, digits, exponent + count - 1);
}

}  // namespace gridexposure::text
