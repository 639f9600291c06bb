#include "check/tidy_tables.h"

#include <algorithm>
#include <array>
#include <bit>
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

// "line,id,<kept columns>,domain,x,y," of a record's rows, the same in both tables: made once,
// and copied into each row a fixed number of bytes at a time (a copy of a length known only at
// run time would be a call). The id is the id field's text as it stands, as in the audit.
class RowPrefix {
 public:
  explicit RowPrefix(const AuditRow& row) {
    const bool is_plain_id = row.id.size() <= most_integer_characters && !needs_csv_quotes(row.id);
    if (!is_plain_id || !row.kept.empty()) {
      make_long(row);
      return;
    }
    char* end = put_integer_text(text_.data(), row.line);
    *end++ = ',';
    end = put_bytes(end, row.id);
    *end++ = ',';
    end = put_place(end, row);
    length_ = static_cast<std::size_t>(end - text_.data());
  }

  // The room a copy takes.
  std::size_t room() const { return std::max(slot, length_); }
  // Whether the prefix is copied a slot at a time, by `put_short`.
  bool is_short() const { return length_ <= slot; }
  char* put_short(char* out) const {
    __builtin_memcpy(out, text_.data(), slot);
    return out + length_;
  }
  char* put(char* out) const {
    if (!is_short())
      return std::copy_n(long_text_.empty() ? text_.data() : long_text_.data(), length_, out);
    return put_short(out);
  }

 private:
  // "domain,x,y,"
  static char* put_place(char* end, const AuditRow& row) {
    const std::string_view domain = grid::record_word(row.record.domain);
    end = put_bytes(end, domain);
    *end++ = ',';
    end = put_integer_text(end, row.record.x);
    *end++ = ',';
    end = put_integer_text(end, row.record.y);
    *end++ = ',';
    return end;
  }

  // A prefix with the --keep columns, or an id that is no plain number: made as a string.
  void make_long(const AuditRow& row) {
    std::array<char, 4 * most_integer_characters + 16> place;
    long_text_ = std::to_string(row.line) + "," + csv_field(row.id) + row.kept + ",";
    long_text_.append(place.data(), put_place(place.data(), row));
    length_ = long_text_.size();
    // A short prefix is copied a slot at a time from `text_` like any other.
    if (length_ <= slot) {
      std::copy(long_text_.begin(), long_text_.end(), text_.begin());
      long_text_.clear();
    }
  }

  static constexpr std::size_t slot = 48;  // any prefix of the usual line and id numbers
  // Only the first `length_` bytes are made: the rest of a slot's copy is written over.
  std::array<char, 4 * most_integer_characters + 16> text_;
  std::string long_text_;
  std::size_t length_ = 0;
};

// ",average,data_mean". When every month of the window has data the two are the same float, and
// the text made for the first is copied for the second.
char* put_average_and_data_mean(char* at, float average, float data_mean) {
  *at++ = ',';
  char* const average_text = at;
  at = put_real_text(at, average);
  *at++ = ',';
  if (std::bit_cast<uint32_t>(data_mean) == std::bit_cast<uint32_t>(average)) {
    const std::size_t length = static_cast<std::size_t>(at - 1 - average_text);
    return put_bytes(at, {average_text, length});
  }
  return put_real_text(at, data_mean);
}

// prefix, window_months, data_months, then each value column's average and data mean.
void write_averages_row(TableOutput& out, const AuditRow& row, const RowPrefix& prefix,
                        const exposure::WindowValues& values, std::size_t nv,
                        std::span<const float> made_averages) {
  std::array<float, text::fields_per_line> own_averages;
  if (made_averages.empty()) exposure::window_averages(values, {own_averages.data(), values.nv});
  const float* averages = made_averages.empty() ? own_averages.data() : made_averages.data();
  const std::size_t room =
      prefix.room() + 2 * (most_integer_characters + 1) + nv * 2 * (1 + most_real_characters) + 1;
  char* at = prefix.put(out.room(room));
  at = put_integer_text(at, values.month_count);
  *at++ = ',';
  at = put_integer_text(at, row.data_months.value_or(0));
  // With data in every month the mean over them is the average, summed the same way.
  const bool has_data_every_month = row.data_months == values.month_count;
  for (std::size_t v = 0; v < nv; ++v) {
    const float data_mean = has_data_every_month ? averages[v] : mean_of_data_months(values, v);
    at = put_average_and_data_mean(at, averages[v], data_mean);
  }
  *at++ = '\n';
  out.commit(at);
}

// One row per month of the window, each formatted: the part before the month is the same for
// all of them. The month is copied a fixed number of bytes at a time, the end then moved to
// where it ends.
void format_long_rows(TableOutput& out, const RowPrefix& prefix,
                      const exposure::WindowValues& values, std::size_t nv) {
  constexpr std::size_t month_length = MonthText::slot + 1;  // "2014,12," and has_data
  const std::size_t row_room = prefix.room() + month_length + nv * (1 + most_real_characters) + 1;
  const std::array<MonthText, store::store_months>& month_texts = store_month_texts();
  const MonthText* month = &month_texts[static_cast<std::size_t>(
      values.window.first_month_index - exposure::first_store_month_index)];
  // Room for every row of the record at once, taken when they are all written.
  char* at = out.room(row_room * static_cast<std::size_t>(values.month_count));
  for (int32_t m = 0; m < values.month_count; ++m, ++month) {
    at = prefix.put(at);
    __builtin_memcpy(at, month->text.data(), MonthText::slot);
    at += month->length;
    *at++ = values.has_data(m) ? '1' : '0';
    const float* month_values = values.first + static_cast<std::size_t>(m) * values.nv;
    for (std::size_t v = 0; v < nv; ++v) {
      *at++ = ',';
      at = put_real_text(at, month_values[v]);
    }
    *at++ = '\n';
  }
  out.commit(at);
}

// One row per month of the window, the prefix and then the cell month's ready row, copied
// `ValueTexts::least_copy_bytes` at once (a slot of up to three value columns) and any further
// pieces after them, the end then moved back to where the row ends. `IsUsualShape`: a prefix
// copied a slot at a time and rows of one piece, decided once for all the record's rows.
template <bool IsUsualShape>
char* copy_rows(char* at, const RowPrefix& prefix, const char* slot, int32_t month_count,
                std::size_t slot_bytes) {
  for (int32_t m = 0; m < month_count; ++m, slot += slot_bytes) {
    at = IsUsualShape ? prefix.put_short(at) : prefix.put(at);
    __builtin_memcpy(at, slot, ValueTexts::least_copy_bytes);
    if (!IsUsualShape) {
      for (std::size_t piece = ValueTexts::least_copy_bytes; piece < slot_bytes;
           piece += ValueTexts::piece_bytes) {
        __builtin_memcpy(at + piece, slot + piece, ValueTexts::piece_bytes);
      }
    }
    at += static_cast<unsigned char>(slot[slot_bytes - 1]);
  }
  return at;
}

void copy_long_rows(TableOutput& out, const RowPrefix& prefix, const exposure::WindowValues& values,
                    const ValueTexts& texts) {
  const std::size_t slot_bytes = texts.slot_bytes();
  const std::size_t copy_bytes = std::max(slot_bytes, ValueTexts::least_copy_bytes);
  char* at = out.room((prefix.room() + copy_bytes) * static_cast<std::size_t>(values.month_count));
  const char* slot = texts.slot(values.first);
  const bool is_usual_shape = prefix.is_short() && slot_bytes == ValueTexts::least_copy_bytes;
  out.commit(is_usual_shape ? copy_rows<true>(at, prefix, slot, values.month_count, slot_bytes)
                            : copy_rows<false>(at, prefix, slot, values.month_count, slot_bytes));
}

void write_long_rows(TableOutput& out, const RowPrefix& prefix,
                     const exposure::PlacedRecord& record, const exposure::WindowValues& values,
                     std::size_t nv, const ValueTexts* texts) {
  if (values.month_count <= 0) return;
  // A placed record lies on an accepted cell, whose rows are made; any other is formatted.
  if (texts != nullptr && texts->columns() == nv &&
      ValueTexts::has_rows_of(record.x, record.y, record.domain)) {
    copy_long_rows(out, prefix, values, *texts);
  } else {
    format_long_rows(out, prefix, values, nv);
  }
}

}  // namespace

TidyTables::TidyTables(std::vector<std::string> value_names, const ValueTexts* texts)
    : value_names_(std::move(value_names)),
      texts_(texts != nullptr && texts->has_texts() ? texts : nullptr) {}

void TidyTables::write_headers(TableOutput* long_, TableOutput* averages_,
                               std::string_view kept_names) const {
  if (long_ != nullptr) {
    long_->text("line,id");
    long_->text(kept_names);
    long_->text(",domain,x,y,year,month,has_data");
    for (const std::string& name : value_names_) {
      long_->separator();
      long_->field(name);
    }
    long_->end_row();
  }
  if (averages_ != nullptr) {
    averages_->text("line,id");
    averages_->text(kept_names);
    averages_->text(",domain,x,y,window_months,data_months");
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
  write(row, exposure::window_values(row.record, store), long_, averages_, {});
}

void TidyTables::write(const AuditRow& row, const exposure::WindowValues& values,
                       TableOutput* long_, TableOutput* averages_,
                       std::span<const float> averages) const {
  // A later monthly header may name more or fewer columns than the store holds: the run pairs
  // them by position, and so do these tables.
  const std::size_t nv = std::min(values.nv, value_names_.size());
  const RowPrefix prefix(row);
  if (long_ != nullptr) write_long_rows(*long_, prefix, row.record, values, nv, texts_);
  if (averages_ != nullptr) write_averages_row(*averages_, row, prefix, values, nv, averages);
}

}  // namespace gridexposure::check
