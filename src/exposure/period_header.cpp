#include "exposure/period_header.h"

#include <array>
#include <string_view>
#include <utility>

#include "runtime/line_fields.h"
#include "runtime/output_stream.h"
#include "runtime/termination.h"

namespace gridexposure::exposure {
namespace {

// Statements of the period table header (numbers 200 to 219 belong to it).
constexpr int32_t statement_read_header = 201;
constexpr int32_t statement_location_lines = 202;
constexpr int32_t statement_period_lines = 203;
constexpr int32_t statement_id_lines = 204;

using ColumnIndex = int32_t PeriodColumns::*;

// The column tags in the order they are tried against one header field.
constexpr std::array<std::pair<std::string_view, ColumnIndex>, 10> column_tags = {{
    {"GridX", &PeriodColumns::icol_x},
    {"GridY", &PeriodColumns::icol_y},
    {"year.in", &PeriodColumns::icol_year_in},
    {"year.out", &PeriodColumns::icol_year_out},
    {"month.in", &PeriodColumns::icol_month_in},
    {"month.out", &PeriodColumns::icol_month_out},
    {"idnumber", &PeriodColumns::icol_id},
    {"which.bb", &PeriodColumns::icol_bb},
    {"latitude", &PeriodColumns::icol_lat},
    {"longitude", &PeriodColumns::icol_lon},
}};

void take_role(PeriodColumns& columns, std::string_view name, int32_t position) {
  for (const auto& [tag, index] : column_tags) {
    if (name.find(tag) != std::string_view::npos) {
      columns.*index = position;
      return;
    }
  }
}

void write_lines(int32_t statement, std::initializer_list<runtime::ListItem> items) {
  runtime::write_list_directed(runtime::standard_output(), statement, items);
}

void check_location(const PeriodColumns& c) {
  if (c.is_by_location() || (c.icol_x != 0 && c.icol_y != 0 && c.icol_bb != 0)) return;
  write_lines(statement_location_lines, {"could not find latitude or longitude column"});
  write_lines(statement_location_lines, {"checked for GridX and GridY instead"});
  write_lines(statement_location_lines, {"could not identify GridX or GridY or bb header"});
  write_lines(statement_location_lines, {"icol_x:", c.icol_x});
  write_lines(statement_location_lines, {"icol_y:", c.icol_y});
  write_lines(statement_location_lines, {"icol_bb:", c.icol_bb});
  runtime::stop("log_average marker1");
}

void check_period(const PeriodColumns& c) {
  if (c.icol_year_in != 0 && c.icol_year_out != 0 && c.icol_month_in != 0 &&
      c.icol_month_out != 0) {
    return;
  }
  write_lines(statement_period_lines, {"could not identify start or stop time"});
  write_lines(statement_period_lines, {"icol_year_in:", c.icol_year_in});
  write_lines(statement_period_lines, {"icol_year_out:", c.icol_year_out});
  write_lines(statement_period_lines, {"icol_month_in:", c.icol_month_in});
  write_lines(statement_period_lines, {"icol_month_out:", c.icol_month_out});
  runtime::stop("log_average_marker2");
}

void check_id(const PeriodColumns& c) {
  if (c.icol_id != 0) return;
  write_lines(statement_id_lines, {"could not identify idnumber"});
  write_lines(statement_id_lines, {"icol_id:", c.icol_id});
  runtime::stop("log_average_marker3");
}

}  // namespace

PeriodColumns read_period_header(runtime::LineReader& input) {
  std::string_view line = input.read_line_or_end_of_file(statement_read_header);
  runtime::LineFields header;
  runtime::split_or_fail(input, statement_read_header, line, header);
  PeriodColumns columns;
  columns.field_count = header.count;
  for (int32_t i = 1; i <= header.count; ++i) take_role(columns, header.field(i), i);
  check_location(columns);
  check_period(columns);
  check_id(columns);
  return columns;
}

}  // namespace gridexposure::exposure
