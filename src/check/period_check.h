// The period table as the run reads it: its header line, then every record, each judged by the
// run's own rules (exposure/period_header.h, exposure/record_rules.h) and turned into one row of
// the audit.
//
// A record's outcome is the run's: placed (or placed with an empty window), passed over and by
// which rule, or the stop or fatal error the run would make at it. A record after the first one
// at which the run would end is judged all the same, on its own, with `reached` false. Faults the
// run never looks at go into the notes: in the latitude-and-longitude mode a record outside the
// grids is passed over, and in both modes a record whose location field cannot be read ends the
// run, before its dates and id are read, so they are read and checked here. The common line is
// judged by the run's quick read (exposure/record_quick_read.h), the fast path of the run's
// judge, which gives the rules' outcome at a fraction of their cost.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check/audit_words.h"
#include "check/run_ending.h"
#include "exposure/month_window.h"
#include "exposure/period_header.h"
#include "exposure/record_rules.h"
#include "exposure/window_values.h"
#include "runtime/line_reader.h"
#include "store/concentration_store.h"

namespace gridexposure::check {

struct HeaderCheck {
  exposure::PeriodColumns columns;
  std::vector<std::string> names;  // the header's fields, without trailing blanks
  // The header line as the run can take it (--runnable), and what that changed.
  std::string runnable_line;
  ChangeSet changes = 0;
  std::optional<RunEnding> ending;
  // Whether the columns suffice to read records: the header passed its checks.
  bool can_read_records() const { return !ending; }
};

// Reads and judges the header line of `input`.
HeaderCheck check_period_header(runtime::LineReader& input);

struct AuditRow {
  int64_t line = 0;
  std::string id;
  bool is_by_location = true;
  std::optional<float> lat_deg;
  std::optional<float> lon_deg;
  std::optional<grid::Domain> domain;
  std::optional<int32_t> x;
  std::optional<int32_t> y;
  // False for a record of a table whose header ends the run: it has no outcome.
  bool is_checked = true;
  Outcome outcome = Outcome::placed;
  std::string reason;
  ReasonCode reason_code = ReasonCode::none;
  bool is_reached = true;
  std::optional<exposure::MonthWindow> window;
  std::optional<int32_t> data_months;
  std::string notes;
  // Latitude-and-longitude mode, a record outside the grids: whether it would lie on them with
  // latitude and longitude swapped, or with a minus sign before its longitude.
  bool would_lie_swapped = false;
  bool would_lie_with_minus = false;
  // The --keep columns' fields as CSV text, each after a ',' (empty without --keep).
  std::string kept;
  // What --runnable makes of the line, and whether the line it keeps would still end the run.
  ChangeSet changes = 0;
  bool still_ends_run = false;
  // For a placed record (`placed` or `empty-window`): what the run hands to its output tables.
  exposure::PlacedRecord record{};
  // For `stop` and `error`: how the run would end here.
  std::optional<RunEnding> ending;

  bool is_placed() const {
    return is_checked && (outcome == Outcome::placed || outcome == Outcome::empty_window);
  }
};

class RecordCheck {
 public:
  RecordCheck(const HeaderCheck& header, const store::CoverageMask& mask,
              const store::ConcentrationStore& store, const runtime::LineReader& input);

  // Judges the record on line `line_number` of standard input. The line is followed where it lies
  // by an LF and further bytes up to exposure::quick_read_margin in all, of any value, which the
  // quick read may look at.
  AuditRow judge(std::string_view line, int64_t line_number, bool is_reached) {
    AuditRow row = judge_before_months(line, line_number, is_reached);
    count_data_months(row);
    return row;
  }
  // The same in two steps, so that a placed record's cell months can be asked for from the
  // memory in between: the first leaves a placed record's `data_months` to the second.
  AuditRow judge_before_months(std::string_view line, int64_t line_number, bool is_reached);
  void count_data_months(AuditRow& row) const;
  // The same for a placed record whose window `values` are at hand, with their averages of every
  // store column (nv values) into `averages` from the same walk over the months.
  void count_data_months(AuditRow& row, const exposure::WindowValues& values,
                         std::span<float> averages) const;

 private:
  exposure::RecordOutcome judge_record(std::string_view line, std::string_view& id);
  void fill_located(const exposure::RecordOutcome& outcome, AuditRow& row) const;
  void fill_window(const exposure::RecordOutcome& outcome, AuditRow& row) const;
  void note_unread_fields(AuditRow& row);
  bool is_location_column(int32_t column) const;
  RunEnding ending_at(const exposure::RecordOutcome& outcome, int64_t line_number) const;

  const HeaderCheck& header_;
  const store::ConcentrationStore& store_;
  exposure::RecordRules rules_;
  runtime::LineFields fields_;
};

}  // namespace gridexposure::check
