/*
 * Builds the list of monthly files, checks each header against the store's shape and moves data
 * rows into the store and the mask. Failures come back as endings for the caller to act on. A
 * header must be read before its rows, and the store created from the first one before any row is
 * loaded, because element offsets and the expected field count depend on both. Rows then pass
 * through load_rows, which loads runs of plain rows in bulk and hands the row that stops a run to
 * load_row; what the quick read declines there, load_split_row splits and reads field by field.
 */
#include "store/monthly_rules.h"

#include <string>

#include "grid/grid_model.h"
#include "runtime/field_reads.h"
#include "runtime/report_registry.h"
#include "runtime/text_builder.h"
#include "store/row_quick_read.h"

namespace gridexposure::store {
namespace {

namespace s = grid;

using namespace runtime::loading_statements;

// An error of the line just read from the file open in `reader`.
runtime::ErrorEnding error_in_file(const runtime::LineReader& reader, int32_t statement,
                                   std::string message) {
  runtime::ErrorEnding ending = runtime::error_at(
      runtime::Locus::on_stream(statement, reader.stream(), reader.name()), std::move(message));
  // Set here because load_split_row adds an activity only to an error that has none.
  ending.activity = reader.activity_of_line(reader.line_number());
  return ending;
}

runtime::StopEnding corrupt_row_stop(std::string_view line) {
  runtime::StopEnding stop{{}, runtime::stop_codes::monthly_row_field_count};
  runtime::add_line(stop, statement_corrupt_line, {"corrupt line in data file. # fields wrong"});
  std::string echo = "**" + std::string(text::without_trailing_blanks(line)) + "**";
  runtime::add_line(stop, statement_corrupt_echo, {std::string_view(echo)});
  return stop;
}

// Reads a cell number into `number`; false, with the ending in `outcome`, when it fails.
bool read_cell_number(int32_t statement, const runtime::LineFields& row, int32_t position,
                      std::string_view what, int32_t& number, RowOutcome& outcome) {
  // A blank cell number is an error, unlike a blank value, since without x and y the row has no
  // element to go to. The position kept in `failed_column` lets load_split_row name the column
  // from the header.
  const text::ReadOutcome read = text::read_integer(row.field(position), number);
  if (read == text::ReadOutcome::value) return true;
  outcome.ending = read == text::ReadOutcome::no_value ? runtime::missing_value(statement, what)
                                                       : runtime::read_failure(statement, read);
  outcome.failed_column = position;
  return false;
}

}  // namespace

// Pieces of the monthly file names: "PM_Zuvo_" + domain word + "CA4KM." + yyyy + mm + ".csv".
constexpr std::string_view file_name_prefix = "PM_Zuvo_";
constexpr std::string_view file_name_grid = "CA4KM.";
constexpr std::string_view file_name_suffix = ".csv";
// Ample room: the longest name, with "NORTH", takes 8 + 5 + 6 + 6 + 4 = 29 characters.
constexpr std::size_t file_name_length = 256;

std::string monthly_file_name(int32_t year, int32_t month, grid::Domain domain) {
  std::array<char, file_name_length> text;
  std::string_view name = runtime::TextBuilder(statement_build_name, text)
                              .text(file_name_prefix)
                              .text(s::file_word(domain))
                              .text(file_name_grid)
                              .integer(year, 4)
                              .zero_padded(month, 2, 2)
                              .text(file_name_suffix)
                              .finish();
  // `name` is only a view and `text` ends with this function, so the caller gets a string of its
  // own.
  return std::string(name);
}

std::vector<MonthlyFile> monthly_files_in_order() {
  std::vector<MonthlyFile> files;
  // The order matters beyond the listing: the first file that opens fixes the value columns, and a
  // later file overwrites nothing of another month or domain. 3 years x 12 months x 2 domains give
  // 72 entries.
  for (int32_t year = s::iyear_start; year <= s::iyear_end; ++year) {
    for (int32_t month = 1; month <= s::months_per_year; ++month) {
      for (const s::Domain domain : s::domains) {
        files.push_back({year, month, domain, monthly_file_name(year, month, domain)});
      }
    }
  }
  return files;
}

std::optional<runtime::Ending> read_monthly_header(runtime::LineReader& reader,
                                                   MonthlyHeader& header) {
  std::string_view line;
  // A first line that cannot be read is an error here, whereas in load_rows the same result is the
  // normal end of the file.
  if (!reader.read_line(statement_read_header, line)) {
    return reader.end_of_file(statement_read_header);
  }
  runtime::LineFields row;
  if (auto error = runtime::split_fields(reader, statement_read_header, line, row)) {
    error->activity = reader.activity_of_line(reader.line_number());
    return *error;
  }
  // Reached only after a successful split, so a failed one leaves the previous header whole. Names
  // past `nfield` may still be those of an earlier, wider header; only the first `nfield` belong
  // to this file.
  header.nfield = row.count;
  for (int32_t i = 0; i < row.count; ++i) header.names[i] = row.fields[i];
  return std::nullopt;
}

// Has to pass before create_store, which subtracts the two cell columns: a header of 2 fields
// would ask for a store of 0 value columns.
std::optional<runtime::Ending> check_first_header(const MonthlyHeader& header) {
  if (header.nfield >= s::fewest_header_fields) return std::nullopt;
  runtime::StopEnding stop{{}, runtime::stop_codes::too_few_header_fields};
  runtime::add_line(stop, statement_too_few_fields_line,
                    {"need more than two fields in data file"});
  return stop;
}

void create_store(ConcentrationStore& store, const MonthlyHeader& header, bool with_piece_codes) {
  store.create(header.nfield - 2, with_piece_codes);
}

std::optional<runtime::Ending> check_same_columns(const runtime::LineReader& reader,
                                                  const ConcentrationStore& store,
                                                  const MonthlyHeader& header) {
  // With a first header of 5 fields the store has 3 value columns; a later header of 6 gives 4,
  // and the message adds the 2 back to report 6 against 5.
  if (header.nfield - 2 == store.nv()) return std::nullopt;
  return error_in_file(reader, statement_read_header,
                       "Header has " + std::to_string(header.nfield) +
                           " fields, but the first monthly file opened has " +
                           std::to_string(store.nv() + 2) +
                           ": every monthly file must have the same value columns");
}

runtime::ErrorEnding no_monthly_file() {
  // The count and the first and last names are written out by hand, so a change to the years,
  // domains or name pieces must be carried over here.
  return runtime::error_at(runtime::Locus::none(),
                           "No monthly concentration file could be opened: none of the 72 files "
                           "PM_Zuvo_NORTHCA4KM.201401.csv to PM_Zuvo_SOUTHCA4KM.201612.csv is in "
                           "the working directory");
}

namespace {

RowOutcome load_row_fields(const runtime::LineReader& reader, std::string_view line,
                           const MonthlyHeader& header, int32_t year, int32_t month,
                           grid::Domain domain, ConcentrationStore& store, CoverageMask& mask,
                           runtime::LineFields& row) {
  RowOutcome outcome;
  if (auto error = runtime::split_fields(reader, statement_read_row, line, row)) {
    outcome.ending = std::move(*error);
    return outcome;
  }
  // Checked before any field is used: the reads below take fields up to index nv + 1, which exist
  // only when the row is as wide as its header.
  if (!has_header_field_count(row.count, header)) {
    outcome.ending = corrupt_row_stop(line);
    return outcome;
  }
  if (!read_cell_number(statement_read_x, row, 1, "the cell column x", outcome.x, outcome) ||
      !read_cell_number(statement_read_y, row, 2, "the cell row y", outcome.y, outcome)) {
    return outcome;
  }
  // Must come before the offset is worked out, since a cell outside the grid has no element of its
  // own.
  if (!is_store_cell(outcome.x, outcome.y)) {
    outcome.ending = error_in_file(reader, statement_read_row,
                                   "Data row names cell x = " + std::to_string(outcome.x) +
                                       ", y = " + std::to_string(outcome.y) +
                                       " outside the grid (x 1 to 102, y 1 to 108): " +
                                       std::string(text::without_trailing_blanks(line)));
    return outcome;
  }
  // The offset of the row's first value column; the others follow it in adjacent elements, so `v`
  // is simply added.
  std::size_t offset = store.offset(1, month, year, outcome.x, outcome.y, domain);
  for (int32_t v = 0; v < store.nv(); ++v) {
    float& element = store.element(offset + static_cast<std::size_t>(v));
    // A field that gives no value leaves the element as it was; the floor applies either way.
    const text::ReadOutcome read = text::read_real(row.fields[v + 2], element);
    // `fields` counts from 0 and `failed_column` from 1: for v = 0 the value is fields[2] and the
    // column 3. Values stored before the failing one stay in the store.
    if (read != text::ReadOutcome::value && read != text::ReadOutcome::no_value) {
      outcome.ending = runtime::read_failure(statement_read_value, read);
      outcome.failed_column = v + 3;
      return outcome;
    }
    if (finish_value(store, offset + static_cast<std::size_t>(v))) ++outcome.floored;
  }
  // Marked last, so that a row with a failed value never counts its cell as covered.
  mask.mark(outcome.x, outcome.y, domain);
  return outcome;
}

}  // namespace

RowOutcome load_split_row(const runtime::LineReader& reader, std::string_view line,
                          const MonthlyHeader& header, int32_t year, int32_t month,
                          grid::Domain domain, ConcentrationStore& store, CoverageMask& mask,
                          runtime::LineFields& row) {
  RowOutcome outcome = load_row_fields(reader, line, header, year, month, domain, store, mask, row);
  // A stop ending, such as that of a wrong field count, gives null here and passes through
  // unchanged.
  auto* error = outcome.ending ? std::get_if<runtime::ErrorEnding>(&*outcome.ending) : nullptr;
  if (error == nullptr || !error->activity.empty()) return outcome;
  error->activity = reader.activity_of_line(reader.line_number());
  // Column 0 means that no single field failed, as when the split itself did; the activity then
  // names the line alone.
  if (const int32_t column = outcome.failed_column; column != 0) {
    // The field whose read failed, by the name its column has in the file's header line.
    error->activity +=
        ": " + runtime::field_activity(header.name(column), column, row.field(column));
  }
  return outcome;
}

RowOutcome load_row(const runtime::LineReader& reader, std::string_view line,
                    const MonthlyHeader& header, int32_t year, int32_t month, grid::Domain domain,
                    ConcentrationStore& store, CoverageMask& mask, runtime::LineFields& row) {
  RowOutcome outcome;
  // The quick read checks the whole row before it stores anything, so when it declines, the store,
  // mask and outcome are untouched and the general read can start afresh on the same line.
  if (load_plain_row(line, header, year, month, domain, store, mask, outcome)) return outcome;
  return load_split_row(reader, line, header, year, month, domain, store, mask, row);
}

std::optional<runtime::Ending> load_rows(runtime::LineReader& reader, const MonthlyHeader& header,
                                         int32_t year, int32_t month, grid::Domain domain,
                                         ConcentrationStore& store, CoverageMask& mask) {
  std::string_view line;
  runtime::LineFields row;
  for (;;) {
    const PlainRows plain =
        load_plain_rows(reader.buffered_lines(), header, year, month, domain, store, mask);
    // Moves the reader past the rows just loaded before it reads on; otherwise read_line would
    // give them again and the line numbers in errors would lag.
    reader.take_buffered_lines(plain.bytes, plain.rows);
    // No further line is the normal end, so a file with only a header loads nothing and is no
    // error.
    if (!reader.read_line(statement_read_row, line)) {
      return std::nullopt;
    }
    RowOutcome outcome = load_row(reader, line, header, year, month, domain, store, mask, row);
    if (outcome.ending) return std::move(outcome.ending);
  }
}

}  // namespace gridexposure::store
