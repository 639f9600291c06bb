#include "check/period_check.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "check/runnable_table.h"
#include "exposure/placement.h"
#include "exposure/window_values.h"
#include "runtime/report_registry.h"
#include "text/field_splitter.h"

namespace gridexposure::check {
namespace {

using exposure::PassOver;
using exposure::RecordVerdict;

std::string field_text(const runtime::LineFields& fields, int32_t column) {
  if (column < 1 || column > fields.count) return {};
  return std::string(text::without_trailing_blanks(fields.field(column)));
}

// A fatal error with no failed field at a record is the split of a line of over 100 fields:
// its fields are not to be trusted.
bool is_split_failure(const exposure::RecordOutcome& outcome) {
  return outcome.verdict == RecordVerdict::ends_run && outcome.failed_column == 0 &&
         std::holds_alternative<runtime::ErrorEnding>(*outcome.ending);
}

// Field `column` (from 1) of a line the quick read took: such a line is cut at "," alone, and its
// used fields hold no blank.
std::string_view comma_field(std::string_view line, int32_t column) {
  std::size_t begin = 0;
  for (int32_t c = 1; c < column; ++c) begin = line.find(',', begin) + 1;
  return line.substr(begin, line.find(',', begin) - begin);
}

ReasonCode stop_code(const runtime::StopEnding& stop, std::string_view line) {
  return record_stop_code(stop.code, line.find_first_not_of(" \t") == std::string_view::npos);
}

// The code of a fatal error at a record, from the field whose read failed.
ReasonCode error_code(const RunEnding& ending, bool is_location_field) {
  if (ending.column == 0) {
    const auto& error = std::get<runtime::ErrorEnding>(ending.ending);
    return error.message == runtime::too_many_fields_message ? ReasonCode::too_many_fields
                                                             : ReasonCode::read_error;
  }
  const std::string_view text = ending.field_text;
  if (is_location_field && is_missing_value_text(text)) return ReasonCode::no_location;
  if (text.find_first_not_of(' ') == std::string_view::npos) return ReasonCode::empty_field;
  if (text.starts_with('"')) return ReasonCode::quoted_field;
  if (text.starts_with('/') || text.starts_with(';')) return ReasonCode::no_value;
  return ReasonCode::bad_number;
}

bool is_dates_stop(const RunEnding& ending) {
  const auto* stop = std::get_if<runtime::StopEnding>(&ending.ending);
  return stop != nullptr && stop->code == runtime::stop_codes::bad_dates;
}

}  // namespace

HeaderCheck check_period_header(runtime::LineReader& input) {
  HeaderCheck check;
  runtime::LineFields fields;
  exposure::HeaderOutcome outcome = exposure::judge_period_header(input, fields);
  check.columns = outcome.columns;
  check.runnable_line = runnable_header(outcome.line, check.changes);
  if (outcome.ending) {
    check.ending = RunEnding(std::move(*outcome.ending), std::string(standard_input_name), 1);
    // An empty input has no header, a line of over 100 fields no trustworthy fields.
    if (std::holds_alternative<runtime::ErrorEnding>(check.ending->ending)) return check;
  }
  for (int32_t i = 1; i <= fields.count; ++i) check.names.push_back(field_text(fields, i));
  return check;
}

RecordCheck::RecordCheck(const HeaderCheck& header, const store::CoverageMask& mask,
                         const store::ConcentrationStore& store, const runtime::LineReader& input)
    : header_(header), store_(store), rules_(header.columns, mask, input) {}

// The record on `line` by the run's judge, with the id field's text in `id` when the quick read
// judged it, whose fields were not split. A record passed over before it is located has its
// unread fields read from the split line: such a line is split here.
exposure::RecordOutcome RecordCheck::judge_record(std::string_view line, std::string_view& id) {
  exposure::RecordOutcome outcome = rules_.judge(exposure::LineInPlace{line}, fields_);
  if (outcome.is_row_split || is_split_failure(outcome)) return outcome;
  if (outcome.verdict == RecordVerdict::passed_over && !outcome.is_located) {
    outcome.is_row_split = rules_.split(line, fields_);
    return outcome;
  }
  id = comma_field(line, header_.columns.icol_id);
  return outcome;
}

AuditRow RecordCheck::judge_before_months(std::string_view line, int64_t line_number,
                                          bool is_reached) {
  const exposure::PeriodColumns& columns = header_.columns;
  std::string_view quick_id;
  const exposure::RecordOutcome outcome = judge_record(line, quick_id);
  const bool is_quick = !outcome.is_row_split && !is_split_failure(outcome);
  AuditRow row;
  row.line = line_number;
  row.is_reached = is_reached;
  row.is_by_location = columns.is_by_location();
  const bool is_split = is_split_failure(outcome);
  if (is_quick) {
    row.id = quick_id;
  } else if (!is_split) {
    row.id = field_text(fields_, columns.icol_id);
  }
  if (outcome.has_position) {
    row.lat_deg = outcome.lat_deg;
    row.lon_deg = outcome.lon_deg;
  }
  fill_located(outcome, row);
  fill_window(outcome, row);
  switch (outcome.verdict) {
    case RecordVerdict::placed:
      row.record = outcome.record;
      row.outcome =
          row.window && row.window->month_count() == 0 ? Outcome::empty_window : Outcome::placed;
      break;
    case RecordVerdict::passed_over: {
      const PassOverWords& words = pass_over_words(outcome.pass_over);
      row.outcome = words.outcome;
      row.reason_code = words.code;
      row.reason = words.reason;
      // A position that is not a number lies on no grid: a NaN the user's tool wrote for none.
      if (outcome.has_position && (std::isnan(outcome.lat_deg) || std::isnan(outcome.lon_deg))) {
        row.reason_code = ReasonCode::no_location;
      }
      if (row.is_by_location && !outcome.is_located) note_unread_fields(row);
      break;
    }
    case RecordVerdict::ends_run:
      row.ending = ending_at(outcome, line_number);
      row.outcome = row.ending->is_stop() ? Outcome::stop : Outcome::error;
      row.reason = ending_text(*row.ending);
      if (const auto* stop = std::get_if<runtime::StopEnding>(&row.ending->ending)) {
        row.reason_code = stop_code(*stop, line);
      } else {
        row.reason_code = error_code(*row.ending, is_location_column(outcome.failed_column));
      }
      // A location field the run cannot read ends it before the dates and the id are read; bad
      // dates end it before the domain name is checked.
      if (is_location_column(outcome.failed_column)) note_unread_fields(row);
      if (!row.is_by_location && is_dates_stop(*row.ending)) {
        if (auto stop = rules_.domain_name_fault(fields_)) {
          row.notes = std::string(not_checked_note) + ending_text(RunEnding(std::move(*stop)));
        }
      }
      break;
  }
  return row;
}

bool RecordCheck::is_location_column(int32_t column) const {
  const exposure::PeriodColumns& c = header_.columns;
  if (column == 0) return false;
  if (c.is_by_location()) return column == c.icol_lat || column == c.icol_lon;
  return column == c.icol_x || column == c.icol_y || column == c.icol_bb;
}

void RecordCheck::fill_located(const exposure::RecordOutcome& outcome, AuditRow& row) const {
  const exposure::PeriodColumns& columns = header_.columns;
  if (outcome.is_located) row.domain = outcome.record.domain;
  if (row.is_by_location) {
    if (outcome.is_located) {
      row.x = outcome.record.x;
      row.y = outcome.record.y;
    }
    return;
  }
  // By grid cell x and y are read first, then which.bb.
  const bool is_before_location = outcome.verdict == RecordVerdict::ends_run &&
                                  outcome.failed_column == 0 && !outcome.has_dates;
  if (is_before_location || outcome.failed_column == columns.icol_x) return;
  row.x = outcome.record.x;
  if (outcome.failed_column != columns.icol_y) row.y = outcome.record.y;
}

void RecordCheck::fill_window(const exposure::RecordOutcome& outcome, AuditRow& row) const {
  if (!outcome.has_dates || exposure::RecordRules::check_dates(outcome.record)) return;
  const exposure::PlacedRecord& r = outcome.record;
  row.window = exposure::month_window(r.iyear_in, r.imonth_in, r.iyear_out, r.imonth_out);
  if (outcome.verdict != RecordVerdict::placed && outcome.pass_over == PassOver::no_data_cell) {
    row.data_months = 0;
  }
}

void RecordCheck::count_data_months(AuditRow& row) const {
  if (!row.is_placed()) return;
  const exposure::WindowValues values = exposure::window_values(row.record, store_);
  int32_t data_months = 0;
  for (int32_t m = 0; m < values.month_count; ++m) data_months += values.has_data(m) ? 1 : 0;
  row.data_months = data_months;
}

void RecordCheck::count_data_months(AuditRow& row, const exposure::WindowValues& values,
                                    std::span<float> averages) const {
  row.data_months = exposure::window_averages_and_data_months(values, averages);
}

// A record the run passes over, or ends at, before reading its dates and id: read and check
// them here.
void RecordCheck::note_unread_fields(AuditRow& row) {
  exposure::RecordOutcome unread;
  if (!rules_.read_dates_and_id(fields_, unread)) {
    RunEnding fault = ending_at(unread, row.line);
    row.notes = std::string(not_read_note) + ending_text(fault);
  } else if (auto stop = exposure::RecordRules::check_dates(unread.record)) {
    row.notes = std::string(not_checked_note) + ending_text(RunEnding(std::move(*stop)));
  } else if (!row.ending) {
    const exposure::PlacedRecord& r = unread.record;
    row.window = exposure::month_window(r.iyear_in, r.imonth_in, r.iyear_out, r.imonth_out);
  }
  if (!row.lat_deg || !row.lon_deg) return;
  auto add_note = [&](std::string_view note) {
    if (!row.notes.empty()) row.notes += note_separator;
    row.notes += note;
  };
  if (exposure::place_by_location(*row.lon_deg, *row.lat_deg)) {
    row.would_lie_swapped = true;
    add_note(swapped_note);
  }
  // A longitude written without its minus sign (the grids lie west of Greenwich).
  if (*row.lon_deg > 0 && exposure::place_by_location(*row.lat_deg, -*row.lon_deg)) {
    row.would_lie_with_minus = true;
    add_note(minus_sign_note);
  }
}

RunEnding RecordCheck::ending_at(const exposure::RecordOutcome& outcome,
                                 int64_t line_number) const {
  RunEnding ending(*outcome.ending, std::string(standard_input_name), line_number);
  if (outcome.failed_column > 0) {
    ending.column = outcome.failed_column;
    const std::size_t at = static_cast<std::size_t>(outcome.failed_column - 1);
    if (at < header_.names.size()) ending.column_name = header_.names[at];
    ending.field_text = field_text(fields_, outcome.failed_column);
  }
  return ending;
}

}  // namespace gridexposure::check
