#include "check/tidy_tables.h"

#include <cmath>
#include <limits>

#include "exposure/window_values.h"

namespace gridexposure::check {
namespace {

float mean_of_data_months(const exposure::WindowValues& values, std::size_t v) {
  // Summed in single precision month by month, as the run sums its averages.
  float sum = 0.0f;
  int32_t count = 0;
  for (int32_t m = 0; m < values.month_count; ++m) {
    if (!values.has_data(m)) continue;
    sum += values.value(m, v);
    ++count;
  }
  return count == 0 ? std::numeric_limits<float>::quiet_NaN() : sum / static_cast<float>(count);
}

}  // namespace

TidyTables::TidyTables(TableOutput* long_table, TableOutput* averages_table,
                       std::vector<std::string> value_names)
    : long_(long_table), averages_(averages_table), value_names_(std::move(value_names)) {}

void TidyTables::write_headers() {
  if (long_ != nullptr) {
    long_->text("line,id,domain,x,y,year,month,has_data");
    for (const std::string& name : value_names_) {
      long_->separator();
      long_->field(name);
    }
    long_->end_row();
  }
  if (averages_ != nullptr) {
    averages_->text("line,id,domain,x,y,window_months,data_months");
    for (const std::string& name : value_names_) {
      averages_->separator();
      averages_->field(name);
      averages_->separator();
      averages_->field(name + "_data_mean");
    }
    averages_->end_row();
  }
}

void TidyTables::write_prefix(TableOutput& out, const AuditRow& row) const {
  out.integer(row.line);
  out.separator();
  out.integer(row.record.id);
  out.separator();
  out.text(grid::record_word(row.record.domain));
  out.separator();
  out.integer(row.record.x);
  out.separator();
  out.integer(row.record.y);
}

void TidyTables::write(const AuditRow& row, const store::ConcentrationStore& store) {
  if (!row.is_placed() || (long_ == nullptr && averages_ == nullptr)) return;
  const exposure::WindowValues values = exposure::window_values(row.record, store);
  // A later monthly header may name more or fewer columns than the store holds: the run pairs
  // them by position, and so do these tables.
  const std::size_t nv = std::min(values.nv, value_names_.size());
  if (long_ != nullptr) {
    for (int32_t m = 0; m < values.month_count; ++m) {
      const int32_t month_index = values.window.first_month_index + m;
      const int32_t year = (month_index - 1) / 12;
      write_prefix(*long_, row);
      long_->separator();
      long_->integer(year);
      long_->separator();
      long_->integer(month_index - year * 12);
      long_->separator();
      long_->character(values.has_data(m) ? '1' : '0');
      for (std::size_t v = 0; v < nv; ++v) {
        long_->separator();
        long_->real(values.value(m, v));
      }
      long_->end_row();
    }
  }
  if (averages_ != nullptr) {
    averages_buffer_.resize(values.nv);
    exposure::window_averages(values, averages_buffer_);
    write_prefix(*averages_, row);
    averages_->separator();
    averages_->integer(values.month_count);
    averages_->separator();
    averages_->integer(row.data_months.value_or(0));
    for (std::size_t v = 0; v < nv; ++v) {
      averages_->separator();
      averages_->real(averages_buffer_[v]);
      averages_->separator();
      averages_->real(mean_of_data_months(values, v));
    }
    averages_->end_row();
  }
}

}  // namespace gridexposure::check
