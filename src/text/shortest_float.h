// Shortest float text: the fewest decimal digits that read back to the same single-precision
// value, written exactly as std::to_chars(first, last, value) writes them with no format given.
//
// - Digits: the shortest decimal in the float's rounding interval (its ends belong to it when the
//   fraction bits are even, as a correctly rounded read treats ties); among several of that
//   length the one nearest the value, an exact tie going to the even last digit.
// - Form: fixed ("12.3456", "0.001", "1500000") unless scientific ("1e-04", "3.4028235e+38") is
//   shorter; a tie goes to fixed. Scientific writes one digit, a point only when more follow,
//   "e", the exponent's sign and at least two exponent digits. Fixed writes the float's exact
//   integer value when it has no fraction (1.2345679e10f -> "12345678848").
// - Sign and zero: "-" before every negative value, "-0" included; 0 is "0".
// - NaN and the infinities are written as std::to_chars writes them ("nan", "-inf"...).
//
// The text, at most shortest_float_bytes long and without a terminator, is written at `out` and
// the position just after it returned. `out` needs shortest_float_room bytes of room: the digits
// are moved in 8- and 16-byte pieces, which may leave scratch bytes past the text's end. Nothing
// is allocated, no locale is read and the floating-point environment is neither read nor
// changed: the work is integer arithmetic.
//
// Method: the value c * 2^q is scaled by 10^-k, k = floor(q log10 2) - 1, with a 64-bit
// approximation of 10^-k from a table of 78 powers, so that its rounding interval is between 10
// and 100 units of 10^k wide; the one multiple of 100 units at or below the interval's upper end
// is the answer when it lies inside, and otherwise the multiple of 10 units nearest the value,
// found from the upper end's remainder and, where it is a close call, the value's own scaled
// parity. The lowest float of a binade, whose interval is lopsided, has a path of its own. The
// tests compare it with std::to_chars byte for byte over whole binades, the powers of two and
// ten, the subnormals, random bit patterns and a stride through all 2^32 of them (every pattern
// with GRIDEXPOSURE_EXHAUSTIVE=1).
#pragma once

#include <cstddef>

namespace gridexposure::text {

// The longest text: a sign, nine digits, a point and "e-XX".
inline constexpr std::size_t shortest_float_bytes = 15;
// The room the writing needs at `out`.
inline constexpr std::size_t shortest_float_room = 24;

// Writes the shortest round-trip text of `value` at `out`; returns the end.
char* put_shortest_float(char* out, float value);

}  // namespace gridexposure::text
