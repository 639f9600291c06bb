#include "exposure/record_quick_read.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "exposure/placement.h"
#include "runtime/floating_point_flags.h"
#include "text/free_form.h"
#include "text/padded_digits.h"

namespace gridexposure::exposure {
namespace {

using text::DigitRun;
using text::integer_powers_of_ten;
using text::read_padded_digits;
using text::read_padded_magnitude;

constexpr int most_integer_digits = 9;  // below 2^31 whatever they are
constexpr int most_real_digits = text::most_padded_real_digits;

// The plain shape's longest line: a "-" and 9 digits in each of the id and the four dates, a "-",
// 15 digits and a "." in each of the latitude and the longitude, and 6 ",".
constexpr std::size_t longest_plain_line = 5 * 10 + 2 * 17 + 6;

// A field read as an optional "-" and digits with at most one ".".
struct PlainNumber {
  uint64_t digits = 0;  // wraps beyond 19 digits, which are never taken
  int digit_count = 0;
  int fraction_digits = -1;  // -1: no point
  bool is_negative = false;
};

// Adds the digits from `p` on to `digits` and moves `p` past them.
void add_digits(const char*& p, const char* end, uint64_t& digits) {
  for (; p < end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) return;
    digits = digits * 10 + digit;
  }
}

// Reads a plain number from `p` up to the next "," or `end`. False when anything else stands in
// the field.
bool scan_number(const char*& p, const char* end, PlainNumber& number) {
  if (p < end && *p == '-') {
    number.is_negative = true;
    ++p;
  }
  const char* const start = p;
  add_digits(p, end, number.digits);
  number.digit_count = static_cast<int>(p - start);
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    add_digits(p, end, number.digits);
    number.fraction_digits = static_cast<int>(p - fraction);
    number.digit_count += number.fraction_digits;
  }
  return p == end || *p == ',';
}

bool as_integer(const PlainNumber& number, int32_t& value) {
  if (number.digit_count == 0 || number.digit_count > most_integer_digits ||
      number.fraction_digits >= 0) {
    return false;
  }
  const auto magnitude = static_cast<int32_t>(number.digits);
  value = number.is_negative ? -magnitude : magnitude;
  return true;
}

// The reads below marked always_inline (g++ and clang both take the attribute) are otherwise left
// out of line by the compiler, and in the quick read a call costs about as much as the read.

// The float nearest the decimal, as read_real reads it; false on a float midpoint.
[[gnu::always_inline]] inline bool real_of(const PlainNumber& number, float& value) {
  if (number.digit_count == 0 || number.digit_count > most_real_digits) return false;
  const int fraction_digits = number.fraction_digits < 0 ? 0 : number.fraction_digits;
  return text::plain_decimal_float(number.digits, static_cast<std::size_t>(fraction_digits),
                                   number.is_negative, value);
}

// The reads of the plain shape look at eight bytes at a time, up to seven of them past the line's
// end: the line is followed by a CR, an LF or a zero and more readable bytes, so that a field's
// digits stop at the line's end.

// Moves `p` past the "," that ends a field; false when none does.
inline bool past_comma(const char*& p) {
  if (*p != ',') return false;
  ++p;
  return true;
}

// Reads a date or id field from `p`: an optional "-" and 1 to 9 digits; `p` is left after them.
// The sign is looked for once, apart from the common unsigned field.
template <DigitRun run>
[[gnu::always_inline]] inline bool read_padded_integer(const char*& p, int32_t& value) {
  uint32_t digits = 0;
  if (*p == '-') [[unlikely]] {
    ++p;
    if (!read_padded_magnitude<run>(p, digits)) return false;
    value = -static_cast<int32_t>(digits);
    return true;
  }
  if (!read_padded_magnitude<run>(p, digits)) return false;
  value = static_cast<int32_t>(digits);
  return true;
}

// Reads a latitude or longitude field from `p`: an optional "-" and digits with at most one ".";
// `p` is left after them.
[[gnu::always_inline]] inline bool read_padded_real(const char*& p, float& value) {
  const bool is_negative = *p == '-';
  p += is_negative ? 1 : 0;
  uint64_t digits = 0;
  const int whole_digits = read_padded_digits<DigitRun::short_usually>(p, digits);
  if (*p != '.') return real_of({digits, whole_digits, -1, is_negative}, value);
  ++p;
  uint64_t fraction = 0;
  const int fraction_digits = read_padded_digits<DigitRun::long_usually>(p, fraction);
  if (whole_digits + fraction_digits > most_real_digits) return false;
  digits = digits * integer_powers_of_ten[static_cast<std::size_t>(fraction_digits)] + fraction;
  return real_of({digits, whole_digits + fraction_digits, fraction_digits, is_negative}, value);
}

// The fields of a line of the plain columns (id, the dates, latitude, longitude, nothing else),
// in one straight pass.
[[gnu::always_inline]] inline bool read_plain_fields(const char* p, const char* end,
                                                     RecordOutcome& outcome) {
  PlacedRecord& r = outcome.record;
  constexpr DigitRun date = DigitRun::short_usually;
  return read_padded_integer<DigitRun::long_usually>(p, r.id) && past_comma(p) &&
         read_padded_integer<date>(p, r.iyear_in) && past_comma(p) &&
         read_padded_integer<date>(p, r.imonth_in) && past_comma(p) &&
         read_padded_integer<date>(p, r.iyear_out) && past_comma(p) &&
         read_padded_integer<date>(p, r.imonth_out) && past_comma(p) &&
         read_padded_real(p, outcome.lat_deg) && past_comma(p) &&
         read_padded_real(p, outcome.lon_deg) && p == end;
}

}  // namespace

QuickRecordRead::QuickRecordRead(const PeriodColumns& columns, const store::CoverageMask& mask)
    : mask_(mask), is_by_location_(columns.is_by_location()), field_count_(columns.field_count) {
  const PeriodColumns& c = columns;
  const std::pair<int32_t, Role> used[] = {{c.icol_year_in, Role::year_in},
                                           {c.icol_year_out, Role::year_out},
                                           {c.icol_month_in, Role::month_in},
                                           {c.icol_month_out, Role::month_out},
                                           {c.icol_id, Role::id},
                                           {c.icol_lat, Role::lat},
                                           {c.icol_lon, Role::lon}};
  for (const auto& [column, role] : used) {
    if (column >= 1 && column <= static_cast<int32_t>(roles_.size())) roles_[column - 1] = role;
  }
  is_plain_ = is_by_location_ && field_count_ == 7 && c.icol_id == 1 && c.icol_year_in == 2 &&
              c.icol_month_in == 3 && c.icol_year_out == 4 && c.icol_month_out == 5 &&
              c.icol_lat == 6 && c.icol_lon == 7;
  // The quick placement's tables are built here, before any record and on the thread that makes
  // the quick read, not inside the first record's placement on whichever worker comes first;
  // the floating-point flags that building raises are dropped.
  if (is_by_location_) {
    const runtime::FloatingPointFlagsApart flags_apart;
    placement_detail::grids_table();
    placement_detail::grids_x_cells();
    placement_detail::grids_y_cells();
  }
}

bool QuickRecordRead::answer(std::string_view line, RecordOutcome& outcome) const {
  if (!is_by_location_ || line.empty()) return false;
  if (!is_plain_) return read_fields(line, outcome) && place(outcome);
  if (line.size() > longest_plain_line) return false;
  std::array<char, longest_plain_line + quick_read_margin> padded;
  std::memcpy(padded.data(), line.data(), line.size());
  std::memset(padded.data() + line.size(), 0, quick_read_margin);
  const char* const p = padded.data();
  return read_plain_fields(p, p + line.size(), outcome) && place(outcome);
}

bool QuickRecordRead::answer(LineInPlace line, RecordOutcome& outcome) const {
  if (!is_plain_ || line.text.empty()) return answer(line.text, outcome);
  const char* const p = line.text.data();
  return read_plain_fields(p, p + line.text.size(), outcome) && place(outcome);
}

bool QuickRecordRead::read_fields(std::string_view line, RecordOutcome& outcome) const {
  PlacedRecord& read = outcome.record;
  const char* p = line.data();
  const char* const end = p + line.size();
  for (int32_t column = 1;; ++column) {
    const Role role = roles_[static_cast<std::size_t>(column - 1)];
    if (role == Role::unused) {
      const void* comma = std::memchr(p, ',', static_cast<std::size_t>(end - p));
      p = comma == nullptr ? end : static_cast<const char*>(comma);
    } else {
      PlainNumber number;
      if (!scan_number(p, end, number)) return false;
      bool is_read = false;
      switch (role) {
        case Role::lat:
          is_read = real_of(number, outcome.lat_deg);
          break;
        case Role::lon:
          is_read = real_of(number, outcome.lon_deg);
          break;
        case Role::year_in:
          is_read = as_integer(number, read.iyear_in);
          break;
        case Role::year_out:
          is_read = as_integer(number, read.iyear_out);
          break;
        case Role::month_in:
          is_read = as_integer(number, read.imonth_in);
          break;
        case Role::month_out:
          is_read = as_integer(number, read.imonth_out);
          break;
        case Role::id:
          is_read = as_integer(number, read.id);
          break;
        case Role::unused:
          break;
      }
      if (!is_read) return false;
    }
    if (p == end) {
      if (column != field_count_) return false;
      break;
    }
    ++p;  // the ","
    if (column == field_count_) return false;
  }
  return true;
}

// The steps of the rules, from the location on, for a line whose reads all give values.
bool QuickRecordRead::place(RecordOutcome& outcome) const {
  if (!are_valid_record_dates(outcome.record)) return pass_over_before_dates(outcome);
  outcome.has_position = true;
  const CellPlacement placement = place_cell(outcome.lat_deg, outcome.lon_deg);
  if (!placement.cell) return pass_over_unlocated(placement.reason, outcome);
  PlacedRecord& r = outcome.record;
  r.x = placement.cell->x;
  r.y = placement.cell->y;
  r.domain = placement.cell->domain;
  outcome.is_located = true;
  outcome.has_dates = true;
  if (!mask_.is_covered(r.x, r.y, r.domain)) {
    outcome.verdict = RecordVerdict::passed_over;
    outcome.pass_over = PassOver::no_data_cell;
  }
  return true;
}

// Dates that stop the run: a record off the grids is passed over before its dates are read, as
// by the steps; one on them is left to the steps, the flags its projection raised taken back
// first (the steps raise them again).
bool QuickRecordRead::pass_over_before_dates(RecordOutcome& outcome) const {
  runtime::FloatingPointFlagsApart flags_apart;
  const CellPlacement placement = place_cell(outcome.lat_deg, outcome.lon_deg);
  if (placement.cell) return false;
  flags_apart.keep();
  outcome.has_position = true;
  return pass_over_unlocated(placement.reason, outcome);
}

// The steps read the dates and the id only of a located record.
bool QuickRecordRead::pass_over_unlocated(PassOver reason, RecordOutcome& outcome) {
  outcome.record = PlacedRecord{};
  outcome.verdict = RecordVerdict::passed_over;
  outcome.pass_over = reason;
  return true;
}

}  // namespace gridexposure::exposure
