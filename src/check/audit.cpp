#include "check/audit.h"

#include <algorithm>

namespace gridexposure::check {
namespace {

// The numbers and words between a row's free texts (id, reason, notes) are written straight into
// the table's buffer, each run of them into room taken once.
constexpr std::size_t most_word_characters = 24;  // "outside-accepted-cells"

char* put_integer(char* out, int64_t value) {
  return put_integer_text(out, value);
}

char* put_word(char* out, std::string_view word) {
  return std::copy(word.begin(), word.end(), out);
}

// "," and then the value, when there is one.
template <typename Value, typename Put>
char* put_optional(char* out, const std::optional<Value>& value, Put put) {
  *out++ = ',';
  return value ? put(out, *value) : out;
}

// YYYY-MM of a month index (year x 12 + month).
char* put_month(char* out, int32_t month_index) {
  const int32_t year = (month_index - 1) / 12;
  const int32_t month = month_index - year * 12;
  out = put_integer(out, year);
  *out++ = '-';
  if (month < 10) *out++ = '0';
  return put_integer(out, month);
}

// ",mode,latitude,longitude,domain,x,y,outcome,"
constexpr std::size_t location_room =
    3 * most_word_characters + 2 * most_real_characters + 2 * most_integer_characters + 8;

char* put_location_and_outcome(char* out, const AuditRow& row) {
  *out++ = ',';
  if (row.is_checked) out = put_word(out, row.is_by_location ? "latlon" : "cell");
  out = put_optional(out, row.lat_deg, put_real_text);
  out = put_optional(out, row.lon_deg, put_real_text);
  out = put_optional(out, row.domain, [](char* at, grid::Domain domain) {
    return put_word(at, record_word(domain));
  });
  out = put_optional(out, row.x, put_integer);
  out = put_optional(out, row.y, put_integer);
  *out++ = ',';
  if (row.is_checked) out = put_word(out, outcome_word(row.outcome));
  *out++ = ',';
  return out;
}

// ",reached,window_first,window_last,window_months,data_months,"
constexpr std::size_t window_room = 3 + 6 * most_integer_characters + 8;

char* put_window(char* out, const AuditRow& row) {
  *out++ = ',';
  out = put_word(out, row.is_reached ? "yes" : "no");
  const std::optional<exposure::MonthWindow>& window = row.window;
  const bool has_months = window && window->month_count() > 0;
  *out++ = ',';
  if (has_months) out = put_month(out, window->first_month_index);
  *out++ = ',';
  if (has_months) out = put_month(out, window->last_month_index);
  out = put_optional(out, window, [](char* at, const exposure::MonthWindow& w) {
    return put_integer(at, w.month_count());
  });
  out = put_optional(out, row.data_months, put_integer);
  *out++ = ',';
  return out;
}

}  // namespace

void write_audit_header(TableOutput& out) {
  out.text(
      "line,id,mode,latitude,longitude,domain,x,y,outcome,reason,reached,window_first,"
      "window_last,window_months,data_months,notes\n");
}

std::size_t write_audit_row(TableOutput& out, const AuditRow& row) {
  char* at = out.room(most_integer_characters + 1);
  at = put_integer(at, row.line);
  *at++ = ',';
  out.commit(at);
  out.field(row.id);
  out.commit(put_location_and_outcome(out.room(location_room), row));
  out.field(row.reason);
  at = out.room(window_room);
  const std::size_t reached_at = out.size() + 1;
  out.commit(put_window(at, row));
  out.field(row.notes);
  out.end_row();
  return reached_at;
}

}  // namespace gridexposure::check
