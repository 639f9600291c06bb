/*
 * Runs the record loop: each line goes through the rules, and a placed record goes on to the
 * output tables. write_if_placed reports an ending to its caller instead of acting on it, so
 * process_record can end the run on the spot while another caller may hold the ending back.
 * process_period_records chooses between the loop on this thread and the chunked one with workers.
 */
#include "exposure/period_records.h"

#include "exposure/record_workers.h"
#include "runtime/background_writer.h"
#include "runtime/report_registry.h"

namespace gridexposure::exposure {

// The store and the tables are kept by reference, so both must outlive the stage.
RecordStage::RecordStage(const PeriodColumns& columns, const store::CoverageMask& mask,
                         const store::ConcentrationStore& store, const OutputTables& tables,
                         const runtime::LineReader& input)
    : rules_(columns, mask, input),
      store_(store),
      tables_(tables),
      sums_(static_cast<std::size_t>(store.nv())) {}

bool RecordStage::write_if_placed(std::string_view line, std::size_t line_number,
                                  runtime::LineFields& row, std::span<float> sums,
                                  std::optional<runtime::Ending>& ending) const {
  RecordOutcome outcome = rules_.judge(line, row);
  if (outcome.verdict == RecordVerdict::ends_run) {
    // Only an ErrorEnding is given an activity, built while `row` still belongs to this record;
    // any other ending is passed on as it is.
    if (auto* error = std::get_if<runtime::ErrorEnding>(&*outcome.ending)) {
      error->activity = rules_.activity_of(outcome, row, line_number);
    }
    ending = std::move(*outcome.ending);
    return false;
  }
  // A record that is passed over also returns true, so the caller goes on to the next line.
  if (outcome.verdict == RecordVerdict::placed) tables_.write_record(outcome.record, store_, sums);
  return true;
}

void RecordStage::process_record(std::string_view line, std::size_t line_number,
                                 runtime::LineFields& row) {
  std::optional<runtime::Ending> ending;
  if (!write_if_placed(line, line_number, row, sums_, ending)) runtime::end_run(*ending);
}

void RecordStage::process_one_by_one(runtime::LineReader& input) {
  runtime::LineFields row;
  std::string_view line;
  while (input.read_line(runtime::record_statements::statement_read_record, line)) {
    process_record(line, input.line_number(), row);
    // Asked after each record, so a failed background write ends the run before another line is
    // read.
    runtime::end_if_background_writing_failed();
  }
}

void process_period_records(runtime::LineReader& input, const PeriodColumns& columns,
                            const store::CoverageMask& mask, const store::ConcentrationStore& store,
                            const OutputTables& tables) {
  RecordStage stage(columns, mask, store, tables, input);
  // Working ahead needs the output written in the background: only then do the run's ends
  // wait for every statement handed over, whatever thread made it.
  const unsigned workers =
      runtime::is_writing_in_background() ? record_worker_count(stage.nv()) : 0;
  if (workers == 0) {
    stage.process_one_by_one(input);
    return;
  }
  process_in_chunks(input, stage, workers);
}

}  // namespace gridexposure::exposure
