#include "exposure/output_tables.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "exposure/month_window.h"
#include "exposure/window_values.h"
#include "runtime/background_writer.h"
#include "runtime/ending.h"
#include "runtime/report_registry.h"
#include "runtime/row_group.h"
#include "runtime/termination.h"
#include "runtime/text_builder.h"
#include "runtime/thread_role.h"
#include "text/exponent_form.h"
#include "text/field_splitter.h"
#include "text/output_forms.h"

namespace gridexposure::exposure {
namespace {

namespace s = grid;

using namespace runtime::table_statements;

constexpr std::size_t row_prefix_length = 32;
constexpr std::size_t value_piece_length = text::ExponentForm::piece_length;
constexpr int32_t most_window_months = store::store_months;
constexpr std::size_t averages_prefix_length = 27;
constexpr std::size_t most_row_length =
    row_prefix_length + most_window_months * value_piece_length + 1;

std::string averages_header(const store::MonthlyHeader& header) {
  std::string line = "idnumber,";
  for (int32_t i = 1; i <= header.nfield; ++i) {
    if (i > 1) line += ',';
    line += header.name(i);
  }
  return line + " ";
}

std::string value_file_header() {
  std::string row = "id,YY_in,MM_in,YY_out,MM_out,";
  for (int32_t n = 1; n <= s::value_file_month_columns; ++n) {
    std::array<char, 8> label;
    int width = n < 10 ? 1 : n < 100 ? 2 : 3;
    if (n > 1) row += ',';
    row += runtime::TextBuilder(statement_month_label, label).text("t").integer(n, width).finish();
  }
  return row + " ";
}

char* put_separated_integer_4(char* out, int32_t value) {
  out = text::put_integer_4(out, value);
  *out = ',';
  return out + 1;
}

constexpr std::size_t id_field_length = 17;  // the id in 16 places and its ","

// id, year.in, month.in, year.out, month.out: the record's own dates, not its window's. The id
// and its "," are the first 17 bytes of the averages line, `id_field`.
char* put_row_prefix(char* out, const PlacedRecord& record, const char* id_field) {
  std::memcpy(out, id_field, id_field_length);
  out += id_field_length;
  out = put_separated_integer_4(out, record.iyear_in);
  out = text::put_integer_2(out, record.imonth_in);
  *out++ = ',';
  out = put_separated_integer_4(out, record.iyear_out);
  return text::put_integer_2(out, record.imonth_out);
}

static_assert(row_prefix_length == 4 * sizeof(uint64_t));

// The 32 bytes of a row's prefix as four words made in registers, for the common record: an id
// of 0 to 99,999,999, years of 0 to 9999 and months of 0 to 99. Each row gets them by plain
// stores. Copying a prefix back out of memory just after its bytes were stored one field at a
// time would wait for every store before it, the months of all rows included. A word holds its
// first byte lowest.
struct RowPrefixWords {
  std::array<uint64_t, 4> words;

  void put(char* out) const { put_words(out, words.size()); }
  // The id field's 16 bytes, without its ",".
  void put_id(char* out) const { put_words(out, 2); }

  void put_words(char* out, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
      uint64_t word = words[i];
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      __builtin_memcpy(out + i * sizeof(uint64_t), &word, sizeof word);
    }
  }
};

// The four or two bytes of a text, the first lowest.
uint64_t text_bits_4(int32_t value) {
  uint32_t bits;
  __builtin_memcpy(&bits, text::width_4_texts[static_cast<std::size_t>(value)].data(), 4);
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
  return bits;
}

uint64_t text_bits_2(const char* text) {
  uint16_t bits;
  __builtin_memcpy(&bits, text, 2);
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap16(bits);
  return bits;
}

// "," year "," month: 8 bytes.
uint64_t dates_word(int32_t year, int32_t month) {
  constexpr uint64_t comma = ',';
  return comma | text_bits_4(year) << 8 | comma << 40 |
         text_bits_2(text::width_2_texts[static_cast<std::size_t>(month)].data()) << 48;
}

// The 8 bytes after the id's 8 blanks, as put_integer_16 writes them.
uint64_t id_digits_word(uint32_t id) {
  constexpr uint64_t four_blanks = 0x20202020;
  if (id < 10000) return four_blanks | text_bits_4(static_cast<int32_t>(id)) << 32;
  const uint32_t lower_four = id % 10000;
  return text_bits_4(static_cast<int32_t>(id / 10000)) |
         text_bits_2(text::digit_pairs + 2 * (lower_four / 100)) << 32 |
         text_bits_2(text::digit_pairs + 2 * (lower_four % 100)) << 48;
}

bool is_in(int32_t value, int32_t last) {
  return static_cast<uint32_t>(value) <= static_cast<uint32_t>(last);
}

// The prefix words of `record`, or false when a field is outside the common ranges. Inline, so
// that the words stay in registers.
[[gnu::always_inline]] inline bool make_row_prefix_words(const PlacedRecord& record,
                                                         RowPrefixWords& prefix) {
  if (!is_in(record.id, 99999999) || !is_in(record.iyear_in, 9999) ||
      !is_in(record.iyear_out, 9999) || !is_in(record.imonth_in, 99) ||
      !is_in(record.imonth_out, 99)) {
    return false;
  }
  constexpr uint64_t eight_blanks = 0x2020202020202020ull;
  prefix.words = {eight_blanks, id_digits_word(static_cast<uint32_t>(record.id)),
                  dates_word(record.iyear_in, record.imonth_in),
                  dates_word(record.iyear_out, record.imonth_out)};
  return true;
}

// The id and cell fields of the averages line, 27 bytes at `line`; put_row_prefix copies the id.
char* put_averages_prefix(char* line, const PlacedRecord& record) {
  char* end = text::put_integer_16(line, record.id);
  *end++ = ',';
  end = put_separated_integer_4(end, record.x);
  return put_separated_integer_4(end, record.y);
}

// The same 27 bytes for the common record whose row prefix words are made, with cells of 0 to
// 9999: the id from the words, then "," x "," y "," from the ready texts.
[[gnu::always_inline]] inline bool put_common_averages_prefix(char* line,
                                                              const PlacedRecord& record,
                                                              const RowPrefixWords& prefix) {
  if (!is_in(record.x, 9999) || !is_in(record.y, 9999)) return false;
  prefix.put_id(line);
  line[16] = ',';
  __builtin_memcpy(line + 17, text::width_4_texts[static_cast<std::size_t>(record.x)].data(), 4);
  line[21] = ',';
  __builtin_memcpy(line + 22, text::width_4_texts[static_cast<std::size_t>(record.y)].data(), 4);
  line[26] = ',';
  return true;
}

// The months of every column and the blank that ends each row: column v's months from
// rows[v] + `offset` on, each column's sum, month by month, making its average in `cavg`. Two
// shapes: with every month's code at hand each month is one copy of its piece
// (put_coded_months); otherwise each month is its piece where its value has a code and its
// value's own form where it has none (put_months_from_values). A column's months lie nv values
// apart, in the values and in the codes alike.
void put_coded_months(const WindowValues& values, const uint16_t* codes,
                      const text::ExponentForm::Slot* slots, std::span<char* const> rows,
                      std::size_t offset, std::span<float> cavg) {
  constexpr std::size_t piece_length = text::ExponentForm::piece_length;
  // In registers: the stores of the pieces, bytes, could otherwise change `values`.
  const auto nv = static_cast<std::ptrdiff_t>(values.nv);
  const int32_t month_count = values.month_count;
  const std::ptrdiff_t end = month_count * nv;
  const bool is_odd = (month_count & 1) != 0;
  // A month's place counts up from -end to 0 from these ends, so that the step that moves it
  // also tells when the column is done.
  const float* const value_end = values.first + end;
  const uint16_t* const code_end = codes + end;
  const auto put_piece = [slots, code_end](char* out, std::ptrdiff_t at) {
    __builtin_memcpy(out, slots[code_end[at]].data(), text::ExponentForm::slot_length);
  };
  for (std::ptrdiff_t v = 0; v < nv; ++v) {
    char* out = rows[static_cast<std::size_t>(v)] + offset;
    float sum = 0.0f;
    std::ptrdiff_t at = v - end;
    // Two months a turn, the first alone when their count is odd: the loop's own steps then
    // cost less than its copies.
    if (is_odd) {
      sum += value_end[at];
      put_piece(out, at);
      out += piece_length;
      at += nv;
    }
    for (; at < 0; at += 2 * nv) {
      sum += value_end[at];
      put_piece(out, at);
      sum += value_end[at + nv];
      put_piece(out + piece_length, at + nv);
      out += 2 * piece_length;
    }
    *out = ' ';
    cavg[static_cast<std::size_t>(v)] = window_average(sum, month_count);
  }
}

// `codes` and `slots` are nullptr when the store keeps no codes.
void put_months_from_values(const WindowValues& values, const uint16_t* codes,
                            const text::ExponentForm::Slot* slots, std::span<char* const> rows,
                            std::size_t offset, std::span<float> cavg) {
  const std::size_t nv = values.nv;
  const std::size_t end = static_cast<std::size_t>(values.month_count) * nv;
  for (std::size_t v = 0; v < nv; ++v) {
    char* out = rows[v] + offset;
    float sum = 0.0f;
    for (std::size_t at = v; at < end; at += nv) {
      sum += values.first[at];
      const uint16_t code = codes != nullptr ? codes[at] : text::ExponentForm::no_code;
      out = text::ExponentForm::put_piece(slots, out, code, values.first[at]);
    }
    *out = ' ';
    cavg[v] = window_average(sum, values.month_count);
  }
}

void put_months(const WindowValues& values, const store::ConcentrationStore& store,
                std::span<char* const> rows, std::size_t offset, std::span<float> cavg) {
  if (!store.has_piece_codes()) {
    return put_months_from_values(values, nullptr, nullptr, rows, offset, cavg);
  }
  const uint16_t* codes = store.codes_at(values.first);
  const text::ExponentForm::Slot* slots = store.pieces().slots();
  if (store.has_every_piece_code()) {
    return put_coded_months(values, codes, slots, rows, offset, cavg);
  }
  put_months_from_values(values, codes, slots, rows, offset, cavg);
}

// The prefix of every row at `rows`, from the words of the common record, `prefix`; any other
// (no words) takes its fields one by one into the first row and copies them to the others.
[[gnu::always_inline]] inline void put_row_prefixes(const RowPrefixWords* prefix,
                                                    const PlacedRecord& record,
                                                    std::span<char* const> rows, const char* line) {
  if (prefix != nullptr) {
    for (char* row : rows) prefix->put(row);
    return;
  }
  put_row_prefix(rows[0], record, line);
  for (std::size_t v = 1; v < rows.size(); ++v) std::memcpy(rows[v], rows[0], row_prefix_length);
}

// The row of every value file at its place, each ending in its blank. Each column's months are
// summed as they are written, in the order and precision of window_averages, and its average
// goes into `cavg`. The averages line's prefix is put at `line` first, as a row of an uncommon
// record takes its id from there.
void put_rows(const PlacedRecord& record, const WindowValues& values,
              const store::ConcentrationStore& store, std::span<char*> rows, char* line,
              std::span<float> cavg) {
  const std::size_t nv = values.nv;
  const int32_t month_count = values.month_count;
  RowPrefixWords prefix;
  const bool is_common = make_row_prefix_words(record, prefix);
  if (!is_common || !put_common_averages_prefix(line, record, prefix)) {
    put_averages_prefix(line, record);
  }
  // The months first: the last piece of a row may overwrite the first bytes after it, where the
  // next row's prefix goes when the rows lie back to back.
  const std::size_t prefix_length = month_count > 0 ? row_prefix_length : 0;
  put_months(values, store, rows.first(nv), prefix_length, cavg);
  if (month_count > 0 && nv > 0) {
    put_row_prefixes(is_common ? &prefix : nullptr, record, rows.first(nv), line);
  }
}

// The averages line after its prefix: the average of every value column and the closing blank.
// Returns the line's end.
char* put_averages_line(std::size_t nv, std::span<const float> cavg, char* line) {
  char* end = line + averages_prefix_length;
  for (std::size_t v = 0; v < nv; ++v) {
    if (v > 0) *end++ = ',';
    end = text::ExponentForm::put(end, cavg[v]);
  }
  *end++ = ' ';
  return end;
}

// The record's rows at `rows` and its averages line at `line` (see put_rows); returns the line's
// end.
char* put_record_text(const PlacedRecord& record, const WindowValues& values,
                      const store::ConcentrationStore& store, std::span<char*> rows, char* line,
                      std::span<float> cavg) {
  put_rows(record, values, store, rows, line, cavg);
  return put_averages_line(values.nv, cavg, line);
}

// The record's rows and line made in buffers here and written as any group: on the run's own
// thread, or when a worker's runs hold the groups of other streams. Kept apart from the common
// case, whose frame stays small without these buffers.
[[gnu::noinline]] void write_record_here(const PlacedRecord& record, const WindowValues& values,
                                         const store::ConcentrationStore& store,
                                         const runtime::RowGroupShape& shape,
                                         std::span<char*> rows_at, std::span<float> cavg) {
  const std::size_t row_length = shape.row_length();
  std::array<char, most_row_length * text::fields_per_line + text::ExponentForm::piece_slack> rows;
  std::array<char, averages_prefix_length + text::fields_per_line * value_piece_length + 1> line;
  for (std::size_t v = 0; v < values.nv; ++v) rows_at[v] = rows.data() + v * row_length;
  const char* line_end = put_record_text(record, values, store, rows_at, line.data(), cavg);
  runtime::write_row_group(shape, {rows.data(), row_length * values.nv},
                           {line.data(), static_cast<std::size_t>(line_end - line.data())});
}

}  // namespace

std::optional<runtime::ErrorEnding> value_file_name_fault(std::string_view column_name) {
  if (column_name.find('/') == std::string_view::npos &&
      column_name.find('\0') == std::string_view::npos) {
    return std::nullopt;
  }
  return runtime::error_at(runtime::Locus::none(),
                           "Value column name '" + std::string(column_name) +
                               "' cannot name a value file in the working directory: a name must "
                               "not hold '/' or a NUL byte");
}

void OutputTables::set_up(const store::MonthlyHeader& header) {
  for (int32_t i = 3; i <= header.nfield; ++i) {
    if (auto fault = value_file_name_fault(header.name(i))) runtime::end_run(*fault);
  }
  runtime::standard_output().write(statement_averages_header, averages_header(header));
  // The same row in every run of the process, made once.
  static const std::string header_row = value_file_header();
  for (int32_t i = 3; i <= header.nfield; ++i) {
    std::string name = std::string(header.name(i)) + ".csv";
    runtime::OutputStream& file =
        runtime::open_for_writing(statement_open_value_file, runtime::value_file_stream(i), name);
    file.write(statement_value_file_header, header_row);
    value_files_.push_back(&file);
  }
  // What every record's rows share: their files, pieces, line stream and statements.
  row_shape_.first_file = value_files_.empty() ? 0 : value_files_[0]->number();
  row_shape_.file_count = static_cast<uint32_t>(value_files_.size());
  row_shape_.piece_length = value_piece_length;
  row_shape_.end_length = 1;
  row_shape_.line_stream = &runtime::standard_output();
  row_shape_.head_statement = statement_row_prefix;
  row_shape_.piece_statement = statement_month_value;
  row_shape_.line_statement = statement_averages_line;
  row_shape_.end_statement = statement_row_end;
}

void OutputTables::write_record(const PlacedRecord& record, const store::ConcentrationStore& store,
                                std::span<float> cavg) const {
  const WindowValues values = window_values(record, store);
  const std::size_t nv = values.nv;
  const int32_t month_count = values.month_count;

  // The files are the run's value files, whose count is the store's; the shape's fields are set
  // only where they differ, as the comparison of the shape's files with the runs' reads both
  // fields at once, and that waits on two separate stores.
  runtime::RowGroupShape shape = row_shape_;
  if (nv != shape.file_count) [[unlikely]] {
    shape.first_file = nv > 0 ? row_shape_.first_file : 0;
    shape.file_count = static_cast<uint32_t>(nv);
  }
  shape.head_length = month_count > 0 ? row_prefix_length : 0;
  shape.piece_count = static_cast<uint32_t>(month_count);
  const std::size_t most_line_length = averages_prefix_length + nv * value_piece_length + 1;

  // Straight into the runs of a worker's capture when they may take the group; else through
  // buffers of its own.
  std::array<char*, text::fields_per_line> row_places;
  const std::span<char*> rows_at(row_places.data(), nv);
  char* line_at = nullptr;
  runtime::StatementCapture* capture = runtime::writes_capture_of_this_thread();
  if (capture != nullptr && capture->place_row_group(shape, most_line_length, rows_at, line_at)) {
    const char* line_end = put_record_text(record, values, store, rows_at, line_at, cavg);
    capture->add_placed_row_group(shape, static_cast<std::size_t>(line_end - line_at));
    return;
  }
  write_record_here(record, values, store, shape, rows_at, cavg);
}

void OutputTables::close() {
  for (runtime::OutputStream* file : value_files_) {
    runtime::close_stream(statement_close_value_file, file->number());
  }
  value_files_.clear();
}

}  // namespace gridexposure::exposure
