#include "store/row_quick_read.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "runtime/line_reader.h"
#include "text/field_splitter.h"
#include "text/free_form.h"
#include "text/padded_digits.h"

namespace gridexposure::store {
namespace {

using text::DigitRun;

// Rows up to the longest line a reader gives are copied, padded, for the digit reads.
constexpr std::size_t longest_row = runtime::line_buffer_length;

// Moves `p` past the "," that ends a field; false when none does.
bool past_comma(const char*& p) {
  if (*p != ',') return false;
  ++p;
  return true;
}

// Reads 1 to 9 digits from `p` into `number`; `p` is left after them.
bool read_cell_number(const char*& p, int32_t& number) {
  uint32_t digits = 0;
  if (!text::read_padded_magnitude<DigitRun::short_usually>(p, digits)) return false;
  number = static_cast<int32_t>(digits);
  return true;
}

// A value field of the plain shape: its text, its digits as one integer and how many of them
// stand after the point. Nothing in it is set before the read, so that a row's array of them
// costs nothing to make.
struct PlainValue {
  const char* text;
  std::size_t text_length;
  uint64_t digits;
  std::size_t fraction_digits;
  bool is_negative;
};

// Reads a value field from `p`: an optional "-" and 1 to 15 digits with at most one "."; `p` is
// left at its end, which is the row's end or a ",". False when anything else stands in the field.
[[gnu::always_inline]] inline bool scan_value(const char*& p, const char* end, PlainValue& value) {
  const char* const start = p;
  const bool is_negative = *p == '-';
  p += is_negative ? 1 : 0;
  uint64_t digits = 0;
  const int whole_digits = text::read_padded_digits<DigitRun::short_usually>(p, digits);
  int fraction_digits = 0;
  if (*p == '.') {
    ++p;
    uint64_t fraction = 0;
    fraction_digits = text::read_padded_digits<DigitRun::long_usually>(p, fraction);
    if (whole_digits + fraction_digits > text::most_padded_real_digits) return false;
    digits =
        digits * text::integer_powers_of_ten[static_cast<std::size_t>(fraction_digits)] + fraction;
  }
  const int digit_count = whole_digits + fraction_digits;
  value = {start, static_cast<std::size_t>(p - start), digits,
           static_cast<std::size_t>(fraction_digits), is_negative};
  return digit_count > 0 && digit_count <= text::most_padded_real_digits && (p == end || *p == ',');
}

// Reads the value into `element` as text::read_real reads a plain decimal, the same operations
// raising the same floating-point flags. On a float midpoint the exact read decides.
void read_value(const PlainValue& value, float& element) {
  if (!text::plain_decimal_float(value.digits, value.fraction_digits, value.is_negative, element)) {
    text::read_real({value.text, value.text_length}, element);
  }
}

// The row at `p`, padded: its fields read and, when it has the plain shape, loaded.
[[gnu::always_inline]] inline bool load_padded_row(const char* p, const char* const end,
                                                   const MonthlyHeader& header, int32_t year,
                                                   int32_t month, grid::Domain domain,
                                                   ConcentrationStore& store, CoverageMask& mask,
                                                   RowOutcome& outcome) {
  int32_t x = 0;
  int32_t y = 0;
  if (!read_cell_number(p, x) || !past_comma(p) || !read_cell_number(p, y) ||
      !is_store_cell(x, y)) {
    return false;
  }
  const int32_t nv = store.nv();
  std::array<PlainValue, text::fields_per_line> values;
  if (nv < 1 || nv > static_cast<int32_t>(values.size())) return false;
  for (int32_t v = 0; v < nv; ++v) {
    if (!past_comma(p) || !scan_value(p, end, values[static_cast<std::size_t>(v)])) return false;
  }
  if (p != end || !has_header_field_count(2 + nv, header)) return false;
  const std::size_t offset = store.offset(1, month, year, x, y, domain);
  for (int32_t v = 0; v < nv; ++v) {
    const std::size_t at = offset + static_cast<std::size_t>(v);
    read_value(values[static_cast<std::size_t>(v)], store.element(at));
    if (finish_value(store, at)) ++outcome.floored;
  }
  mask.mark(x, y, domain);
  outcome.x = x;
  outcome.y = y;
  return true;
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
  const char* const p = padded.data();
  return load_padded_row(p, p + line.size(), header, year, month, domain, store, mask, outcome);
}

}  // namespace gridexposure::store
