// Exponent forms by number: a 16-bit code for each text a loaded value can show, and the table of
// "," + text pieces that turns a value-file month into one fixed-size copy.
//
// Every value a data row puts into the store is raised to at least 1e-30, so it shows as
// "   0.000E+00" (the zeros of creation), "    Infinity", or "   0.dddE+ee" / "   0.dddE-ee" with
// a first digit of 1 to 9 and an exponent from -29 to +39: 62,102 texts in all. Code 0 is
// "   0.000E+00", code 1 "    Infinity", and the others follow the exponent, then the digits.
// Every other text (a negative value, NaN, an exponent below -29) has no code: such a value gets
// `no_piece_code`, and its piece is made from the value itself with the same routine.
//
// The code of a value is made from the sign, digits and exponent that fast_exponent_digits
// (exponent_digits.h) gives put_exponent_form, and read off the exact method's text where that
// routine declines, so a piece always holds exactly what put_exponent_form writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "text/output_forms.h"

namespace gridexposure::text {

inline constexpr uint16_t no_piece_code = 0xffff;
inline constexpr std::size_t piece_length = 1 + exponent_form_width;
// Room the copy of a piece may write beyond its length.
inline constexpr std::size_t piece_slack = 3;

// The code of an exponent-form text of 12 characters, or no_piece_code.
uint16_t piece_code_of_text(const char* text);

// The code of the exponent form of `value`, or no_piece_code.
uint16_t piece_code(float value);

// The 62,102 pieces, "," and the text of each code, 16 bytes apart.
class ExponentPieces {
 public:
  static constexpr std::size_t code_count = 62102;
  static constexpr std::size_t slot_length = piece_length + piece_slack;

  ExponentPieces();

  using Slot = std::array<char, slot_length>;

  const char* piece(uint16_t code) const { return slots_[code].data(); }
  // The slots, for loops that keep them at hand rather than reach them through the table.
  const Slot* slots() const { return slots_.get(); }

  // Writes "," and the exponent form of `value`, whose code is `code`, at `out`; returns
  // out + 13. Up to piece_slack bytes after that may be overwritten.
  char* put(char* out, uint16_t code, float value) const { return put(slots(), out, code, value); }
  static char* put(const Slot* slots, char* out, uint16_t code, float value) {
    if (code == no_piece_code) [[unlikely]] {
      *out = ',';
      return put_exponent_form(out + 1, value);
    }
    __builtin_memcpy(out, slots[code].data(), slot_length);
    return out + piece_length;
  }

 private:
  std::unique_ptr<Slot[]> slots_;
};

// The one table of the process, made at the first call: it never changes, so a process that runs
// again makes it only once. Throws std::bad_alloc (and makes it at a later call) when its memory
// cannot be had.
const ExponentPieces& exponent_pieces();

}  // namespace gridexposure::text
