#include "store/row_quick_read.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "runtime/line_reader.h"
#include "text/exponent_form.h"
#include "text/field_splitter.h"
#include "text/free_form.h"
#include "text/padded_digits.h"

namespace gridexposure::store {
namespace {

using text::DigitRun;

// Rows up to the longest line a reader gives are copied, padded, for the digit reads.
constexpr std::size_t longest_row = runtime::line_buffer_length;

// Moves `p` past the "," that ends a field; false when none does. The reads here are always
// inlined: the two ways a row is loaded would otherwise leave them out of line, each a call per
// field.
[[gnu::always_inline]] inline bool past_comma(const char*& p) {
  if (*p != ',') return false;
  ++p;
  return true;
}

// Reads 1 to 9 digits from `p` into `number`; `p` is left after them.
[[gnu::always_inline]] inline bool read_cell_number(const char*& p, int32_t& number) {
  uint32_t digits = 0;
  if (!text::read_padded_magnitude<DigitRun::short_usually>(p, digits)) return false;
  number = static_cast<int32_t>(digits);
  return true;
}

// A value field of the plain shape: where its text begins (it ends at the "," before the next
// value's text, the last at the row's end), its digits as one integer and how many of them stand
// after the point. Nothing in it is set before the read, so that a row's array of them costs
// nothing to make.
struct PlainValue {
  const char* text;
  uint64_t digits;
  uint32_t fraction_digits;
  bool is_negative;
};

// Where a row ends: at a given end, in a padded copy of it; or at its LF or CR LF, where it lies
// among the lines a reader has read ahead (a line holds no CR, and a lone CR is left to read_line).
struct CopyEnd {
  const char* end;
  bool is_at(const char* p) const { return p == end; }
};
struct LineEnd {
  static bool is_at(const char* p) { return *p == '\n' || (*p == '\r' && p[1] == '\n'); }
};

// The value of "." less "0", as eight_values gives it.
constexpr uint64_t point_value = static_cast<uint8_t>('.' ^ '0');

// Reads the digits of a value field from `p`, after its sign: 1 to 15 digits with at most one
// "." among them, as one integer and how many stand after the point; `p` is left after them. The
// common value, fewer than eight digits about its point, takes one conversion: the eight bytes
// after the point are put where the point stands, behind the digits before it. Any other takes
// its digits before and after the point apart. False when the digits are none or too many.
[[gnu::always_inline]] inline bool read_value_digits(const char*& p, uint64_t& digits,
                                                     int& fraction_digits) {
  const uint64_t values = text::eight_values(p);
  // A point among the first eight bytes follows at most seven digits.
  const int whole_digits = text::leading_digit_count_to_seven(values);
  if (((values >> (8 * whole_digits)) & 0xff) == point_value) {
    const uint64_t whole_bytes = (uint64_t{1} << (8 * whole_digits)) - 1;
    const uint64_t joined =
        (values & whole_bytes) | (text::eight_values(p + whole_digits + 1) << (8 * whole_digits));
    // Fewer than eight digits when any of the eight values is none.
    if (const uint64_t non_digits = text::non_digit_bits(joined); non_digits != 0) {
      const int joined_digits = __builtin_ctzll(non_digits) / 8;
      if (joined_digits == 0) return false;
      digits = text::digits_value(joined, joined_digits);
      fraction_digits = joined_digits - whole_digits;
      p += joined_digits + 1;
      return true;
    }
  }
  digits = 0;
  const int whole_count = text::read_padded_digits<DigitRun::short_usually>(p, digits);
  fraction_digits = 0;
  if (*p == '.') {
    ++p;
    uint64_t fraction = 0;
    fraction_digits = text::read_padded_digits<DigitRun::long_usually>(p, fraction);
    if (whole_count + fraction_digits > text::most_padded_real_digits) return false;
    digits =
        digits * text::integer_powers_of_ten[static_cast<std::size_t>(fraction_digits)] + fraction;
  }
  const int digit_count = whole_count + fraction_digits;
  return digit_count > 0 && digit_count <= text::most_padded_real_digits;
}

// Reads a value field from `p`: an optional "-" and 1 to 15 digits with at most one "."; `p` is
// left at its end, which is the row's end or a ",". False when anything else stands in the field.
template <typename RowEnd>
[[gnu::always_inline]] inline bool scan_value(const char*& p, RowEnd row_end, PlainValue& value) {
  const char* const start = p;
  const bool is_negative = *p == '-';
  p += is_negative ? 1 : 0;
  uint64_t digits = 0;
  int fraction_digits = 0;
  if (!read_value_digits(p, digits, fraction_digits)) return false;
  value = {start, digits, static_cast<uint32_t>(fraction_digits), is_negative};
  return *p == ',' || row_end.is_at(p);
}

// Reads the value as text::read_real reads a plain decimal, the same operations raising the same
// floating-point flags. On a float midpoint the exact read decides.
[[gnu::always_inline]] inline float read_value(const PlainValue& value, const char* text_end) {
  float read = 0;
  if (!text::plain_decimal_float(value.digits, value.fraction_digits, value.is_negative, read)) {
    text::read_real({value.text, static_cast<std::size_t>(text_end - value.text)}, read);
  }
  return read;
}

// For k = 0 to 19: the inverse of 5^k modulo 2^64 and the largest multiple of 5^k's quotient: a
// number n is a multiple of 5^k exactly when n * inverse, modulo 2^64, is at most that quotient.
struct FivePower {
  uint64_t inverse;
  uint64_t most_quotient;
};
constexpr auto five_powers = [] {
  std::array<FivePower, 20> powers{};
  uint64_t power = 1;
  uint64_t inverse = 1;
  // The inverse of 5 modulo 2^64, by Newton's steps (each doubles the bits that are right).
  uint64_t inverse_of_five = 5;
  for (int step = 0; step < 6; ++step) inverse_of_five *= 2 - 5 * inverse_of_five;
  for (FivePower& entry : powers) {
    entry = {inverse, UINT64_MAX / power};
    power *= 5;
    inverse *= inverse_of_five;
  }
  return powers;
}();

// Whether digits / 10^fraction_digits may be a float exactly: only when 5^fraction_digits divides
// the digits is it a binary fraction at all.
[[gnu::always_inline]] inline bool may_be_exact(uint64_t digits, std::size_t fraction_digits) {
  const FivePower& five = five_powers[fraction_digits];
  return digits * five.inverse <= five.most_quotient;
}

// The piece code of a value above the floor, from its decimal digits where they tell it; a zero
// or negative value is floored, and its code is that of the floor. A value whose read may have
// been exact takes ExponentForm::code, as the rules do: its read raised no inexact flag, and only
// ExponentForm::code's own arithmetic tells whether the rules' loading raises one. Every other read
// raised inexact already, and on a value above the floor ExponentForm::code raises nothing else, so
// the code from the digits, which raises no flag, leaves the flags as the rules leave them.
[[gnu::always_inline]] inline uint16_t known_code(const PlainValue& value) {
  if (value.is_negative || value.digits == 0 || may_be_exact(value.digits, value.fraction_digits)) {
    return text::ExponentForm::no_code;
  }
  return text::ExponentForm::code_of_decimal(value.digits, value.fraction_digits);
}

// Calls `body` with each value column's index from 0 while it gives true: `fixed_nv` of them,
// unrolled, when the count is known where the rows are loaded (1 to 4), else `nv`. Whether all
// gave true.
template <int32_t fixed_nv, typename Body>
[[gnu::always_inline]] inline bool each_value(int32_t nv, Body body) {
  if constexpr (fixed_nv > 0) {
#pragma GCC unroll 4
    for (int32_t v = 0; v < fixed_nv; ++v) {
      if (!body(v)) return false;
    }
  } else {
    for (int32_t v = 0; v < nv; ++v) {
      if (!body(v)) return false;
    }
  }
  return true;
}

// Reads the row's `nv` values, the last ended at `row_end`, into the store from element `offset`
// on, and finishes them; with the piece codes of those whose digits tell them, when the store has
// codes.
template <int32_t fixed_nv, bool has_codes>
[[gnu::always_inline]] inline void store_values(const PlainValue* values, int32_t nv,
                                                const char* row_end, std::size_t offset,
                                                ConcentrationStore& store, PlainRow& loaded) {
  each_value<fixed_nv>(
      nv, [&](int32_t v) __attribute__((always_inline)) {
        const PlainValue& value = values[v];
        const float read = read_value(value, v + 1 < nv ? values[v + 1].text - 1 : row_end);
        const uint16_t code = has_codes ? known_code(value) : text::ExponentForm::no_code;
        if (is_floored(read)) ++loaded.floored;
        store.store_loaded(offset + static_cast<std::size_t>(v), read, code);
        return true;
      });
}

// The row at `p`, padded: its fields read and, when it has the plain shape, loaded; `p` is then
// left at the row's end. `fixed_nv` is the store's value column count when it is known where the
// rows are loaded, 0 when it is not.
template <int32_t fixed_nv, bool has_codes, typename RowEnd>
[[gnu::always_inline]] inline bool load_padded_row(const char*& p, RowEnd row_end,
                                                   const MonthlyHeader& header, int32_t year,
                                                   int32_t month, grid::Domain domain,
                                                   ConcentrationStore& store, CoverageMask& mask,
                                                   PlainRow& loaded) {
  int32_t x = 0;
  int32_t y = 0;
  if (!read_cell_number(p, x) || !past_comma(p) || !read_cell_number(p, y) ||
      !is_store_cell(x, y)) {
    return false;
  }
  const int32_t nv = fixed_nv > 0 ? fixed_nv : store.nv();
  std::array<PlainValue, text::fields_per_line> values;
  if (nv < 1 || nv > static_cast<int32_t>(values.size())) return false;
  const bool is_plain = each_value<fixed_nv>(
      nv, [&](int32_t v) __attribute__((always_inline)) {
        return past_comma(p) && scan_value(p, row_end, values[static_cast<std::size_t>(v)]);
      });
  if (!is_plain || !row_end.is_at(p) || !has_header_field_count(2 + nv, header)) return false;
  const std::size_t offset = store.offset(1, month, year, x, y, domain);
  store_values<fixed_nv, has_codes>(values.data(), nv, p, offset, store, loaded);
  mask.mark(x, y, domain);
  loaded.x = x;
  loaded.y = y;
  return true;
}

// The plain rows at the start of `lines`, at most `most` of them, each put in `rows` when the
// caller asks for them (`has_rows`). `fixed_nv` as load_padded_row takes it, `has_codes` whether
// the store keeps piece codes.
template <int32_t fixed_nv, bool has_codes, bool has_rows>
PlainRows load_rows_in_place(std::string_view lines, const MonthlyHeader& header, int32_t year,
                             int32_t month, grid::Domain domain, ConcentrationStore& store,
                             CoverageMask& mask, std::size_t most, PlainRow* rows) {
  PlainRows taken;
  const char* const first = lines.data();
  const char* const end = first + lines.size();
  const char* p = first;
  // A plain row is far shorter than the line buffer, so it is never cut.
  static_assert(runtime::line_buffer_length > 2 * 9 + text::fields_per_line * 18);
  while (p != end && taken.rows < most) {
    PlainRow loaded;
    if (!load_padded_row<fixed_nv, has_codes>(p, LineEnd{}, header, year, month, domain, store,
                                              mask, loaded)) {
      break;
    }
    if constexpr (has_rows) rows[taken.rows] = loaded;
    p += *p == '\r' ? 2 : 1;
    ++taken.rows;
    taken.bytes = static_cast<std::size_t>(p - first);
  }
  return taken;
}

// The same for a store of any shape: a loop of its own for each of the common few value column
// counts, with piece codes and without.
template <bool has_rows>
PlainRows load_rows_of_store(std::string_view lines, const MonthlyHeader& header, int32_t year,
                             int32_t month, grid::Domain domain, ConcentrationStore& store,
                             CoverageMask& mask, std::size_t most, PlainRow* rows) {
  const auto with_nv = [&]<bool has_codes>(std::bool_constant<has_codes>) {
    const auto load = [&]<int32_t fixed_nv>(std::integral_constant<int32_t, fixed_nv>) {
      return load_rows_in_place<fixed_nv, has_codes, has_rows>(lines, header, year, month, domain,
                                                               store, mask, most, rows);
    };
    switch (store.nv()) {
      case 1:
        return load(std::integral_constant<int32_t, 1>{});
      case 2:
        return load(std::integral_constant<int32_t, 2>{});
      case 3:
        return load(std::integral_constant<int32_t, 3>{});
      case 4:
        return load(std::integral_constant<int32_t, 4>{});
      default:
        return load(std::integral_constant<int32_t, 0>{});
    }
  };
  return store.has_piece_codes() ? with_nv(std::true_type{}) : with_nv(std::false_type{});
}

}  // namespace

bool load_plain_row(std::string_view line, const MonthlyHeader& header, int32_t year, int32_t month,
                    grid::Domain domain, ConcentrationStore& store, CoverageMask& mask,
                    RowOutcome& outcome) {
  if (line.size() > longest_row) return false;
  // A copy whose zeros after the row stop every digit read there.
  std::array<char, longest_row + text::padded_digits_margin> padded;
  std::memcpy(padded.data(), line.data(), line.size());
  std::memset(padded.data() + line.size(), 0, text::padded_digits_margin);
  const char* p = padded.data();
  PlainRow loaded;
  // The piece codes from the digits are worked out whether or not the store keeps them: a single
  // row's read is the rare one, and one loop of it is enough.
  if (!load_padded_row<0, true>(p, CopyEnd{p + line.size()}, header, year, month, domain, store,
                                mask, loaded)) {
    return false;
  }
  outcome.x = loaded.x;
  outcome.y = loaded.y;
  outcome.floored = loaded.floored;
  return true;
}

PlainRows load_plain_rows(std::string_view lines, const MonthlyHeader& header, int32_t year,
                          int32_t month, grid::Domain domain, ConcentrationStore& store,
                          CoverageMask& mask) {
  return load_rows_of_store<false>(lines, header, year, month, domain, store, mask, SIZE_MAX,
                                   nullptr);
}

PlainRows load_plain_rows(std::string_view lines, const MonthlyHeader& header, int32_t year,
                          int32_t month, grid::Domain domain, ConcentrationStore& store,
                          CoverageMask& mask, std::span<PlainRow> rows) {
  return load_rows_of_store<true>(lines, header, year, month, domain, store, mask, rows.size(),
                                  rows.data());
}

}  // namespace gridexposure::store
