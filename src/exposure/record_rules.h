// What the run makes of one period record, decided without writing or ending anything.
//
// A record is placed by latitude and longitude (projected onto the grids) or by the GridX, GridY
// and which.bb it names, in this order of steps: the field count; the location; the dates and
// the id; the date check; the domain name and its accepted cells; the coverage. It is passed
// over silently when it lies outside both grids, outside its domain's accepted cells, or on a
// cell without data. A field count other than the header's stops the run with
// "log_average_marker3", dates outside 1916 to 2016 or months outside 1 to 12 with
// "log_average_marker4", a domain name other than "North" and "South" with "log_average_marker5".
// A used field that is empty, holds no valid value or gives none, or a line of more than 100
// fields, is a fatal error. The first of these in the order of the steps is the outcome.
//
// The rules keep nothing from one record to the next and may be used from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exposure/output_tables.h"
#include "exposure/period_header.h"
#include "exposure/placement.h"
#include "runtime/ending.h"
#include "runtime/line_fields.h"
#include "runtime/line_reader.h"
#include "store/concentration_store.h"

namespace gridexposure::exposure {

enum class RecordVerdict : uint8_t { placed, passed_over, ends_run };

struct RecordOutcome {
  RecordVerdict verdict = RecordVerdict::placed;
  // The fields read so far: all of them when placed; the cell and domain once located.
  PlacedRecord record{};
  bool is_located = false;
  bool has_dates = false;
  // Latitude-and-longitude mode, once both are read: the values.
  bool has_position = false;
  float lat_deg = 0;
  float lon_deg = 0;
  PassOver pass_over = PassOver::none;
  // How the run ends at this record, and the column (from 1) of the field whose read fails.
  std::optional<runtime::Ending> ending;
  int32_t failed_column = 0;
};

class RecordRules {
 public:
  // `input` is the stream the records come from (for the locus of a line of too many fields).
  RecordRules(const PeriodColumns& columns, const store::CoverageMask& mask,
              const runtime::LineReader& input)
      : columns_(columns), mask_(mask), input_(input) {}

  // Splits `line` into `row` and decides what the run does with the record.
  RecordOutcome judge(std::string_view line, runtime::LineFields& row) const;

  // The steps after the location, on their own: reading the dates and id of a split row, and
  // the date check; each gives the ending it would cause.
  // False when a read fails (the outcome then holds its ending).
  bool read_dates_and_id(const runtime::LineFields& row, RecordOutcome& outcome) const;
  static std::optional<runtime::Ending> check_dates(const PlacedRecord& record);
  // Whether both dates lie in the years and months the run accepts (the date check passes).
  static bool are_valid_dates(const PlacedRecord& record) {
    return is_valid_date(record.iyear_in, record.imonth_in) &&
           is_valid_date(record.iyear_out, record.imonth_out);
  }
  // By grid cell, the domain name step on its own: the stop a which.bb naming neither domain
  // makes (nothing when it names one, or when the field gives no text).
  std::optional<runtime::Ending> domain_name_fault(const runtime::LineFields& row) const;

  const PeriodColumns& columns() const { return columns_; }
  const store::CoverageMask& mask() const { return mask_; }

  // What the run was reading when this record ended it with a fatal error, for the report's last
  // line: "reading line 18 of standard input", and when a field's read failed ": field year.in
  // (column 2) holds '2014.5'". `row` is the record's split row, `line_number` its line of input.
  std::string activity_of(const RecordOutcome& outcome, const runtime::LineFields& row,
                          std::size_t line_number) const;

 private:
  static bool is_valid_date(int32_t year, int32_t month) {
    return year >= grid::earliest_record_year && year <= grid::latest_record_year && month >= 1 &&
           month <= grid::months_per_year;
  }
  bool locate_by_coordinates(const runtime::LineFields& row, RecordOutcome& outcome) const;
  bool locate_by_grid_cell(const runtime::LineFields& row, RecordOutcome& outcome,
                           std::array<char, 8>& bounding_box) const;
  bool check_domain(const std::array<char, 8>& bounding_box, RecordOutcome& outcome) const;

  const PeriodColumns& columns_;
  const store::CoverageMask& mask_;
  const runtime::LineReader& input_;
};

}  // namespace gridexposure::exposure
