#include "exposure/record_workers.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "exposure/month_window.h"
#include "exposure/record_quick_read.h"
#include "runtime/address_space.h"
#include "runtime/background_writer.h"
#include "runtime/chunk_threads.h"
#include "runtime/cores.h"
#include "runtime/ending.h"
#include "runtime/floating_point_flags.h"
#include "runtime/line_fields.h"
#include "runtime/report_registry.h"
#include "runtime/run_context.h"
#include "runtime/thread_role.h"

namespace gridexposure::exposure {
namespace {

// Lines of standard input handed to a worker, and what the worker made of them: the write
// statements of every record up to the first that ends the run, and the floating-point flags
// those records raised.
struct Chunk {
  // Each line followed by `quick_read_margin` bytes: every line is judged where it lies.
  runtime::ChunkLines lines;
  runtime::StatementCapture output;
  std::size_t output_end = 0;
  std::optional<std::size_t> ending_line;
  runtime::FloatingPointFlags flags;
  bool is_done = false;
  // The records placed so far, and how many lines the run's own thread judged before handing
  // the chunk over (with the flags they raised), when it shares the judging with one worker.
  std::vector<PlacedRecord> placed;
  std::size_t lines_judged = 0;
  runtime::FloatingPointFlags judging_flags;

  std::size_t line_count() const { return lines.count(); }
  LineInPlace line(std::size_t i) const { return {lines.line(i)}; }
  // Fills the chunk anew from `input`, once the writer is done with its output; false once the
  // input has no line left after its lines.
  bool fill(runtime::LineReader& input, std::size_t records) {
    output.wait_until_written();
    output.cut_back(0);
    output_end = 0;
    ending_line.reset();
    flags = {};
    placed.clear();
    lines_judged = 0;
    judging_flags = {};
    return lines.fill(input, records, quick_read_margin,
                      runtime::record_statements::statement_read_record);
  }
};

// Records placed ahead of the one being written whose cell months are asked for: far enough for
// the memory to answer, near enough for them to stay in the cache.
constexpr std::size_t prefetch_distance = 4;

// Always inline: a call whose only effect is a prefetch is taken for one without effect, and
// the compiler drops it.
[[gnu::always_inline]] inline void prefetch_window(const store::ConcentrationStore& store,
                                                   const PlacedRecord& r) {
  const MonthWindow window = month_window(r.iyear_in, r.imonth_in, r.iyear_out, r.imonth_out);
  store.prefetch_months(r.x, r.y, r.domain, window.first_month_index - first_store_month_index,
                        window.month_count());
}

// What the workers do with a chunk of records, and the part the run's own thread takes when it
// shares the judging with a lone worker.
class ChunkWork {
 public:
  explicit ChunkWork(const RecordStage& stage) : stage_(stage) {}

  int32_t nv() const { return stage_.nv(); }

  // Judges the first `count` lines of `chunk` on the calling thread, the run's own, before the
  // chunk is handed over: the records placed and the flags they raise go with the chunk, and
  // the thread's own flags stay as they were.
  void judge_ahead(Chunk& chunk, std::size_t count, runtime::LineFields& row) const {
    const runtime::FloatingPointFlagsApart flags_apart;
    const runtime::WorkingAhead role(chunk.output);
    try {
      judge_lines(chunk, std::min(count, chunk.line_count()), row);
      chunk.judging_flags = flags_apart.raised();
    } catch (...) {
      // Memory that ran out: the run does the whole chunk itself, raising its flags then.
      chunk.placed.clear();
      chunk.ending_line = 0;
      chunk.judging_flags = {};
    }
  }

  // All records of the chunk are judged first, up to the first that ends the run; then the
  // placed ones are written, each record's cell months asked for a few records ahead.
  void work_on(Chunk& chunk, runtime::LineFields& row, std::span<float> sums) const {
    const runtime::WorkingAhead role(chunk.output);
    const runtime::FloatingPointFlagsApart flags_apart(chunk.judging_flags);
    try {
      if (!chunk.ending_line) judge_lines(chunk, chunk.line_count(), row);
      write_all(chunk.placed, sums);
    } catch (...) {
      // Memory that ran out: the run does the whole chunk itself.
      chunk.output.cut_back(0);
      chunk.output_end = 0;
      chunk.ending_line = 0;
      chunk.flags = {};
      return;
    }
    chunk.output_end = chunk.output.mark();
    chunk.flags = flags_apart.raised();
  }

 private:
  // Judges the chunk's lines from the first not yet judged up to `end`, placing records up to
  // the first that ends the run, whose line becomes the chunk's ending line. The flags that line
  // raised go with the chunk: the run judges it again, raising the same ones, before it ends.
  void judge_lines(Chunk& chunk, std::size_t end, runtime::LineFields& row) const {
    const RecordRules& rules = stage_.rules();
    std::vector<PlacedRecord>& placed = chunk.placed;
    if (placed.capacity() == 0) placed.reserve(chunk.line_count());
    for (std::size_t i = chunk.lines_judged; i < end; ++i) {
      const RecordOutcome outcome = rules.judge(chunk.line(i), row);
      if (outcome.verdict == RecordVerdict::ends_run) {
        chunk.lines_judged = i + 1;
        chunk.ending_line = i;
        return;
      }
      if (outcome.verdict == RecordVerdict::placed) placed.push_back(outcome.record);
    }
    // Not counted line by line: a chunk whose judging throws is done by the run itself.
    chunk.lines_judged = std::max(chunk.lines_judged, end);
  }

  void write_all(const std::vector<PlacedRecord>& placed, std::span<float> sums) const {
    const store::ConcentrationStore& store = stage_.store();
    for (std::size_t j = 0; j < std::min(prefetch_distance, placed.size()); ++j) {
      prefetch_window(store, placed[j]);
    }
    for (std::size_t j = 0; j < placed.size(); ++j) {
      if (j + prefetch_distance < placed.size()) {
        prefetch_window(store, placed[j + prefetch_distance]);
      }
      stage_.write_placed(placed[j], sums);
    }
  }

  const RecordStage& stage_;
};

// A worker thread's own row and sums. Without their memory the thread leaves every chunk to the
// run.
class RecordWorker {
 public:
  explicit RecordWorker(const ChunkWork& work) : work_(work) {
    try {
      sums_.resize(static_cast<std::size_t>(work.nv()));
      row_.emplace();
    } catch (const std::bad_alloc&) {
      row_.reset();
    }
  }

  bool operator()(Chunk& chunk) {
    if (row_) {
      work_.work_on(chunk, *row_, sums_);
    } else {
      chunk.ending_line = 0;
    }
    return true;
  }

 private:
  const ChunkWork& work_;
  std::vector<float> sums_;
  std::optional<runtime::LineFields> row_;
};

// Hands over a done chunk's output and flags. From the record that ended the chunk on, the run
// goes on here itself: that record ends the run as it would have (or, when it was only memory
// that ran out on the worker, it and the rest of the chunk are done here).
void retire(Chunk& chunk, RecordStage& stage) {
  runtime::raise_floating_point_flags(chunk.flags);
  chunk.output.hand_over(chunk.output_end);
  if (!chunk.ending_line) return;
  runtime::LineFields row;
  for (std::size_t i = *chunk.ending_line; i < chunk.line_count(); ++i) {
    stage.process_record(chunk.lines.line(i), chunk.lines.first_line_number + i, row);
  }
}

}  // namespace

namespace {

// Two chunks per worker in its hands (four for a lone worker), and two more with the writer.
constexpr std::size_t chunks_per_worker = 2;
constexpr std::size_t chunks_with_lone_worker = 4;
constexpr std::size_t chunks_with_writer = 2;

// What a chunk of records may hold at most, by its records' rows: a row of each value file (its
// prefix and 36 values), a line of the averages table, and the record's line.
std::size_t most_chunk_bytes(std::size_t records, int32_t nv) {
  constexpr std::size_t value_row_bytes = 32 + 36 * 12 + 2;
  constexpr std::size_t average_bytes = 16;
  constexpr std::size_t line_bytes = 128;
  const auto files = static_cast<std::size_t>(nv);
  return records * (files * (value_row_bytes + average_bytes) + line_bytes);
}

// The address space the record stage keeps besides the workers' chunks: the writer's, the
// reading thread's and the writer thread's buffers.
constexpr std::size_t kept_beside_workers = std::size_t{16} << 20;

// Of `workers`, as many as their chunks and stacks leave room for under an address-space limit.
unsigned workers_with_room(unsigned workers, int32_t nv) {
  const runtime::RunContext& run = runtime::current_run();
  const std::size_t chunk_bytes = most_chunk_bytes(run.records_per_chunk(workers), nv);
  const std::size_t chunks_of_each = workers == 1 ? chunks_with_lone_worker : chunks_per_worker;
  const unsigned fitting = runtime::workers_within_address_space(
      workers, chunks_of_each * chunk_bytes + runtime::limited_thread_stack,
      chunks_with_writer * chunk_bytes + kept_beside_workers);
  if (fitting != 1 || workers == 1) return fitting;
  // A lone worker takes larger chunks, and more of them.
  return workers_with_room(1, nv);
}

}  // namespace

unsigned record_worker_count(int32_t nv) {
  constexpr unsigned most_workers = 6;
  const unsigned cores = runtime::usable_core_count();
  if (cores < 2) return 0;
  return workers_with_room(std::min(cores - 1, most_workers), nv);
}

void process_in_chunks(runtime::LineReader& input, RecordStage& stage, unsigned workers) {
  // Records are worked on ahead of the run in chunks of this many lines.
  const std::size_t records_per_chunk = runtime::current_run().records_per_chunk(workers);
  // Two chunks per worker in its hands (four for a lone worker), and two more: the chunks last
  // handed over stay with the writer while the next are filled, so that the run seldom waits on
  // the writer to refill and the writer seldom waits on the run for its next block. A lone worker
  // shares its two cores with the run's thread and the writer: with chunks to judge ahead while
  // the worker is on an earlier one, the run's thread keeps a core busy that would otherwise wait.
  const std::size_t chunks_with_workers =
      workers == 1 ? chunks_with_lone_worker : std::size_t{workers} * chunks_per_worker;
  const ChunkWork work(stage);
  runtime::ChunkPipeline<Chunk> pipeline(chunks_with_workers + chunks_with_writer,
                                         chunks_with_workers, workers,
                                         [&work] { return RecordWorker(work); });
  if (!pipeline.has_threads()) {
    stage.process_one_by_one(input);
    return;
  }
  input.defer_read_errors();
  runtime::LineFields run_row;
  auto fill = [&](Chunk& chunk, bool& is_input_done) {
    is_input_done = !chunk.fill(input, records_per_chunk);
    if (chunk.line_count() == 0) return false;
    // With one worker, the run's own thread judges the first half of each chunk's lines, so
    // that judging and writing divide between the two cores beside the writer's work.
    if (workers == 1) work.judge_ahead(chunk, chunk.line_count() / 2, run_row);
    return true;
  };
  pipeline.run(fill, [&](Chunk& chunk) {
    retire(chunk, stage);
    runtime::end_if_background_writing_failed();
    return true;
  });
  // A refusal to read comes after every record read before it.
  if (input.has_deferred_error())
    input.raise_deferred_error(runtime::record_statements::statement_read_record);
}

}  // namespace gridexposure::exposure
