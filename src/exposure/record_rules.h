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
// One judge: `judge` is the only way to ask what the run makes of a line. It tries the quick read
// of the common line first (record_quick_read.h), which answers nearly every record without
// splitting the line, and takes the general steps above for every line the quick read leaves;
// the two give the same outcome wherever the quick read answers (record_quick_read_test.cpp
// and the record-read fuzz target prove it against the steps alone, through RecordRulesTestSeam
// below). A change to what a record means is made in the steps (record_rules.cpp) and, when it
// touches the common shape, in the quick read's placement too.
//
// The rules keep nothing from one record to the next and may be used from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exposure/output_tables.h"
#include "exposure/period_header.h"
#include "exposure/placement.h"
#include "exposure/record_outcome.h"
#include "exposure/record_quick_read.h"
#include "runtime/ending.h"
#include "runtime/line_fields.h"
#include "runtime/line_reader.h"
#include "store/concentration_store.h"

namespace gridexposure::exposure {

class RecordRules {
 public:
  // `input` is the stream the records come from (for the locus of a line of too many fields).
  RecordRules(const PeriodColumns& columns, const store::CoverageMask& mask,
              const runtime::LineReader& input)
      : columns_(columns), mask_(mask), input_(input), quick_(columns, mask) {}

  // What the run does with the record on `line`: by the quick read when the line has the common
  // shape, otherwise by the general steps, which split it into `row` first (the outcome's
  // `is_row_split` says whether they did). The line lies where it may (a copy of it goes to the
  // quick read), or in place, followed by the bytes LineInPlace asks for.
  RecordOutcome judge(std::string_view line, runtime::LineFields& row) const {
    return judge_line(line, line, row);
  }
  RecordOutcome judge(LineInPlace line, runtime::LineFields& row) const {
    return judge_line(line, line.text, row);
  }

  // Splits `line` into `row` as the general steps do, for a caller that needs the fields' texts
  // of a line the quick read judged; false (`row` then not to be trusted) for a line of more
  // than 100 fields, which the quick read never answers.
  bool split(std::string_view line, runtime::LineFields& row) const;

  // The steps after the location, on their own: reading the dates and id of a split row, and
  // the date check; each gives the ending it would cause.
  // False when a read fails (the outcome then holds its ending).
  bool read_dates_and_id(const runtime::LineFields& row, RecordOutcome& outcome) const;
  static std::optional<runtime::Ending> check_dates(const PlacedRecord& record);
  // Whether both dates lie in the years and months the run accepts (the date check passes).
  static bool are_valid_dates(const PlacedRecord& record) { return are_valid_record_dates(record); }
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
  friend struct RecordRulesTestSeam;

  // The quick read first, the general steps when it leaves the line.
  template <typename Line>
  RecordOutcome judge_line(Line line, std::string_view text, runtime::LineFields& row) const {
    RecordOutcome outcome;
    if (quick_.answer(line, outcome)) return outcome;
    outcome = RecordOutcome{};
    judge_by_steps(text, row, outcome);
    return outcome;
  }
  // The general steps, into a fresh `outcome`.
  void judge_by_steps(std::string_view line, runtime::LineFields& row,
                      RecordOutcome& outcome) const;
  bool locate_by_coordinates(const runtime::LineFields& row, RecordOutcome& outcome) const;
  bool locate_by_grid_cell(const runtime::LineFields& row, RecordOutcome& outcome,
                           std::array<char, 8>& bounding_box) const;
  bool check_domain(const std::array<char, 8>& bounding_box, RecordOutcome& outcome) const;

  const PeriodColumns& columns_;
  const store::CoverageMask& mask_;
  const runtime::LineReader& input_;
  QuickRecordRead quick_;
};

// The two ways of judging apart, for the tests, fuzz targets and benchmarks that prove they agree
// or measure one alone; every other caller asks RecordRules::judge.
struct RecordRulesTestSeam {
  // The general steps alone: the reference.
  static RecordOutcome by_steps(const RecordRules& rules, std::string_view line,
                                runtime::LineFields& row) {
    RecordOutcome outcome;
    rules.judge_by_steps(line, row, outcome);
    return outcome;
  }
  // The quick read alone: true when it answers, `outcome` (which must come in fresh) then holding
  // what the steps give.
  template <typename Line>
  static bool quickly(const RecordRules& rules, Line line, RecordOutcome& outcome) {
    return rules.quick_.answer(line, outcome);
  }
};

}  // namespace gridexposure::exposure
