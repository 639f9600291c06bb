#include "check/audit.h"

#include <array>
#include <charconv>

namespace gridexposure::check {
namespace {

template <typename Value, typename Put>
void optional_field(TableOutput& out, const std::optional<Value>& value, Put put) {
  out.separator();
  if (value) put(*value);
}

// YYYY-MM of a month index (year x 12 + month).
std::string month_text(int32_t month_index) {
  const int32_t year = (month_index - 1) / 12;
  const int32_t month = month_index - year * 12;
  std::array<char, 16> text{};
  char* out = std::to_chars(text.data(), text.data() + 8, year).ptr;
  *out++ = '-';
  if (month < 10) *out++ = '0';
  out = std::to_chars(out, text.data() + text.size(), month).ptr;
  return {text.data(), out};
}

}  // namespace

void write_audit_header(TableOutput& out) {
  out.text(
      "line,id,mode,latitude,longitude,domain,x,y,outcome,reason,reached,window_first,"
      "window_last,window_months,data_months,notes\n");
}

std::size_t write_audit_row(TableOutput& out, const AuditRow& row) {
  out.integer(row.line);
  out.separator();
  out.field(row.id);
  out.separator();
  if (row.is_checked) out.text(row.is_by_location ? "latlon" : "cell");
  optional_field(out, row.lat_deg, [&](float value) { out.real(value); });
  optional_field(out, row.lon_deg, [&](float value) { out.real(value); });
  optional_field(out, row.domain,
                 [&](grid::Domain domain) { out.text(grid::record_word(domain)); });
  optional_field(out, row.x, [&](int32_t value) { out.integer(value); });
  optional_field(out, row.y, [&](int32_t value) { out.integer(value); });
  out.separator();
  if (row.is_checked) out.text(outcome_word(row.outcome));
  out.separator();
  out.field(row.reason);
  out.separator();
  const std::size_t reached_at = out.size();
  out.text(row.is_reached ? "yes" : "no");
  const std::optional<exposure::MonthWindow>& window = row.window;
  const bool has_months = window && window->month_count() > 0;
  out.separator();
  if (has_months) out.text(month_text(window->first_month_index));
  out.separator();
  if (has_months) out.text(month_text(window->last_month_index));
  optional_field(out, window,
                 [&](const exposure::MonthWindow& w) { out.integer(w.month_count()); });
  optional_field(out, row.data_months, [&](int32_t value) { out.integer(value); });
  out.separator();
  out.field(row.notes);
  out.end_row();
  return reached_at;
}

}  // namespace gridexposure::check
