#include "store/row_quick_read.h"

#include <array>
#include <cstddef>

#include "text/field_splitter.h"
#include "text/free_form.h"

namespace gridexposure::store {
namespace {

constexpr std::size_t most_cell_digits = 9;    // below 2^31 whatever they are
constexpr std::size_t most_value_digits = 15;  // the integer they spell is exact in a double

bool is_digit(char c) {
  return static_cast<unsigned char>(c) - static_cast<unsigned>('0') <= 9;
}

// Moves `p` past the "," that ends a field; false when none does.
bool past_comma(const char*& p, const char* end) {
  if (p == end || *p != ',') return false;
  ++p;
  return true;
}

// Adds the digits from `p` on to `digits` and moves `p` past them; gives their count. Beyond 19
// digits `digits` wraps, and such a count is never taken.
std::size_t add_digits(const char*& p, const char* end, uint64_t& digits) {
  const char* const start = p;
  for (; p != end && is_digit(*p); ++p) digits = digits * 10 + static_cast<uint64_t>(*p - '0');
  return static_cast<std::size_t>(p - start);
}

// Reads 1 to 9 digits from `p` into `number`; `p` is left after them.
bool read_cell_number(const char*& p, const char* end, int32_t& number) {
  uint64_t digits = 0;
  const std::size_t count = add_digits(p, end, digits);
  if (count == 0 || count > most_cell_digits) return false;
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
// left at its end. False when anything else stands in the field.
bool scan_value(const char*& p, const char* end, PlainValue& value) {
  const char* const start = p;
  value = {start, 0, 0, 0, p != end && *p == '-'};
  if (value.is_negative) ++p;
  std::size_t digit_count = add_digits(p, end, value.digits);
  if (p != end && *p == '.') {
    ++p;
    value.fraction_digits = add_digits(p, end, value.digits);
    digit_count += value.fraction_digits;
  }
  value.text_length = static_cast<std::size_t>(p - start);
  return digit_count > 0 && digit_count <= most_value_digits && (p == end || *p == ',');
}

// Reads the value into `element` as text::read_real reads a plain decimal, the same operations
// raising the same floating-point flags. On a float midpoint the exact read decides.
void read_value(const PlainValue& value, float& element) {
  if (!text::plain_decimal_float(value.digits, value.fraction_digits, value.is_negative, element)) {
    text::read_real({value.text, value.text_length}, element);
  }
}

}  // namespace

bool load_plain_row(std::string_view line, const MonthlyHeader& header, int32_t year, int32_t month,
                    grid::Domain domain, ConcentrationStore& store, CoverageMask& mask,
                    RowOutcome& outcome) {
  const char* p = line.data();
  const char* const end = p + line.size();
  int32_t x = 0;
  int32_t y = 0;
  if (!read_cell_number(p, end, x) || !past_comma(p, end) || !read_cell_number(p, end, y) ||
      !is_store_cell(x, y)) {
    return false;
  }
  const int32_t nv = store.nv();
  std::array<PlainValue, text::fields_per_line> values;
  if (nv < 1 || nv > static_cast<int32_t>(values.size())) return false;
  for (int32_t v = 0; v < nv; ++v) {
    if (!past_comma(p, end) || !scan_value(p, end, values[static_cast<std::size_t>(v)])) {
      return false;
    }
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

}  // namespace gridexposure::store
