#include "check/audit.h"

#include <algorithm>

namespace gridexposure::check {
namespace {

// The numbers and words between a row's free texts (id, reason, notes) are written straight into
// the table's buffer, each run of them into room taken once.

char* put_integer(char* out, int64_t value) {
  return put_integer_text(out, value);
}

char* put_word(char* out, std::string_view word) {
  return put_bytes(out, word);
}

// "," and then the value, when there is one.
template <typename Value, typename Put>
char* put_optional(char* out, const std::optional<Value>& value, Put put) {
  *out++ = ',';
  return value ? put(out, *value) : out;
}

// YYYY-MM of a month index (year x 12 + month); a year of four digits as two pairs of them.
// Always inline: a call would cost about as much as the text.
[[gnu::always_inline]] inline char* put_month(char* out, int32_t month_index) {
  const int32_t year = (month_index - 1) / 12;
  const int32_t month = month_index - year * 12;
  if (year < 1000 || year > 9999 || month < 1) {
    out = put_integer(out, year);
    *out++ = '-';
    if (month < 10) *out++ = '0';
    return put_integer(out, month);
  }
  __builtin_memcpy(out, text::digit_pairs + 2 * (year / 100), 2);
  __builtin_memcpy(out + 2, text::digit_pairs + 2 * (year % 100), 2);
  out[4] = '-';
  __builtin_memcpy(out + 5, text::digit_pairs + 2 * month, 2);
  return out + 7;
}

// ",mode,latitude,longitude,domain,x,y,outcome,"
constexpr std::size_t location_room =
    3 * most_word_characters + 2 * most_real_characters + 2 * most_integer_characters + 8;

char* put_location_and_outcome(char* out, const AuditRow& row) {
  *out++ = ',';
  // One call per word, so that each copies a length known here.
  if (row.is_checked) {
    out = row.is_by_location ? put_word(out, latlon_mode_word) : put_word(out, cell_mode_word);
  }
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

// ",reason_code,reached,window_first,window_last,window_months,data_months,"
constexpr std::size_t window_room = most_word_characters + 3 + 6 * most_integer_characters + 9;

char* put_window(char* out, const AuditRow& row) {
  *out++ = ',';
  out = put_word(out, reason_code_word(row.reason_code));
  *out++ = ',';
  out = row.is_reached ? put_word(out, reached_word) : put_word(out, not_reached_word);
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

void write_audit_header(TableOutput& out, std::string_view kept_names) {
  out.text("line,id");
  out.text(kept_names);
  out.text(
      ",mode,latitude,longitude,domain,x,y,outcome,reason,reason_code,reached,window_first,"
      "window_last,window_months,data_months,notes,changes\n");
}

std::string changes_text(const AuditRow& row) {
  std::string text;
  for (const ChangeWords& words : change_table) {
    if ((row.changes & change_bit(words.change)) == 0) continue;
    if (!text.empty()) text += ';';
    text += words.word;
  }
  if (row.still_ends_run) {
    if (!text.empty()) text += ';';
    text += still_ends_run_word;
  }
  return text;
}

std::size_t write_audit_row(TableOutput& out, const AuditRow& row) {
  // The whole row but its rare `changes` goes into room taken once.
  const std::size_t room = most_integer_characters + 1 + field_room(row.id) + row.kept.size() +
                           location_room + field_room(row.reason) + window_room +
                           field_room(row.notes) + 2;
  char* const row_start = out.room(room);
  char* at = put_integer(row_start, row.line);
  *at++ = ',';
  at = put_field(at, row.id);
  at = put_bytes(at, row.kept);
  at = put_field(put_location_and_outcome(at, row), row.reason);
  const std::size_t reached_at = out.size() + static_cast<std::size_t>(at - row_start) + 2 +
                                 reason_code_word(row.reason_code).size();
  at = put_field(put_window(at, row), row.notes);
  *at++ = ',';
  if (row.changes == 0 && !row.still_ends_run) {
    *at++ = '\n';
    out.commit(at);
    return reached_at;
  }
  out.commit(at);
  out.text(changes_text(row));
  out.end_row();
  return reached_at;
}

}  // namespace gridexposure::check
