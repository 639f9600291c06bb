// The period records: every line of standard input after the header, read, checked, placed on a
// cell and written, in input order.
//
// A record is placed by latitude and longitude (projected onto the grids) or by the GridX, GridY
// and which.bb it names. It is passed over silently when it lies outside both grids, outside its
// domain's accepted cells, or on a cell without data. A field count other than the header's
// stops the run with "log_average_marker3", dates outside 1916 to 2016 or months outside 1 to 12
// with "log_average_marker4", a domain name other than "North" and "South" with
// "log_average_marker5". A used field that is empty, holds no valid value or gives none ends the
// run with a fatal error.
//
// What each record means is decided by its rules (record_rules.h); this stage writes what they
// decide, one record after the other. Records may also be worked on ahead of the run by worker
// threads (record_workers.h), with the same result as one by one: `process_one_by_one` is the
// reference the worked-ahead way is tested against.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "exposure/output_tables.h"
#include "exposure/period_header.h"
#include "exposure/record_rules.h"
#include "runtime/ending.h"
#include "runtime/line_fields.h"
#include "runtime/line_reader.h"
#include "store/concentration_store.h"

namespace gridexposure::exposure {

// The record stage. It only reads the store, the mask and the output tables' set-up, and keeps
// its own single-precision sums, one per value column, for the averages of the record it writes.
class RecordStage {
 public:
  // `input` is the stream the records come from.
  RecordStage(const PeriodColumns& columns, const store::CoverageMask& mask,
              const store::ConcentrationStore& store, const OutputTables& tables,
              const runtime::LineReader& input);

  // Judges one record, line `line_number` of the input, and writes it when it is placed, summing
  // into `sums` (nv() of them). Returns false, having written nothing, when the record ends the
  // run; `ending` then says how, and a fatal error's activity names the line and the field.
  // Safe on any thread that brings its own `row` and `sums`.
  bool write_if_placed(std::string_view line, std::size_t line_number, runtime::LineFields& row,
                       std::span<float> sums, std::optional<runtime::Ending>& ending) const;

  // The run's own way with one record: as above with the stage's sums, and a record that ends
  // the run ends it here.
  void process_record(std::string_view line, std::size_t line_number, runtime::LineFields& row);

  // The reference: every record of `input` read, judged and written in turn on this thread.
  void process_one_by_one(runtime::LineReader& input);

  int32_t nv() const { return store_.nv(); }

  // The two halves of write_if_placed, for the worker threads: the rules that judge a record,
  // and the writing of a placed one.
  const RecordRules& rules() const { return rules_; }
  const store::ConcentrationStore& store() const { return store_; }
  void write_placed(const PlacedRecord& record, std::span<float> sums) const {
    tables_.write_record(record, store_, sums);
  }

 private:
  RecordRules rules_;
  const store::ConcentrationStore& store_;
  const OutputTables& tables_;
  std::vector<float> sums_;
};

// Reads records until the end of `input`; each placed record is written before the next is read,
// and a record that ends the run ends it before the next is read.
void process_period_records(runtime::LineReader& input, const PeriodColumns& columns,
                            const store::CoverageMask& mask, const store::ConcentrationStore& store,
                            const OutputTables& tables);

}  // namespace gridexposure::exposure
