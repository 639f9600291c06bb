#include "exposure/period_records.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "exposure/placement.h"
#include "grid/grid_model.h"
#include "runtime/background_writer.h"
#include "runtime/cores.h"
#include "runtime/field_reads.h"
#include "runtime/floating_point_flags.h"
#include "runtime/line_fields.h"
#include "runtime/output_stream.h"
#include "runtime/termination.h"
#include "text/field_splitter.h"

namespace gridexposure::exposure {
namespace {

namespace s = grid;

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

int32_t read_integer_field(int32_t statement, std::string_view field, std::string_view what) {
  int32_t value = 0;
  if (!runtime::read_integer_or_fail(statement, field, value))
    runtime::fail_for_missing_value(statement, what);
  return value;
}

float read_real_field(int32_t statement, std::string_view field, std::string_view what) {
  float value = 0;
  if (!runtime::read_real_or_fail(statement, field, value))
    runtime::fail_for_missing_value(statement, what);
  return value;
}

[[noreturn]] void stop_for_field_count(std::string_view line) {
  runtime::OutputStream& out = runtime::standard_output();
  runtime::write_list_directed(out, statement_corrupt_lines,
                               {"corrupt line in data file. # fields wrong"});
  std::string echo = "**" + std::string(text::without_trailing_blanks(line)) + "**";
  runtime::write_list_directed(out, statement_corrupt_lines, {std::string_view(echo)});
  runtime::stop("log_average_marker3");
}

[[noreturn]] void stop_for_dates(const PlacedRecord& r) {
  runtime::OutputStream& out = runtime::standard_output();
  runtime::write_list_directed(out, statement_dates_lines, {"bad dates in record."});
  runtime::write_list_directed(out, statement_dates_lines,
                               {"iyear_in,imonth_in:", r.iyear_in, r.imonth_in});
  runtime::write_list_directed(out, statement_dates_lines,
                               {"iyear_out,imonth_out:", r.iyear_out, r.imonth_out});
  runtime::stop("log_average_marker4");
}

[[noreturn]] void stop_for_domain(const BoundingBox& bounding_box) {
  runtime::OutputStream& out = runtime::standard_output();
  runtime::write_list_directed(out, statement_domain_lines, {"bad domain in record."});
  runtime::write_list_directed(
      out, statement_domain_lines,
      {"bounding_box:", std::string_view(bounding_box.data(), bounding_box.size())});
  runtime::stop("log_average_marker5");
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
  std::optional<PlacedRecord> place(std::string_view line, const runtime::LineFields& row) {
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
  bool locate_by_coordinates(const runtime::LineFields& row, PlacedRecord& record) {
    float lat_deg = read_real_field(statement_read_lat, row.field(columns_.icol_lat), "latitude");
    float lon_deg = read_real_field(statement_read_lon, row.field(columns_.icol_lon), "longitude");
    std::optional<Cell> cell = place_by_location(lat_deg, lon_deg);
    if (!cell) return false;
    record.x = cell->x;
    record.y = cell->y;
    record.domain = cell->domain;
    return true;
  }

  void locate_by_grid_cell(const runtime::LineFields& row, PlacedRecord& record) {
    record.x = read_integer_field(statement_read_x, row.field(columns_.icol_x), "GridX");
    record.y = read_integer_field(statement_read_y, row.field(columns_.icol_y), "GridY");
    if (!runtime::read_text_or_fail(statement_read_bb, row.field(columns_.icol_bb),
                                    bounding_box_)) {
      runtime::fail_for_missing_value(statement_read_bb, "which.bb");
    }
  }

  void read_dates_and_id(const runtime::LineFields& row, PlacedRecord& record) {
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
    std::string_view name =
        text::without_trailing_blanks({bounding_box_.data(), bounding_box_.size()});
    const std::optional<s::Domain> named = s::domain_of_record_word(name);
    if (!named) stop_for_domain(bounding_box_);
    record.domain = *named;
    return is_accepted_cell(record.x, record.y, record.domain);
  }

  const PeriodColumns& columns_;
  const store::CoverageMask& mask_;
  BoundingBox bounding_box_{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
};

// Records are worked on ahead of the run in chunks of this many lines.
constexpr std::size_t records_per_chunk = 512;

// Lines of standard input handed to a worker, and what the worker made of them: the write
// statements of every record up to the first that ends the run, and the floating-point flags
// those records raised.
struct Chunk {
  std::vector<char> bytes;
  std::vector<std::size_t> line_ends;
  runtime::StatementCapture output;
  std::size_t output_end = 0;
  std::optional<std::size_t> ending_line;
  runtime::FloatingPointFlags flags;
  bool is_done = false;

  std::size_t line_count() const { return line_ends.size(); }
  std::string_view line(std::size_t i) const {
    std::size_t begin = i == 0 ? 0 : line_ends[i - 1];
    return {bytes.data() + begin, line_ends[i] - begin};
  }
  void add_line(std::string_view line) {
    bytes.insert(bytes.end(), line.begin(), line.end());
    line_ends.push_back(bytes.size());
  }
  void reset() {
    output.wait_until_written();
    bytes.clear();
    line_ends.clear();
    output.cut_back(0);
    output_end = 0;
    ending_line.reset();
    flags = {};
    is_done = false;
  }
};

// What every record needs, shared read-only by all threads of the record stage.
struct RecordContext {
  const runtime::LineReader& input;
  const PeriodColumns& columns;
  const store::CoverageMask& mask;
  const store::ConcentrationStore& store;
  const OutputTables& tables;
};

// Splits, checks, places and writes one record.
void process_record(const RecordContext& context, RecordReader& reader, std::string_view line,
                    runtime::LineFields& row, std::span<float> sums) {
  runtime::split_or_fail(context.input, statement_read_record, line, row);
  if (std::optional<PlacedRecord> record = reader.place(line, row)) {
    context.tables.write_record(*record, context.store, sums);
  }
}

// Threads that work on chunks of records ahead of the run. A record that would end the run
// ends only its chunk: the run redoes it on its own thread, after handing over the output of
// every record before it, so it ends exactly where and as it would have.
class RecordWorkers {
 public:
  RecordWorkers(const RecordContext& context, unsigned count) : context_(context) {
    // A thread the system refuses (too little memory, too many processes) is simply not there.
    for (unsigned i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this] { run(); });
      } catch (const std::exception&) {
        break;
      }
    }
  }
  ~RecordWorkers() {
    {
      std::lock_guard lock(mutex_);
      is_stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  bool has_threads() const { return !threads_.empty(); }

  void submit(Chunk& chunk) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(&chunk);
    }
    work_ready_.notify_one();
  }

  void wait_until_done(const Chunk& chunk) {
    std::unique_lock lock(mutex_);
    chunk_done_.wait(lock, [&] { return chunk.is_done; });
  }

 private:
  void run() {
    runtime::set_working_ahead_on_this_thread(true);
    std::optional<RecordReader> reader;
    std::vector<float> sums;
    std::optional<runtime::LineFields> row;
    try {
      reader.emplace(context_.columns, context_.mask);
      sums.resize(static_cast<std::size_t>(context_.store.nv()));
      row.emplace();
    } catch (const std::bad_alloc&) {
      reader.reset();  // without its memory this thread leaves every chunk to the run
    }
    for (;;) {
      Chunk* chunk = nullptr;
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock, [this] { return !waiting_.empty() || is_stopping_; });
        if (waiting_.empty()) return;
        chunk = waiting_.front();
        waiting_.pop_front();
      }
      if (reader) {
        work_on(*chunk, *reader, *row, sums);
      } else {
        chunk->ending_line = 0;
      }
      {
        std::lock_guard lock(mutex_);
        chunk->is_done = true;
      }
      chunk_done_.notify_all();
    }
  }

  void work_on(Chunk& chunk, RecordReader& reader, runtime::LineFields& row,
               std::span<float> sums) {
    runtime::capture_writes_on_this_thread(&chunk.output);
    runtime::clear_floating_point_flags();
    for (std::size_t i = 0; i < chunk.line_count(); ++i) {
      const std::size_t mark = chunk.output.mark();
      const runtime::FloatingPointFlags flags_before = runtime::current_floating_point_flags();
      try {
        process_record(context_, reader, chunk.line(i), row, sums);
      } catch (...) {
        // A record that ends the run, or memory that ran out: the run redoes this record itself.
        chunk.output.cut_back(mark);
        chunk.output_end = mark;
        chunk.ending_line = i;
        chunk.flags = flags_before;
        runtime::capture_writes_on_this_thread(nullptr);
        return;
      }
    }
    chunk.output_end = chunk.output.mark();
    chunk.flags = runtime::current_floating_point_flags();
    runtime::capture_writes_on_this_thread(nullptr);
  }

  const RecordContext& context_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable chunk_done_;
  std::deque<Chunk*> waiting_;
  bool is_stopping_ = false;
  std::vector<std::thread> threads_;
};

// Worker threads beside the reading thread and the background writer, which do little but
// hand over lines and write: one fewer than the cores, and none on a single core.
unsigned worker_count() {
  constexpr unsigned most_workers = 6;
  const unsigned cores = runtime::usable_core_count();
  if (cores < 2) return 0;
  return std::min(cores - 1, most_workers);
}

void process_one_by_one(runtime::LineReader& input, const RecordContext& context,
                        store::ConcentrationStore& store) {
  RecordReader reader(context.columns, context.mask);
  runtime::LineFields row;
  std::string_view line;
  while (input.read_line(statement_read_record, line)) {
    process_record(context, reader, line, row, store.cavg());
    runtime::end_if_background_writing_failed();
  }
}

// Hands over a done chunk's output and flags. From the record that ended the chunk on, the run
// goes on here itself: that record ends the run as it would have (or, when it was only memory
// that ran out on the worker, it and the rest of the chunk are done here).
void retire(Chunk& chunk, const RecordContext& context, store::ConcentrationStore& store) {
  runtime::raise_floating_point_flags(chunk.flags);
  chunk.output.hand_over(chunk.output_end);
  if (!chunk.ending_line) return;
  RecordReader reader(context.columns, context.mask);
  runtime::LineFields row;
  for (std::size_t i = *chunk.ending_line; i < chunk.line_count(); ++i) {
    process_record(context, reader, chunk.line(i), row, store.cavg());
  }
}

void process_in_chunks(runtime::LineReader& input, const RecordContext& context,
                       store::ConcentrationStore& store, unsigned workers) {
  std::vector<Chunk> chunks(static_cast<std::size_t>(workers) * 2);
  RecordWorkers pool(context, workers);
  if (!pool.has_threads()) {
    process_one_by_one(input, context, store);
    return;
  }
  input.defer_read_errors();
  std::size_t filled = 0;
  std::size_t retired = 0;
  bool is_input_done = false;
  std::string_view line;
  for (;;) {
    while (!is_input_done && filled - retired < chunks.size()) {
      Chunk& chunk = chunks[filled % chunks.size()];
      chunk.reset();
      while (chunk.line_count() < records_per_chunk) {
        if (!input.read_line(statement_read_record, line)) {
          is_input_done = true;
          break;
        }
        chunk.add_line(line);
      }
      if (chunk.line_count() == 0) break;
      pool.submit(chunk);
      ++filled;
    }
    if (filled == retired) break;
    Chunk& oldest = chunks[retired % chunks.size()];
    pool.wait_until_done(oldest);
    retire(oldest, context, store);
    ++retired;
    runtime::end_if_background_writing_failed();
  }
  // A refusal to read comes after every record read before it.
  if (input.has_deferred_error()) input.raise_deferred_error(statement_read_record);
}

}  // namespace

void process_period_records(runtime::LineReader& input, const PeriodColumns& columns,
                            const store::CoverageMask& mask, store::ConcentrationStore& store,
                            OutputTables& tables) {
  const RecordContext context{input, columns, mask, store, tables};
  // Working ahead needs the output written in the background: only then do the run's ends
  // wait for every statement handed over, whatever thread made it.
  const unsigned workers = runtime::is_writing_in_background() ? worker_count() : 0;
  if (workers == 0) {
    process_one_by_one(input, context, store);
    return;
  }
  process_in_chunks(input, context, store, workers);
}

}  // namespace gridexposure::exposure
