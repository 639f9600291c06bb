#include "exposure/record_quick_read.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "exposure/placement.h"

namespace gridexposure::exposure {
namespace {

constexpr int most_integer_digits = 9;  // below 2^31 whatever they are
constexpr int most_real_digits = 15;    // the integer they spell is exact in a double

constexpr double powers_of_ten[most_real_digits + 1] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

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

// Reads a date or id field from `p` up to the next "," or `end`: an optional "-" and 1 to 9
// digits. False when anything else stands in the field.
inline bool read_integer_field(const char*& p, const char* end, int32_t& value) {
  const bool is_negative = p < end && *p == '-';
  if (is_negative) ++p;
  const char* const start = p;
  uint32_t digits = 0;  // wraps beyond 9 digits, which are never taken
  for (; p < end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) break;
    digits = digits * 10 + digit;
  }
  const std::ptrdiff_t digit_count = p - start;
  if (digit_count == 0 || digit_count > most_integer_digits || (p != end && *p != ',')) {
    return false;
  }
  const auto magnitude = static_cast<int32_t>(digits);
  value = is_negative ? -magnitude : magnitude;
  return true;
}

// Moves `p` past the "," that ends a field, which must not be the last.
inline bool next_field(const char*& p, const char* end) {
  if (p == end) return false;
  ++p;
  return true;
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

// The float nearest the decimal: the digits and the power of ten are exact doubles, so one
// division rounds the exact value once; rounding that double to float gives the nearest float
// unless the double lies exactly on a midpoint between two floats.
bool as_real(const PlainNumber& number, float& value) {
  if (number.digit_count == 0 || number.digit_count > most_real_digits) return false;
  const int fraction_digits = number.fraction_digits < 0 ? 0 : number.fraction_digits;
  const double rounded =
      static_cast<double>(number.digits) / powers_of_ten[static_cast<std::size_t>(fraction_digits)];
  constexpr uint64_t dropped_bits = (uint64_t{1} << 29) - 1;
  constexpr uint64_t halfway_bits = uint64_t{1} << 28;
  if ((std::bit_cast<uint64_t>(rounded) & dropped_bits) == halfway_bits) return false;
  const auto magnitude = static_cast<float>(rounded);
  value = number.is_negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

QuickRecordRead::QuickRecordRead(const RecordRules& rules)
    : rules_(rules),
      is_by_location_(rules.columns().is_by_location()),
      field_count_(rules.columns().field_count) {
  const PeriodColumns& c = rules.columns();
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
}

bool QuickRecordRead::read_plain_fields(std::string_view line, RecordOutcome& outcome,
                                        PlacedRecord& read) {
  const char* p = line.data();
  const char* const end = p + line.size();
  PlainNumber lat;
  PlainNumber lon;
  return read_integer_field(p, end, read.id) && next_field(p, end) &&
         read_integer_field(p, end, read.iyear_in) && next_field(p, end) &&
         read_integer_field(p, end, read.imonth_in) && next_field(p, end) &&
         read_integer_field(p, end, read.iyear_out) && next_field(p, end) &&
         read_integer_field(p, end, read.imonth_out) && next_field(p, end) &&
         scan_number(p, end, lat) && as_real(lat, outcome.lat_deg) && next_field(p, end) &&
         scan_number(p, end, lon) && as_real(lon, outcome.lon_deg) && p == end;
}

bool QuickRecordRead::judge(std::string_view line, RecordOutcome& outcome) const {
  if (!is_by_location_ || line.empty()) return false;
  PlacedRecord read{};  // the dates and the id, kept only once the record is located
  if (is_plain_) {
    if (!read_plain_fields(line, outcome, read)) return false;
  } else if (!read_fields(line, outcome, read)) {
    return false;
  }
  return place(outcome, read);
}

bool QuickRecordRead::read_fields(std::string_view line, RecordOutcome& outcome,
                                  PlacedRecord& read) const {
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
          is_read = as_real(number, outcome.lat_deg);
          break;
        case Role::lon:
          is_read = as_real(number, outcome.lon_deg);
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
bool QuickRecordRead::place(RecordOutcome& outcome, const PlacedRecord& read) const {
  const LocationPlacement placement = place_location(outcome.lat_deg, outcome.lon_deg);
  outcome.has_position = true;
  outcome.x_km = placement.x_km;
  outcome.y_km = placement.y_km;
  if (!placement.cell) {
    outcome.verdict = RecordVerdict::passed_over;
    outcome.pass_over = placement.reason;
    return true;
  }
  outcome.is_located = true;
  PlacedRecord& r = outcome.record;
  r = read;
  r.x = placement.cell->x;
  r.y = placement.cell->y;
  r.domain = placement.cell->domain;
  outcome.has_dates = true;
  if (RecordRules::check_dates(r)) return false;
  if (!rules_.mask().is_covered(r.x, r.y, r.domain)) {
    outcome.verdict = RecordVerdict::passed_over;
    outcome.pass_over = PassOver::no_data_cell;
  }
  return true;
}

}  // namespace gridexposure::exposure
