#include "exposure/period_records.h"

#include <array>
#include <optional>
#include <string>

#include "driver/settings.h"
#include "exposure/placement.h"
#include "text/field_reads.h"
#include "text/line_fields.h"
#include "text/output_stream.h"
#include "text/termination.h"

namespace gridexposure::exposure {
namespace {

namespace s = settings;

// Statements of the record stage (numbers 240 to 259 belong to it).
constexpr int32_t statement_read_record = 241;
constexpr int32_t statement_corrupt_lines = 242;
constexpr int32_t statement_read_lat = 243;
constexpr int32_t statement_read_lon = 244;
constexpr int32_t statement_read_x = 245;
constexpr int32_t statement_read_y = 246;
constexpr int32_t statement_read_bb = 247;
constexpr int32_t statement_read_year_in = 248;
constexpr int32_t statement_read_year_out = 249;
constexpr int32_t statement_read_month_in = 250;
constexpr int32_t statement_read_month_out = 251;
constexpr int32_t statement_read_id = 252;
constexpr int32_t statement_dates_lines = 253;
constexpr int32_t statement_domain_lines = 254;

constexpr std::size_t bounding_box_length = 8;
using BoundingBox = std::array<char, bounding_box_length>;

std::string_view without_trailing_blanks(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

int32_t read_integer_field(int32_t statement, std::string_view field, std::string_view what) {
  int32_t value = 0;
  if (!text::read_integer_or_fail(statement, field, value))
    text::fail_for_missing_value(statement, what);
  return value;
}

float read_real_field(int32_t statement, std::string_view field, std::string_view what) {
  float value = 0;
  if (!text::read_real_or_fail(statement, field, value))
    text::fail_for_missing_value(statement, what);
  return value;
}

[[noreturn]] void stop_for_field_count(std::string_view line) {
  text::OutputStream& out = text::standard_output();
  text::write_list_directed(out, statement_corrupt_lines,
                            {"corrupt line in data file. # fields wrong"});
  std::string echo = "**" + std::string(without_trailing_blanks(line)) + "**";
  text::write_list_directed(out, statement_corrupt_lines, {std::string_view(echo)});
  text::stop("log_average_marker3");
}

[[noreturn]] void stop_for_dates(const PlacedRecord& r) {
  text::OutputStream& out = text::standard_output();
  text::write_list_directed(out, statement_dates_lines, {"bad dates in record."});
  text::write_list_directed(out, statement_dates_lines,
                            {"iyear_in,imonth_in:", r.iyear_in, r.imonth_in});
  text::write_list_directed(out, statement_dates_lines,
                            {"iyear_out,imonth_out:", r.iyear_out, r.imonth_out});
  text::stop("log_average_marker4");
}

[[noreturn]] void stop_for_domain(const BoundingBox& bounding_box) {
  text::OutputStream& out = text::standard_output();
  text::write_list_directed(out, statement_domain_lines, {"bad domain in record."});
  text::write_list_directed(
      out, statement_domain_lines,
      {"bounding_box:", std::string_view(bounding_box.data(), bounding_box.size())});
  text::stop("log_average_marker5");
}

bool is_valid_date(int32_t year, int32_t month) {
  return year >= s::earliest_record_year && year <= s::latest_record_year && month >= 1 &&
         month <= s::months_per_year;
}

class RecordReader {
 public:
  RecordReader(const PeriodColumns& columns, const store::CoverageMask& mask)
      : columns_(columns), mask_(mask) {}

  // The record of `row` when it is placed on a covered cell; nothing when it is passed over.
  std::optional<PlacedRecord> place(std::string_view line, const text::LineFields& row) {
    if (row.count != columns_.field_count) stop_for_field_count(line);
    PlacedRecord record{};
    if (columns_.is_by_location()) {
      if (!locate_by_coordinates(row, record)) return std::nullopt;
    } else {
      locate_by_grid_cell(row, record);
    }
    read_dates_and_id(row, record);
    if (!is_valid_date(record.iyear_in, record.imonth_in) ||
        !is_valid_date(record.iyear_out, record.imonth_out)) {
      stop_for_dates(record);
    }
    if (!columns_.is_by_location() && !is_named_domain_cell(record)) return std::nullopt;
    if (!mask_.is_covered(record.x, record.y, record.domain)) return std::nullopt;
    return record;
  }

 private:
  bool locate_by_coordinates(const text::LineFields& row, PlacedRecord& record) {
    float lat_deg = read_real_field(statement_read_lat, row.field(columns_.icol_lat), "latitude");
    float lon_deg = read_real_field(statement_read_lon, row.field(columns_.icol_lon), "longitude");
    std::optional<Cell> cell = place_by_location(lat_deg, lon_deg);
    if (!cell) return false;
    record.x = cell->x;
    record.y = cell->y;
    record.domain = static_cast<int32_t>(cell->domain);
    return true;
  }

  void locate_by_grid_cell(const text::LineFields& row, PlacedRecord& record) {
    record.x = read_integer_field(statement_read_x, row.field(columns_.icol_x), "GridX");
    record.y = read_integer_field(statement_read_y, row.field(columns_.icol_y), "GridY");
    if (!text::read_text_or_fail(statement_read_bb, row.field(columns_.icol_bb), bounding_box_)) {
      text::fail_for_missing_value(statement_read_bb, "which.bb");
    }
  }

  void read_dates_and_id(const text::LineFields& row, PlacedRecord& record) {
    record.iyear_in =
        read_integer_field(statement_read_year_in, row.field(columns_.icol_year_in), "year.in");
    record.iyear_out =
        read_integer_field(statement_read_year_out, row.field(columns_.icol_year_out), "year.out");
    record.imonth_in =
        read_integer_field(statement_read_month_in, row.field(columns_.icol_month_in), "month.in");
    record.imonth_out = read_integer_field(statement_read_month_out,
                                           row.field(columns_.icol_month_out), "month.out");
    record.id = read_integer_field(statement_read_id, row.field(columns_.icol_id), "idnumber");
  }

  // The domain named by which.bb: "North" or "South" exactly, trailing blanks ignored; any
  // other name stops the run, a cell outside the domain's accepted cells is passed over.
  bool is_named_domain_cell(PlacedRecord& record) {
    std::string_view name = without_trailing_blanks({bounding_box_.data(), bounding_box_.size()});
    if (name == s::domain_record_names[0]) {
      record.domain = s::domain_north;
    } else if (name == s::domain_record_names[1]) {
      record.domain = s::domain_south;
    } else {
      stop_for_domain(bounding_box_);
    }
    return is_accepted_cell(record.x, record.y, static_cast<Domain>(record.domain));
  }

  const PeriodColumns& columns_;
  const store::CoverageMask& mask_;
  BoundingBox bounding_box_{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
};

}  // namespace

void process_period_records(text::LineReader& input, const PeriodColumns& columns,
                            const store::CoverageMask& mask, store::ConcentrationStore& store,
                            OutputTables& tables) {
  RecordReader reader(columns, mask);
  text::LineFields row;
  std::string_view line;
  while (input.read_line(statement_read_record, line)) {
    text::split_or_fail(input, statement_read_record, line, row);
    if (std::optional<PlacedRecord> record = reader.place(line, row)) {
      tables.write_record(*record, store);
    }
  }
}

}  // namespace gridexposure::exposure
