/*
 * Turns the header line of the period table into column positions, or into the ending that stops
 * the run there. judge_period_header reads and splits the line, stores each tagged field's
 * position, then runs the location, period and id checks, and hands an ending back without acting
 * on it; read_period_header acts on it. The tag array and the member-pointer array are paired by
 * index, so a tag added or moved in one needs the same change in the other.
 */
#include "exposure/period_header.h"

#include <array>
#include <string_view>
#include <utility>

#include "runtime/ending.h"
#include "runtime/line_fields.h"
#include "runtime/output_stream.h"
#include "runtime/report_registry.h"
#include "runtime/termination.h"
#include "text/field_splitter.h"

namespace gridexposure::exposure {
namespace {

using namespace runtime::header_statements;

using ColumnIndex = int32_t PeriodColumns::*;

// The column index of each tag of `column_tags`, in the same order.
constexpr std::array<ColumnIndex, column_tags.size()> tag_indices = {
    &PeriodColumns::icol_x,        &PeriodColumns::icol_y,        &PeriodColumns::icol_year_in,
    &PeriodColumns::icol_year_out, &PeriodColumns::icol_month_in, &PeriodColumns::icol_month_out,
    &PeriodColumns::icol_id,       &PeriodColumns::icol_bb,       &PeriodColumns::icol_lat,
    &PeriodColumns::icol_lon,
};

// Latitude or longitude alone does not count: with icol_lat 3 and icol_lon 0 the check falls
// through to icol_x, icol_y and icol_bb, and all three must then be nonzero.
std::optional<runtime::StopEnding> check_location(const PeriodColumns& c) {
  if (c.is_by_location() || (c.icol_x != 0 && c.icol_y != 0 && c.icol_bb != 0)) {
    return std::nullopt;
  }
  runtime::StopEnding stop{{}, runtime::stop_codes::no_location_columns};
  const int32_t st = statement_location_lines;
  runtime::add_line(stop, st, {"could not find latitude or longitude column"});
  runtime::add_line(stop, st, {"checked for GridX and GridY instead"});
  runtime::add_line(stop, st, {"could not identify GridX or GridY or bb header"});
  runtime::add_line(stop, st, {"icol_x:", c.icol_x});
  runtime::add_line(stop, st, {"icol_y:", c.icol_y});
  runtime::add_line(stop, st, {"icol_bb:", c.icol_bb});
  return stop;
}

std::optional<runtime::StopEnding> check_period(const PeriodColumns& c) {
  if (c.icol_year_in != 0 && c.icol_year_out != 0 && c.icol_month_in != 0 &&
      c.icol_month_out != 0) {
    return std::nullopt;
  }
  runtime::StopEnding stop{{}, runtime::stop_codes::no_date_columns};
  const int32_t st = statement_period_lines;
  runtime::add_line(stop, st, {"could not identify start or stop time"});
  runtime::add_line(stop, st, {"icol_year_in:", c.icol_year_in});
  runtime::add_line(stop, st, {"icol_year_out:", c.icol_year_out});
  runtime::add_line(stop, st, {"icol_month_in:", c.icol_month_in});
  runtime::add_line(stop, st, {"icol_month_out:", c.icol_month_out});
  return stop;
}

std::optional<runtime::StopEnding> check_id(const PeriodColumns& c) {
  if (c.icol_id != 0) return std::nullopt;
  runtime::StopEnding stop{{}, runtime::stop_codes::no_id_column};
  runtime::add_line(stop, statement_id_lines, {"could not identify idnumber"});
  runtime::add_line(stop, statement_id_lines, {"icol_id:", c.icol_id});
  return stop;
}

}  // namespace

// The search is by substring and stops at the first tag that matches, so a field named
// "latitude_GridX" gives 0, for GridX, although latitude comes earlier in its text.
std::optional<std::size_t> column_role(std::string_view name) {
  for (std::size_t tag = 0; tag < column_tags.size(); ++tag) {
    if (name.find(column_tags[tag]) != std::string_view::npos) return tag;
  }
  return std::nullopt;
}

// `tag` must be below column_tags.size(), as the array lookup does not check it.
int32_t column_of_tag(const PeriodColumns& columns, std::size_t tag) {
  return columns.*tag_indices[tag];
}

HeaderOutcome judge_period_header(runtime::LineReader& input, runtime::LineFields& header) {
  HeaderOutcome outcome;
  std::string_view line;
  if (!input.read_line(statement_read_header, line)) {
    outcome.ending = input.end_of_file(statement_read_header);
    return outcome;
  }
  // Copied before the split, so the outcome has the header text even when splitting fails.
  outcome.line = line;
  if (auto error = runtime::split_fields(input, statement_read_header, line, header)) {
    error->activity = input.activity_of_line(input.line_number());
    outcome.ending = std::move(*error);
    return outcome;
  }
  PeriodColumns& columns = outcome.columns;
  columns.field_count = header.count;
  for (int32_t i = 1; i <= header.count; ++i) {
    columns.names.emplace_back(text::without_trailing_blanks(header.field(i)));
  }
  // Of several fields with one tag the last wins.
  for (int32_t i = 1; i <= header.count; ++i) {
    if (std::optional<std::size_t> tag = column_role(header.field(i))) {
      // The position counts from 1, which leaves 0 free to mean that no field took the tag. With
      // GridX as field 1 and GridX_old as field 2, icol_x is set to 1 and then to 2.
      columns.*tag_indices[*tag] = i;
    }
  }
  // The order decides which stop is reported when several columns are missing: a header without
  // year.in and idnumber ends with the date stop.
  for (auto check : {check_location, check_period, check_id}) {
    if (std::optional<runtime::StopEnding> stop = check(columns)) {
      outcome.ending = std::move(*stop);
      return outcome;
    }
  }
  return outcome;
}

PeriodColumns read_period_header(runtime::LineReader& input) {
  runtime::LineFields header;
  HeaderOutcome outcome = judge_period_header(input, header);
  if (outcome.ending) runtime::end_run(*outcome.ending);
  return outcome.columns;
}

}  // namespace gridexposure::exposure
