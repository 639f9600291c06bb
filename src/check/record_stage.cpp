#include "check/record_stage.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "check/audit.h"
#include "check/queued_writes.h"
#include "check/record_tally.h"
#include "check/runnable_table.h"
#include "check/tidy_tables.h"
#include "exposure/record_quick_read.h"
#include "exposure/record_rules.h"
#include "exposure/window_values.h"
#include "runtime/address_space.h"
#include "runtime/chunk_threads.h"
#include "runtime/cores.h"
#include "runtime/report_registry.h"
#include "text/field_splitter.h"

namespace gridexposure::check {
namespace {

constexpr std::size_t records_per_chunk = 2048;
constexpr unsigned most_workers = 14;
// From this many workers on, the tidy tables' rows are written by threads of their own; with
// fewer, the cores are the workers', and the reading thread writes them.
constexpr unsigned tidy_writers_from_workers = 4;
constexpr std::string_view reached_yes = "yes";

// Where one record's pieces end in its chunk's texts, and where its `reached` field stands.
struct RowSpans {
  std::size_t audit_end;
  std::size_t reached_at;  // npos: the row says "no" already
  std::size_t long_end;
  std::size_t averages_end;
};

// Lines of standard input, and what checking them made.
struct Chunk {
  // Each line followed by `quick_read_margin` bytes: every line is judged where it lies.
  runtime::ChunkLines lines;
  TableOutput audit{TableOutput::in_memory};
  TableOutput long_rows{TableOutput::in_memory};
  TableOutput averages_rows{TableOutput::in_memory};
  TableOutput runnable_rows{TableOutput::in_memory};
  std::vector<RowSpans> spans;
  std::vector<AuditRow> rows;  // kept for the pictures only
  RecordFactBatch facts;       // for the person tables only
  std::array<int64_t, outcome_count> counts{};
  RecordTally tally;
  std::optional<RunEnding> first_ending;
  std::size_t first_ending_row = 0;
  std::exception_ptr failure;
  bool is_done = false;
  uint64_t long_ticket = 0;  // of its tidy rows handed to a queue, to wait for before a refill
  uint64_t averages_ticket = 0;

  std::size_t line_count() const { return lines.count(); }
  std::string_view line(std::size_t i) const { return lines.line(i); }
  int64_t line_number(std::size_t i) const {
    return static_cast<int64_t>(lines.first_line_number + i);
  }
  // Fills the chunk anew with up to a chunk of lines of `input`; false once the input has no
  // line left after them.
  bool fill(runtime::LineReader& input) {
    audit.clear();
    long_rows.clear();
    averages_rows.clear();
    runnable_rows.clear();
    spans.clear();
    rows.clear();
    facts.clear();
    counts = {};
    tally = {};
    first_ending.reset();
    failure = nullptr;
    return lines.fill(input, records_per_chunk, exposure::quick_read_margin,
                      runtime::record_statements::statement_read_record);
  }
};

// What every thread of the stage shares, read only.
struct StageContext {
  const HeaderCheck& header;
  const store::CoverageMask& mask;
  const store::ConcentrationStore& store;
  const runtime::LineReader& input;
  const TidyTables& tidy;
  bool has_long = false;
  bool has_averages = false;
  bool keeps_rows = false;
  const ValueTexts* value_texts = nullptr;  // for --long, when the store's texts are kept
  bool has_runnable = false;
  const KeptColumns* kept = nullptr;
  bool keeps_facts = false;
};

[[gnu::always_inline]] inline void prefetch_bytes(const void* start, std::size_t bytes) {
  constexpr std::size_t cache_line = 64;
  const char* const first = static_cast<const char*>(start);
  for (std::size_t at = 0; at < bytes; at += cache_line) __builtin_prefetch(first + at);
  __builtin_prefetch(first + bytes - 1);
}

// The record of a table whose header ends the run: not checked.
AuditRow unchecked_row(const HeaderCheck& header, int64_t line_number) {
  AuditRow row;
  row.line = line_number;
  row.is_reached = false;
  row.is_checked = false;
  row.is_by_location = header.columns.is_by_location();
  row.notes = "not checked: the period table header ends the run";
  return row;
}

// Records judged ahead of the one being written whose cell months and their texts are asked
// for: far enough for the memory to answer, near enough for them to stay in the cache.
constexpr std::size_t prefetch_distance = 4;

// One thread's checking of chunks, with a record check of its own. Each record is judged a few
// records ahead of the writing of its rows, its cell months then asked for from the memory.
class ChunkChecker {
 public:
  explicit ChunkChecker(const StageContext& context)
      : context_(context), runnable_(context.header, context.mask, context.input) {
    if (context.header.can_read_records()) {
      records_.emplace(context.header, context.mask, context.store, context.input);
      if (context.keeps_facts) facts_.emplace(context.header, context.input);
    }
  }

  void check(Chunk& chunk) {
    try {
      const std::size_t count = chunk.line_count();
      for (std::size_t i = 0; i < count + prefetch_distance; ++i) {
        if (i < count) judge_ahead(chunk, i);
        if (i >= prefetch_distance) write_rows(chunk, i - prefetch_distance);
      }
    } catch (...) {
      chunk.failure = std::current_exception();
    }
  }

 private:
  AuditRow& ahead(std::size_t i) { return ahead_[i % ahead_.size()]; }

  void judge_ahead(Chunk& chunk, std::size_t i) {
    const int64_t line_number = chunk.line_number(i);
    AuditRow& row = ahead(i);
    row = records_ ? records_->judge_before_months(chunk.line(i), line_number, true)
                   : unchecked_row(context_.header, line_number);
    if (row.is_placed()) prefetch_months(row.record);
  }

  // Always inline: a call whose only effect is a prefetch is taken for one without effect, and
  // the compiler drops it.
  [[gnu::always_inline]] void prefetch_months(const exposure::PlacedRecord& record) const {
    const exposure::WindowValues values = exposure::window_values(record, context_.store);
    const std::size_t count = values.nv * static_cast<std::size_t>(values.month_count);
    if (count == 0) return;
    prefetch_bytes(values.first, count * sizeof(float));
    if (context_.value_texts != nullptr) {
      context_.value_texts->prefetch(values.first, static_cast<std::size_t>(values.month_count));
    }
  }

  void write_rows(Chunk& chunk, std::size_t i) {
    AuditRow& row = ahead(i);
    // With the averages table, a placed record's window values are found once, and its months
    // are counted in the walk that makes its averages.
    const bool makes_averages = records_ && context_.has_averages && row.is_placed();
    exposure::WindowValues values{};
    if (makes_averages) values = exposure::window_values(row.record, context_.store);
    if (records_) {
      if (makes_averages) {
        records_->count_data_months(row, values, averages_);
      } else {
        records_->count_data_months(row);
      }
      ++chunk.counts[static_cast<std::size_t>(row.outcome)];
    }
    if (context_.kept != nullptr) context_.kept->append_fields(chunk.line(i), row.kept);
    runnable_.mend(chunk.line(i), row, context_.has_runnable ? &chunk.runnable_rows : nullptr);
    chunk.tally.add(row, context_.store);
    if (row.ending && !chunk.first_ending) {
      chunk.first_ending = row.ending;
      chunk.first_ending_row = i;
    }
    std::size_t reached_at = write_audit_row(chunk.audit, row);
    if (!row.is_reached) reached_at = std::string_view::npos;
    TableOutput* const long_rows = context_.has_long ? &chunk.long_rows : nullptr;
    if (makes_averages) {
      context_.tidy.write(row, values, long_rows, &chunk.averages_rows, averages_);
    } else {
      context_.tidy.write(row, context_.store, long_rows,
                          context_.has_averages ? &chunk.averages_rows : nullptr);
    }
    chunk.spans.push_back(
        {chunk.audit.size(), reached_at, chunk.long_rows.size(), chunk.averages_rows.size()});
    if (facts_) facts_->read(row, chunk.line(i), chunk.facts);
    if (context_.keeps_rows) chunk.rows.push_back(std::move(row));
  }

  const StageContext& context_;
  std::optional<RecordCheck> records_;
  RunnableLines runnable_;
  std::optional<RecordFactReader> facts_;
  std::array<AuditRow, prefetch_distance + 1> ahead_;
  // The averages of the record being written, of every store column.
  std::array<float, text::fields_per_line> averages_;
};

// A worker thread's record check, made at its first chunk. A chunk that fails holds its
// failure, and stops the hand-out of the chunks still waiting, so that the reading thread, which
// retires the chunks in order, meets that failure before any chunk not handed out and ends the
// stage with it.
class CheckWorker {
 public:
  explicit CheckWorker(const StageContext& context) : context_(context) {}

  bool operator()(Chunk& chunk) {
    try {
      if (!checker_) checker_.emplace(context_);
      checker_->check(chunk);
    } catch (...) {
      chunk.failure = std::current_exception();
    }
    return !chunk.failure;
  }

 private:
  const StageContext& context_;
  std::optional<ChunkChecker> checker_;
};

using ChunkPipeline = runtime::ChunkPipeline<Chunk>;

// What a chunk may hold at most: each record's audit row, its rows of the tidy tables asked for
// (36 months at most), what the pictures keep of it, and its line.
std::size_t most_chunk_bytes(const RecordOutputs& outputs) {
  constexpr std::size_t audit_row_bytes = 256;
  constexpr std::size_t line_bytes = 128;
  constexpr std::size_t tidy_row_bytes = 64;
  constexpr std::size_t value_bytes = 16;
  const std::size_t values = outputs.value_names.size();
  std::size_t record_bytes = audit_row_bytes + line_bytes;
  if (outputs.long_table != nullptr) record_bytes += 36 * (tidy_row_bytes + values * value_bytes);
  if (outputs.averages_table != nullptr) record_bytes += tidy_row_bytes + 2 * values * value_bytes;
  if (outputs.map != nullptr) record_bytes += sizeof(AuditRow) + audit_row_bytes;
  return records_per_chunk * record_bytes;
}

// The address space the stage keeps besides the workers' chunks: the reading thread's and the
// queues' buffers.
constexpr std::size_t kept_beside_workers = std::size_t{16} << 20;

// One per usable core, up to 14, none on a single core; under an address-space limit, only as
// many as their chunks and stacks leave room for (each worker a chunk, and two more chunks).
unsigned worker_count(const RecordOutputs& outputs) {
  const unsigned cores = runtime::usable_core_count();
  if (cores < 2) return 0;
  const std::size_t chunk_bytes = most_chunk_bytes(outputs);
  return runtime::workers_within_address_space(std::min(cores, most_workers),
                                               chunk_bytes + runtime::limited_thread_stack,
                                               2 * chunk_bytes + kept_beside_workers);
}

// The tidy tables' rows of retired chunks, each table's going out on a thread of its own.
struct TidyQueues {
  std::optional<QueuedWrites> long_rows;
  std::optional<QueuedWrites> averages_rows;

  explicit TidyQueues(const RecordOutputs& outputs) {
    if (outputs.long_table != nullptr) long_rows.emplace(*outputs.long_table);
    if (outputs.averages_table != nullptr) averages_rows.emplace(*outputs.averages_table);
  }
  // Waits until the rows `chunk` handed over are written, so that it may be filled again.
  void wait_for(const Chunk& chunk) {
    if (long_rows) long_rows->wait_for(chunk.long_ticket);
    if (averages_rows) averages_rows->wait_for(chunk.averages_ticket);
  }
};

// Writes `rows` to `table`, or queues them, returning their ticket (or `ticket` as it stands).
uint64_t write_tidy_rows(TableOutput* table, std::string_view rows,
                         std::optional<QueuedWrites>* queue, uint64_t ticket) {
  if (table == nullptr || rows.empty()) return ticket;
  if (queue != nullptr && *queue) return (*queue)->add(rows);
  table->block(rows);
  return ticket;
}

// Writes what a checked chunk made, in input order: the rows up to where the run would end as
// they are, in one piece per table, and onto the map; after it, each audit row with `reached`
// "no", and no tidy rows nor map marks. With `queues`, the tidy tables' rows are queued there,
// the chunk staying as it is until they are written.
void retire(Chunk& chunk, RecordOutputs& outputs, CheckResults& results,
            TidyQueues* queues = nullptr) {
  if (chunk.failure) std::rethrow_exception(chunk.failure);
  std::size_t reached_rows = chunk.spans.size();
  if (results.run_ending) {
    reached_rows = 0;
  } else if (chunk.first_ending) {
    reached_rows = chunk.first_ending_row + 1;
    results.run_ending = chunk.first_ending;
  }
  const std::string_view audit = chunk.audit.bytes();
  std::size_t audit_at = 0;
  if (reached_rows > 0) {
    const RowSpans& last = chunk.spans[reached_rows - 1];
    chunk.long_ticket =
        write_tidy_rows(outputs.long_table, chunk.long_rows.bytes().substr(0, last.long_end),
                        queues != nullptr ? &queues->long_rows : nullptr, chunk.long_ticket);
    chunk.averages_ticket = write_tidy_rows(
        outputs.averages_table, chunk.averages_rows.bytes().substr(0, last.averages_end),
        queues != nullptr ? &queues->averages_rows : nullptr, chunk.averages_ticket);
    outputs.audit.block(audit.substr(0, last.audit_end));
    audit_at = last.audit_end;
  }
  for (std::size_t i = reached_rows; i < chunk.spans.size(); ++i) {
    const RowSpans& spans = chunk.spans[i];
    if (spans.reached_at == std::string_view::npos) {
      outputs.audit.text(audit.substr(audit_at, spans.audit_end - audit_at));
    } else {
      outputs.audit.text(audit.substr(audit_at, spans.reached_at - audit_at));
      outputs.audit.text("no");
      const std::size_t after = spans.reached_at + reached_yes.size();
      outputs.audit.text(audit.substr(after, spans.audit_end - after));
    }
    audit_at = spans.audit_end;
  }
  if (outputs.map != nullptr) {
    // The run reaches no record after the one it would end at, so the map counts none of them.
    for (std::size_t i = 0; i < reached_rows; ++i) {
      if (chunk.rows[i].is_reached) outputs.map->add_record(chunk.rows[i]);
    }
  }
  // The runnable table holds every line, whether or not the run would reach it.
  if (outputs.runnable_table != nullptr) outputs.runnable_table->block(chunk.runnable_rows.bytes());
  results.tally.merge(chunk.tally);
  // The person tables count every record, whether the run reaches it or not.
  if (outputs.cohort != nullptr) outputs.cohort->add(chunk.facts);
  for (std::size_t k = 0; k < outcome_count; ++k) results.outcome_counts[k] += chunk.counts[k];
  results.records += static_cast<int64_t>(chunk.line_count());
}

void check_one_chunk_at_a_time(runtime::LineReader& input, const StageContext& context,
                               RecordOutputs& outputs, CheckResults& results) {
  ChunkChecker checker(context);
  Chunk chunk;
  bool is_input_left = true;
  while (!outputs.audit.has_failed() && is_input_left) {
    is_input_left = chunk.fill(input);
    if (chunk.line_count() == 0) break;
    checker.check(chunk);
    retire(chunk, outputs, results);
  }
}

// A retired chunk is filled again once its tidy rows are written.
void check_in_chunks_ahead(runtime::LineReader& input, RecordOutputs& outputs,
                           CheckResults& results, ChunkPipeline& pipeline, unsigned workers) {
  // The pipeline's chunks outlive the queues, so that their rows are written before they go.
  std::optional<TidyQueues> queues;
  if (workers >= tidy_writers_from_workers) queues.emplace(outputs);
  auto fill = [&](Chunk& chunk, bool& is_input_done) {
    if (queues) queues->wait_for(chunk);
    is_input_done = !chunk.fill(input);
    return chunk.line_count() > 0;
  };
  pipeline.run(fill, [&](Chunk& chunk) {
    retire(chunk, outputs, results, queues ? &*queues : nullptr);
    // A failed write leaves the rest unread; the pipeline waits for the chunks out at its end.
    return !outputs.audit.has_failed();
  });
}

}  // namespace

void check_records(runtime::LineReader& input, const HeaderCheck& header,
                   const store::CoverageMask& mask, const store::ConcentrationStore& store,
                   RecordOutputs& outputs, CheckResults& results) {
  const TidyTables tidy(outputs.value_names, outputs.value_texts);
  const StageContext context{header,
                             mask,
                             store,
                             input,
                             tidy,
                             outputs.long_table != nullptr,
                             outputs.averages_table != nullptr,
                             outputs.map != nullptr,
                             outputs.value_texts != nullptr && outputs.value_texts->has_texts()
                                 ? outputs.value_texts
                                 : nullptr,
                             outputs.runnable_table != nullptr,
                             outputs.kept,
                             outputs.cohort != nullptr};
  const unsigned workers = worker_count(outputs);
  if (workers > 0) {
    // A chunk for each worker, one waiting for a worker, and one being filled.
    ChunkPipeline pipeline(std::size_t{workers} + 2, std::size_t{workers} + 1, workers,
                           [&context] { return CheckWorker(context); });
    if (pipeline.has_threads()) {
      check_in_chunks_ahead(input, outputs, results, pipeline, workers);
      return;
    }
  }
  check_one_chunk_at_a_time(input, context, outputs, results);
}

}  // namespace gridexposure::check
