#include "check/tidy_tables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "exposure/month_window.h"
#include "exposure/window_values.h"
#include "text/field_splitter.h"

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

// line, id, domain, x, y
void write_prefix(TableOutput& out, const AuditRow& row) {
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

// ",average,data_mean". When every month of the window has data the two are the same float, and
// the text made for the first is copied for the second.
void write_average_and_data_mean(TableOutput& out, float average, float data_mean) {
  char* at = out.room(2 * (1 + most_real_characters));
  *at++ = ',';
  char* const average_text = at;
  at = put_real_text(at, average);
  *at++ = ',';
  if (std::bit_cast<uint32_t>(data_mean) == std::bit_cast<uint32_t>(average)) {
    const std::size_t length = static_cast<std::size_t>(at - 1 - average_text);
    at = std::copy_n(average_text, length, at);
  } else {
    at = put_real_text(at, data_mean);
  }
  out.commit(at);
}

char* put_integer(char* out, int64_t value) {
  return std::to_chars(out, out + 20, value).ptr;
}

// "2014,1," to "2016,12,": the year and month fields of a month of the store, in a slot of a
// fixed size so that it is copied whole, without a call.
struct MonthText {
  static constexpr std::size_t slot = 8;
  std::array<char, slot> text{};
  std::size_t length = 0;
};

const std::array<MonthText, store::store_months>& store_month_texts() {
  static const std::array<MonthText, store::store_months> texts = [] {
    std::array<MonthText, store::store_months> made;
    for (int32_t m = 0; m < store::store_months; ++m) {
      const int32_t year = grid::iyear_start + m / grid::months_per_year;
      const std::string text =
          std::to_string(year) + "," + std::to_string(m % grid::months_per_year + 1) + ",";
      MonthText& month = made[static_cast<std::size_t>(m)];
      std::copy(text.begin(), text.end(), month.text.begin());
      month.length = text.size();
    }
    return made;
  }();
  return texts;
}

// One row per month of the window; the part before the month is the same for all of them. The
// prefix, the month and each value's text are copied a fixed number of bytes at a time, the end
// then moved to where they end: a copy of a length known only at run time would be a call.
void write_long_rows(TableOutput& out, const AuditRow& row, const exposure::WindowValues& values,
                     std::size_t nv, const ValueTexts* texts) {
  if (values.month_count <= 0) return;
  constexpr std::size_t prefix_slot = 48;  // any prefix of the usual line and id numbers
  std::array<char, 128> prefix{};
  char* end = put_integer(prefix.data(), row.line);
  *end++ = ',';
  end = put_integer(end, row.record.id);
  *end++ = ',';
  const std::string_view domain = grid::record_word(row.record.domain);
  end = std::copy(domain.begin(), domain.end(), end);
  *end++ = ',';
  end = put_integer(end, row.record.x);
  *end++ = ',';
  end = put_integer(end, row.record.y);
  *end++ = ',';
  const std::size_t prefix_length = static_cast<std::size_t>(end - prefix.data());
  const std::size_t prefix_room = std::max(prefix_slot, prefix_length);
  constexpr std::size_t month_length = MonthText::slot + 1;  // "2014,12," and has_data
  const std::size_t row_room = prefix_room + month_length + nv * (1 + most_real_characters) + 1;
  const std::array<MonthText, store::store_months>& month_texts = store_month_texts();
  const MonthText* month = &month_texts[static_cast<std::size_t>(
      values.window.first_month_index - exposure::first_store_month_index)];
  // Room for every row of the record at once, taken when they are all written.
  char* at = out.room(row_room * static_cast<std::size_t>(values.month_count));
  for (int32_t m = 0; m < values.month_count; ++m, ++month) {
    if (prefix_length <= prefix_slot) {
      __builtin_memcpy(at, prefix.data(), prefix_slot);
      at += prefix_length;
    } else {
      at = std::copy_n(prefix.data(), prefix_length, at);
    }
    __builtin_memcpy(at, month->text.data(), MonthText::slot);
    at += month->length;
    *at++ = values.has_data(m) ? '1' : '0';
    const float* month_values = values.first + static_cast<std::size_t>(m) * values.nv;
    for (std::size_t v = 0; v < nv; ++v) {
      *at++ = ',';
      if (texts == nullptr) {
        at = put_real_text(at, month_values[v]);
      } else {
        // A fixed-length copy of the whole slot, then the end moved back to the text's end.
        const std::string_view text = texts->text(month_values + v);
        constexpr std::size_t slot = ValueTexts::text_bytes - 1;
        __builtin_memcpy(at, text.data(), slot);
        at += text.size();
      }
    }
    *at++ = '\n';
  }
  out.commit(at);
}

}  // namespace

TidyTables::TidyTables(std::vector<std::string> value_names, const ValueTexts* texts)
    : value_names_(std::move(value_names)),
      texts_(texts != nullptr && texts->has_texts() ? texts : nullptr) {}

void TidyTables::write_headers(TableOutput* long_, TableOutput* averages_) const {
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

void TidyTables::write(const AuditRow& row, const store::ConcentrationStore& store,
                       TableOutput* long_, TableOutput* averages_) const {
  if (!row.is_placed() || (long_ == nullptr && averages_ == nullptr)) return;
  const exposure::WindowValues values = exposure::window_values(row.record, store);
  // A later monthly header may name more or fewer columns than the store holds: the run pairs
  // them by position, and so do these tables.
  const std::size_t nv = std::min(values.nv, value_names_.size());
  if (long_ != nullptr) write_long_rows(*long_, row, values, nv, texts_);
  if (averages_ != nullptr) {
    std::array<float, text::fields_per_line> averages;
    exposure::window_averages(values, {averages.data(), values.nv});
    write_prefix(*averages_, row);
    averages_->separator();
    averages_->integer(values.month_count);
    averages_->separator();
    averages_->integer(row.data_months.value_or(0));
    for (std::size_t v = 0; v < nv; ++v) {
      write_average_and_data_mean(*averages_, averages[v], mean_of_data_months(values, v));
    }
    averages_->end_row();
  }
}

}  // namespace gridexposure::check
