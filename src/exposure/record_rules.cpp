/*
 * Judges one record line step by step: split it, check the field count, locate it, read the dates
 * and id, check them, then consult coverage. All steps write to one shared RecordOutcome, which
 * starts as placed; the first step that settles otherwise stores an ending or a pass-over reason
 * and returns false, and the later steps are skipped. Their order therefore decides which outcome
 * a line with several faults gets. With coordinates, the cell is known before the dates are read;
 * with a named grid cell, the domain is checked only after the dates pass.
 */
#include "exposure/record_rules.h"

#include <array>
#include <string>

#include "grid/grid_model.h"
#include "runtime/field_reads.h"
#include "runtime/report_registry.h"
#include "text/field_splitter.h"

namespace gridexposure::exposure {
namespace {

namespace s = grid;

using namespace runtime::record_statements;

using BoundingBox = std::array<char, 8>;

// Ends the outcome with `ending`; always false, so that a step can return it.
bool end_with(RecordOutcome& outcome, runtime::Ending ending, int32_t column = 0) {
  outcome.verdict = RecordVerdict::ends_run;
  outcome.ending = std::make_unique<runtime::Ending>(std::move(ending));
  // Column 0 says that no single field failed, as for a wrong field count or bad dates;
  // activity_of then names only the line.
  outcome.failed_column = column;
  return false;
}

// Returns false although nothing failed, so that a step can return it and the judging stops there.
bool pass_over(RecordOutcome& outcome, PassOver reason) {
  outcome.verdict = RecordVerdict::passed_over;
  outcome.pass_over = reason;
  return false;
}

// Reads one field into `value` as the run reads it; false (with the ending) when it fails.
template <typename Value, typename Read>
bool read_field(RecordOutcome& outcome, Read read, int32_t statement,
                const runtime::LineFields& row, int32_t column, std::string_view what,
                Value& value) {
  const text::ReadOutcome result = read(row.field(column), value);
  if (result == text::ReadOutcome::value) return true;
  // A field that yields no value is reported under its label `what`; other failures are reported
  // by their read result instead. Both keep the column, from which activity_of names the field.
  if (result == text::ReadOutcome::no_value) {
    return end_with(outcome, runtime::missing_value(statement, what), column);
  }
  return end_with(outcome, runtime::read_failure(statement, result), column);
}

bool read_integer(RecordOutcome& outcome, int32_t statement, const runtime::LineFields& row,
                  int32_t column, std::string_view what, int32_t& value) {
  auto read = [](std::string_view field, int32_t& target) {
    return text::read_integer(field, target);
  };
  return read_field(outcome, read, statement, row, column, what, value);
}

runtime::StopEnding field_count_stop(std::string_view line) {
  runtime::StopEnding stop{{}, runtime::stop_codes::record_field_count};
  runtime::add_line(stop, statement_corrupt_lines, {"corrupt line in data file. # fields wrong"});
  // The asterisks show where the echoed text starts and stops: "1,2 " becomes "**1,2**". The
  // string has a name because add_line is handed only a view of it.
  std::string echo = "**" + std::string(text::without_trailing_blanks(line)) + "**";
  runtime::add_line(stop, statement_corrupt_lines, {std::string_view(echo)});
  return stop;
}

runtime::StopEnding domain_stop(const BoundingBox& bounding_box) {
  runtime::StopEnding stop{{}, runtime::stop_codes::bad_domain};
  runtime::add_line(stop, statement_domain_lines, {"bad domain in record."});
  // All eight characters are echoed, padding included, so "East" is handed on with four blanks
  // after it. The size is passed explicitly because the array has no terminating zero.
  runtime::add_line(stop, statement_domain_lines,
                    {"bounding_box:", std::string_view(bounding_box.data(), bounding_box.size())});
  return stop;
}

// "North" or "South" exactly, trailing blanks ignored.
std::optional<s::Domain> domain_named_by(const BoundingBox& bounding_box) {
  return s::domain_of_record_word(
      text::without_trailing_blanks({bounding_box.data(), bounding_box.size()}));
}

}  // namespace

// True when the line splits. The error is dropped here; judge_by_steps splits with the same
// statement and turns it into the ending.
bool RecordRules::split(std::string_view line, runtime::LineFields& row) const {
  return !runtime::split_fields(input_, statement_read_record, line, row);
}

void RecordRules::judge_by_steps(std::string_view line, runtime::LineFields& row,
                                 RecordOutcome& outcome) const {
  if (auto error = runtime::split_fields(input_, statement_read_record, line, row)) {
    end_with(outcome, std::move(*error));
    return;
  }
  // Set before the count check, so that a line with the wrong number of fields still counts as
  // split.
  outcome.is_row_split = true;
  if (row.count != columns_.field_count) {
    end_with(outcome, field_count_stop(line));
    return;
  }
  // Stays blank in latitude-and-longitude mode, where check_domain is not called.
  BoundingBox bounding_box{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  const bool is_located = columns_.is_by_location()
                              ? locate_by_coordinates(row, outcome)
                              : locate_by_grid_cell(row, outcome, bounding_box);
  if (!is_located) return;
  if (!read_dates_and_id(row, outcome)) return;
  // Comes before check_domain, so a record with both bad dates and an unknown domain name ends the
  // run for its dates.
  if (auto ending = check_dates(outcome.record)) {
    end_with(outcome, std::move(*ending));
    return;
  }
  if (!columns_.is_by_location() && !check_domain(bounding_box, outcome)) return;
  const PlacedRecord& r = outcome.record;
  // By now the cell is an accepted one of its domain, through place_location or check_domain. A
  // covered cell leaves the verdict at placed.
  if (!mask_.is_covered(r.x, r.y, r.domain)) pass_over(outcome, PassOver::no_data_cell);
}

bool RecordRules::locate_by_coordinates(const runtime::LineFields& row,
                                        RecordOutcome& outcome) const {
  auto read = [](std::string_view field, float& target) { return text::read_real(field, target); };
  // Latitude is read first, so when both fields are bad the latitude is the one reported.
  if (!read_field(outcome, read, statement_read_lat, row, columns_.icol_lat, "latitude",
                  outcome.lat_deg) ||
      !read_field(outcome, read, statement_read_lon, row, columns_.icol_lon, "longitude",
                  outcome.lon_deg)) {
    return false;
  }
  const LocationPlacement placement = place_location(outcome.lat_deg, outcome.lon_deg);
  outcome.has_position = true;
  // Leaves before the dates are read: a record off the grids is passed over even if its dates
  // would end the run. Its position is kept in the outcome.
  if (!placement.cell) return pass_over(outcome, placement.reason);
  outcome.is_located = true;
  outcome.record.x = placement.cell->x;
  outcome.record.y = placement.cell->y;
  outcome.record.domain = placement.cell->domain;
  return true;
}

// Reads the cell and the domain word without judging them, so true does not yet mean that the
// record is located; check_domain sets is_located once the name is known.
bool RecordRules::locate_by_grid_cell(const runtime::LineFields& row, RecordOutcome& outcome,
                                      BoundingBox& bounding_box) const {
  auto read = [](std::string_view field, BoundingBox& target) {
    return text::read_text(field, target);
  };
  return read_integer(outcome, statement_read_x, row, columns_.icol_x, "GridX", outcome.record.x) &&
         read_integer(outcome, statement_read_y, row, columns_.icol_y, "GridY", outcome.record.y) &&
         read_field(outcome, read, statement_read_bb, row, columns_.icol_bb, "which.bb",
                    bounding_box);
}

bool RecordRules::read_dates_and_id(const runtime::LineFields& row, RecordOutcome& outcome) const {
  PlacedRecord& r = outcome.record;
  const PeriodColumns& c = columns_;
  // Both years are read before both months, and the id last; the first field to fail is the one
  // reported. A month of 13 reads without error here and is left to check_dates. has_dates needs
  // the id as well, since it is set only after all five reads.
  if (read_integer(outcome, statement_read_year_in, row, c.icol_year_in, "year.in", r.iyear_in) &&
      read_integer(outcome, statement_read_year_out, row, c.icol_year_out, "year.out",
                   r.iyear_out) &&
      read_integer(outcome, statement_read_month_in, row, c.icol_month_in, "month.in",
                   r.imonth_in) &&
      read_integer(outcome, statement_read_month_out, row, c.icol_month_out, "month.out",
                   r.imonth_out) &&
      read_integer(outcome, statement_read_id, row, c.icol_id, "idnumber", r.id)) {
    outcome.has_dates = true;
    return true;
  }
  return false;
}

std::string RecordRules::activity_of(const RecordOutcome& outcome, const runtime::LineFields& row,
                                     std::size_t line_number) const {
  std::string activity = input_.activity_of_line(line_number);
  const int32_t column = outcome.failed_column;
  if (column == 0) return activity;
  // `row` must still hold the split fields of the judged line, as the failed field's text is taken
  // from it.
  return activity + ": " +
         runtime::field_activity(columns_.name(column), column, row.field(column));
}

std::optional<runtime::Ending> RecordRules::check_dates(const PlacedRecord& r) {
  // Both dates are reported whichever is at fault, so the message alone does not say which one
  // failed.
  if (are_valid_dates(r)) return std::nullopt;
  runtime::StopEnding stop{{}, runtime::stop_codes::bad_dates};
  runtime::add_line(stop, statement_dates_lines, {"bad dates in record."});
  runtime::add_line(stop, statement_dates_lines, {"iyear_in,imonth_in:", r.iyear_in, r.imonth_in});
  runtime::add_line(stop, statement_dates_lines,
                    {"iyear_out,imonth_out:", r.iyear_out, r.imonth_out});
  return stop;
}

// The domain named by which.bb: "North" or "South" exactly, trailing blanks ignored; any other
// name stops the run, a cell outside the domain's accepted cells is passed over.
bool RecordRules::check_domain(const BoundingBox& bounding_box, RecordOutcome& outcome) const {
  PlacedRecord& r = outcome.record;
  const std::optional<s::Domain> named = domain_named_by(bounding_box);
  if (!named) return end_with(outcome, domain_stop(bounding_box));
  r.domain = *named;
  // Set ahead of the cell test, so a record in North's column 3 is passed over yet counts as
  // located. In latitude-and-longitude mode a record on no accepted cell does not.
  outcome.is_located = true;
  const PassOver reason = named_cell_pass_over(r.x, r.y, r.domain);
  if (reason != PassOver::none) return pass_over(outcome, reason);
  return true;
}

// Tests the domain word alone, without an outcome to change. Nothing is returned both for a known
// name and for a field that cannot be read, so an empty result does not prove the name good.
std::optional<runtime::Ending> RecordRules::domain_name_fault(
    const runtime::LineFields& row) const {
  BoundingBox bounding_box{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (text::read_text(row.field(columns_.icol_bb), bounding_box) != text::ReadOutcome::value) {
    return std::nullopt;
  }
  if (domain_named_by(bounding_box)) return std::nullopt;
  return domain_stop(bounding_box);
}

}  // namespace gridexposure::exposure
