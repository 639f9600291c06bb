#include "runtime/background_writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "runtime/cores.h"
#include "runtime/output_stream.h"
#include "runtime/parked_threads.h"
#include "runtime/row_group.h"
#include "runtime/run_context.h"
#include "runtime/termination.h"
#include "text/field_splitter.h"

namespace gridexposure::runtime {
namespace {

constexpr std::size_t batch_bytes = 1 << 18;
constexpr std::size_t batch_count = 4;
// The streams of the largest row group: a value file per field of a line, and the line's.
constexpr std::size_t most_shares = text::fields_per_line + 1;

// One write statement as it lies in a batch, followed by its text. A row group lies there as a
// statement without a stream: in a batch its text is the group's shape, rows and line; in a
// capture, a RunGroups telling where the rows and lines of one or more groups lie in the
// capture's runs.
struct StatementHeader {
  OutputStream* stream;
  int32_t statement;
  uint32_t length;
  bool is_advancing;
};

constexpr int32_t packed_group = 0;
constexpr int32_t group_in_runs = 1;

bool is_group_in_runs(const StatementHeader& header) {
  return header.stream == nullptr && header.statement == group_in_runs;
}

RunGroups run_groups_of(std::string_view text) {
  RunGroups groups;
  std::memcpy(&groups, text.data(), sizeof groups);
  return groups;
}

struct Batch {
  // Never zeroed: the writer reads only the statements written into it.
  std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(batch_bytes);
  std::size_t used = 0;
};

// Reads the statement at `position` of a block of statements; returns the position after it.
std::size_t read_statement(const char* block, std::size_t position, StatementHeader& header,
                           std::string_view& text) {
  std::memcpy(&header, block + position, sizeof header);
  text = {block + position + sizeof header, header.length};
  return position + sizeof header + header.length;
}

void write_statement(char* place, OutputStream& stream, int32_t statement, std::string_view text,
                     bool is_advancing) {
  StatementHeader header{&stream, statement, static_cast<uint32_t>(text.size()), is_advancing};
  std::memcpy(place, &header, sizeof header);
  std::memcpy(place + sizeof header, text.data(), text.size());
}

std::size_t row_group_bytes(const RowGroupShape& shape, std::string_view line) {
  return sizeof(StatementHeader) + sizeof shape +
         std::size_t{shape.file_count} * shape.row_length() + line.size();
}

void write_row_group_statement(char* place, const RowGroupShape& shape, GroupRows rows,
                               std::string_view line) {
  const std::size_t text_length = row_group_bytes(shape, line) - sizeof(StatementHeader);
  StatementHeader header{nullptr, packed_group, static_cast<uint32_t>(text_length), false};
  std::memcpy(place, &header, sizeof header);
  place += sizeof header;
  std::memcpy(place, &shape, sizeof shape);
  place += sizeof shape;
  for (uint32_t f = 0; f < rows.count(); ++f) {
    std::memcpy(place, rows[f].data(), rows[f].size());
    place += rows[f].size();
  }
  std::memcpy(place, line.data(), line.size());
}

void apply_group(const RowGroupShape& shape, GroupRows rows, std::string_view line,
                 bool is_made_again) {
  if (is_made_again) {
    write_row_group(shape, rows, line);
  } else {
    apply_row_group(shape, rows, line);
  }
}

// Applies the groups of a statement of groups in runs one after another, each as apply_group.
void apply_groups_one_by_one(const RunGroups& groups, const RowRuns& runs, bool is_made_again) {
  std::size_t file_at = groups.file_start;
  std::size_t line_at = groups.line_start;
  for (std::size_t i = 0; i < groups.entry_count; ++i) {
    const RowRuns::GroupLengths& lengths = runs.groups[groups.first_entry + i];
    RowGroupShape shape = groups.shape;
    shape.head_length = lengths.head_length;
    shape.piece_count = lengths.piece_count;
    const std::size_t row_length = shape.row_length();
    apply_group(shape, GroupRows::in_runs(runs.files, file_at, shape.file_count, row_length),
                {runs.lines.data() + line_at, lengths.line_length}, is_made_again);
    file_at += row_length + line_end_length;
    line_at += lengths.line_length + line_end_length;
  }
}

// Applies a statement read from a block: at once on this thread, or, `is_made_again`, as a write
// statement of this thread (captured or handed over as any other). `runs` holds the rows of the
// block's groups in runs.
void apply_statement(const StatementHeader& header, std::string_view text, const RowRuns* runs,
                     bool is_made_again) {
  if (header.stream != nullptr) {
    if (is_made_again) {
      header.stream->write(header.statement, text, header.is_advancing);
    } else {
      header.stream->write_now(header.statement, text, header.is_advancing);
    }
    return;
  }
  if (header.statement == group_in_runs) {
    apply_groups_one_by_one(run_groups_of(text), *runs, is_made_again);
    return;
  }
  RowGroupShape shape;
  std::memcpy(&shape, text.data(), sizeof shape);
  text.remove_prefix(sizeof shape);
  const std::size_t rows_length = std::size_t{shape.file_count} * shape.row_length();
  apply_group(shape, packed_rows(shape, text.substr(0, rows_length)), text.substr(rows_length),
              is_made_again);
}

// Writes the shares of a block of groups in runs, one stream each. On a run with cores that the
// record stage leaves idle, helper threads beside the writer take shares too, so that the
// operating system copies the bytes of the files side by side; else they go in turn, each share's
// refusal the fatal error at once. Side by side, a refusal is the fatal error of the first share,
// in their order, that met one, once every share is done: the others may have gone out meanwhile,
// so that every stream still holds a prefix of what it would hold.
//
// A round of shares is handed over and taken without a lock: the helpers wait on the round's
// number and take shares by a count that holds the round beside it, so that a helper that wakes
// late takes nothing, and the writer waits on the count of shares unfinished. Each looks for what
// it waits for a little while before it sleeps.
class ShareWriters {
 public:
  explicit ShareWriters(unsigned helper_count) {
    try {
      for (unsigned i = 0; i < helper_count; ++i) threads_.emplace_back([this] { run(); });
    } catch (const std::exception&) {
      // No more threads: the shares go to those there are, or in turn.
    }
  }
  ~ShareWriters() {
    is_stopping_.store(true, std::memory_order_relaxed);
    round_.fetch_add(1, std::memory_order_release);
    round_.notify_all();
    for (ParkedThread& thread : threads_) thread.join();
  }
  ShareWriters(const ShareWriters&) = delete;
  ShareWriters& operator=(const ShareWriters&) = delete;

  void write(std::span<LinesShare> shares) {
    if (threads_.empty() || shares.size() < 2 || total_bytes(shares) < side_by_side_bytes) {
      for (const LinesShare& share : shares)
        share.stream->write_lines(share.statement, share.lines);
      return;
    }
    const uint32_t round = round_.load(std::memory_order_relaxed) + 1;
    shares_ = shares;
    unfinished_.store(static_cast<uint32_t>(shares.size()), std::memory_order_relaxed);
    claims_.store(first_claim_of(round, shares.size()), std::memory_order_release);
    round_.store(round, std::memory_order_release);
    round_.notify_all();
    take_shares(round);
    for (uint32_t left = looked_for(unfinished_, [](uint32_t count) { return count == 0; });
         left != 0; left = unfinished_.load(std::memory_order_acquire)) {
      unfinished_.wait(left, std::memory_order_acquire);
    }
    report_refusals(shares);
  }

 private:
  // Below this many bytes in all, a block's shares go in turn: waking the helpers would cost
  // more than copying its shares side by side saves.
  static constexpr std::size_t side_by_side_bytes = std::size_t{384} << 10;

  // Every stream that refused its share is named, in the order of the shares, and the last of
  // them ends the run: each file holds a prefix of its output, and nothing refused goes unsaid.
  static void report_refusals(std::span<const LinesShare> shares) {
    const LinesShare* last_refused = nullptr;
    for (const LinesShare& share : shares) {
      if (share.error_number == 0) continue;
      if (last_refused != nullptr) report_refusal(*last_refused);
      last_refused = &share;
    }
    if (last_refused != nullptr) {
      last_refused->stream->fail(last_refused->statement, last_refused->error_number);
    }
  }
  static void report_refusal(const LinesShare& share) {
    report_runtime_error(
        Locus::on_stream(share.statement, share.stream->number(), share.stream->name()),
        std::strerror(share.error_number));
  }

  static std::size_t total_bytes(std::span<const LinesShare> shares) {
    std::size_t total = 0;
    for (const LinesShare& share : shares) total += share.lines.size();
    return total;
  }

  // How long a thread looks for the next round or the last share before it sleeps: about what
  // a share of a large block takes to write. Rounds follow one another that closely while the
  // writer has blocks waiting, and a wake-up costs the writer more than the look costs a core
  // the record stage leaves idle.
  static constexpr std::chrono::microseconds look_before_sleeping{50};

  // The value of `value` once `is_awaited` holds for it, or as it is after a short look.
  template <typename IsAwaited>
  static uint32_t looked_for(const std::atomic<uint32_t>& value, IsAwaited is_awaited) {
    const auto until = std::chrono::steady_clock::now() + look_before_sleeping;
    for (;;) {
      const uint32_t now = value.load(std::memory_order_acquire);
      if (is_awaited(now) || std::chrono::steady_clock::now() >= until) return now;
    }
  }

  // The round in the high half, then the count of its shares, then the next share to take: a
  // helper learns from this alone whether there is a share left for it.
  static_assert(most_shares < 1 << 16);
  static uint64_t first_claim_of(uint32_t round, std::size_t share_count) {
    return uint64_t{round} << 32 | uint64_t{share_count} << 16;
  }

  void run() {
    uint32_t round_seen = 0;
    for (;;) {
      if (looked_for(round_, [&](uint32_t round) { return round != round_seen; }) == round_seen) {
        round_.wait(round_seen, std::memory_order_acquire);
      }
      if (is_stopping_.load(std::memory_order_relaxed)) return;
      round_seen = round_.load(std::memory_order_acquire);
      take_shares(round_seen);
    }
  }

  // Writes shares of `round` until none is left to take or the round is over.
  void take_shares(uint32_t round) {
    while (LinesShare* share = claim(round)) {
      share->error_number = share->stream->write_lines_quietly(share->lines);
      if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) unfinished_.notify_one();
    }
  }

  // A share of `round` not yet taken, or nullptr. The shares are read only once one is taken:
  // until it is written, the round is not over and the writer leaves them be.
  LinesShare* claim(uint32_t round) {
    uint64_t claims = claims_.load(std::memory_order_acquire);
    for (;;) {
      const std::size_t next = claims & 0xffffu;
      if (claims >> 32 != round || next >= (claims >> 16 & 0xffffu)) return nullptr;
      if (claims_.compare_exchange_weak(claims, claims + 1, std::memory_order_acquire)) {
        return &shares_[next];
      }
    }
  }

  std::span<LinesShare> shares_;
  std::atomic<uint32_t> round_{0};
  std::atomic<uint64_t> claims_{0};
  std::atomic<uint32_t> unfinished_{0};
  std::atomic<bool> is_stopping_{false};
  std::vector<ParkedThread> threads_;  // last, so that they start once the rest is there
};

// Threads beside the writer for the shares of a block: on cores beyond those the record stage
// keeps busy (its workers, the reading thread and the writer), up to one per value file but one.
unsigned share_helper_count() {
  constexpr unsigned busy_cores = 8;
  constexpr unsigned most_helpers = 3;
  const unsigned cores = usable_core_count();
  return cores <= busy_cores ? 0 : std::min(cores - busy_cores, most_helpers);
}

// Applies the groups in runs from `position` on that share the streams of the first, up to the
// first statement of another kind: as one block when their streams take it whole, else group by
// group. Returns the position after them.
std::size_t apply_groups_in_runs(const char* block, std::size_t position, std::size_t size,
                                 const RowRuns& runs, std::vector<LinesShare>& shares,
                                 ShareWriters& share_writers) {
  StatementHeader header;
  std::string_view text;
  std::size_t end = read_statement(block, position, header, text);
  const RunGroups first = run_groups_of(text);
  RunGroups last = first;
  while (end < size) {
    std::size_t next = read_statement(block, end, header, text);
    if (!is_group_in_runs(header)) break;
    const RunGroups groups = run_groups_of(text);
    if (!groups.shape.has_streams_of(first.shape)) break;
    last = groups;
    end = next;
  }
  if (whole_row_run_shares(first.shape, runs, first.file_start, last.file_end, first.line_start,
                           last.line_end, shares)) {
    share_writers.write(shares);
    return end;
  }
  while (position < end) {
    position = read_statement(block, position, header, text);
    apply_statement(header, text, &runs, false);
  }
  return end;
}

// A first-in first-out queue of at most N items that never allocates: the writer thread must
// not run out of memory while it hands batches back.
template <typename T, std::size_t N>
class Ring {
 public:
  bool is_empty() const { return count_ == 0; }
  bool is_full() const { return count_ == N; }
  void push(const T& item) {
    items_[(first_ + count_) % N] = item;
    ++count_;
  }
  T pop() {
    T item = items_[first_];
    first_ = (first_ + 1) % N;
    --count_;
    return item;
  }

 private:
  std::array<T, N> items_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

constexpr std::size_t most_pending = 64;

// Statements waiting for the writer: one of its own batches, or a block of captured statements
// that stays with its owner, who is told when the writer is done with it.
struct Pending {
  Batch* batch = nullptr;
  const char* bytes = nullptr;
  std::size_t size = 0;
  const RowRuns* runs = nullptr;
  bool* is_applied = nullptr;
};

}  // namespace

// The writer thread of a BackgroundWriter, with its batches, its queue and the helpers that write
// the shares of a block beside it.
class WriterThread {
 public:
  WriterThread() : share_writers_(share_helper_count()) {
    // Room for the shares of a block of any shape, so that writing one takes no memory.
    shares_.reserve(most_shares);
    for (auto& batch : batches_) free_.push(batch.get());
    current_ = take_free_batch();
    thread_ = ParkedThread([this] { run(); });
  }

  ~WriterThread() {
    {
      std::lock_guard lock(mutex_);
      is_stopping_ = true;
    }
    work_ready_.notify_one();
    thread_.join();
  }

  // Room for `needed` bytes of statements at the end of the current batch.
  char* reserve(std::size_t needed) {
    if (needed > batch_bytes - current_->used) submit_current();
    char* place = current_->bytes.get() + current_->used;
    current_->used += needed;
    return place;
  }

  // Queues a block of statements after everything handed over so far; `*is_applied` becomes
  // true once the writer is done with it (applied, or dropped after a failure).
  void hand_over_block(const char* bytes, std::size_t size, const RowRuns* runs, bool* is_applied) {
    if (current_->used > 0) submit_current();
    *is_applied = false;
    {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [this] { return !pending_.is_full(); });
      pending_.push({nullptr, bytes, size, runs, is_applied});
    }
    work_ready_.notify_one();
  }

  void wait_until_applied(const bool* is_applied) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return *is_applied; });
  }

  // Every statement handed over so far is applied; returns the writer's failure, if any.
  std::optional<int> settle() {
    if (current_->used > 0) submit_current();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_.is_empty() && !is_busy_; });
    return failure_status_;
  }

  bool has_failed() const { return has_failed_.load(std::memory_order_relaxed); }
  // Whether the caller is the writer thread: a failure it meets is reported while it applies the
  // statement, and the report must not wait on the writer.
  bool is_own_thread() const {
    return own_id_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

  static bool fits(std::size_t needed) { return needed <= batch_bytes; }

 private:
  Batch* take_free_batch() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !free_.is_empty(); });
    Batch* batch = free_.pop();
    batch->used = 0;
    return batch;
  }

  void submit_current() {
    {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [this] { return !pending_.is_full(); });
      pending_.push({current_, current_->bytes.get(), current_->used, nullptr, nullptr});
    }
    work_ready_.notify_one();
    current_ = take_free_batch();
  }

  void run() {
    own_id_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    for (;;) {
      Pending work;
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock, [this] { return !pending_.is_empty() || is_stopping_; });
        if (pending_.is_empty()) break;
        work = pending_.pop();
        is_busy_ = true;
      }
      apply(work.bytes, work.size, work.runs);
      {
        std::lock_guard lock(mutex_);
        if (work.batch != nullptr) free_.push(work.batch);
        if (work.is_applied != nullptr) *work.is_applied = true;
        is_busy_ = false;
      }
      done_.notify_all();
    }
    // The thread is parked afterwards, and the next work it takes is no writer's.
    own_id_.store(std::thread::id(), std::memory_order_relaxed);
  }

  void apply(const char* bytes, std::size_t size, const RowRuns* runs) {
    std::size_t position = 0;
    while (position < size && !failure_status_) {
      StatementHeader header;
      std::string_view text;
      const std::size_t next = read_statement(bytes, position, header, text);
      try {
        if (is_group_in_runs(header)) {
          position = apply_groups_in_runs(bytes, position, size, *runs, shares_, share_writers_);
        } else {
          position = next;
          apply_statement(header, text, runs, false);
        }
      } catch (const RunEnded& ended) {
        // The report is written; every later statement is dropped, as the run ends here.
        std::lock_guard lock(mutex_);
        failure_status_ = ended.exit_status;
        has_failed_ = true;
      } catch (const std::bad_alloc&) {
        // Not even the report could be made.
        std::lock_guard lock(mutex_);
        failure_status_ = exit_os_error;
        has_failed_ = true;
      }
    }
  }

  std::array<std::unique_ptr<Batch>, batch_count> batches_ = {
      std::make_unique<Batch>(), std::make_unique<Batch>(), std::make_unique<Batch>(),
      std::make_unique<Batch>()};
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable done_;
  Ring<Batch*, batch_count> free_;
  Ring<Pending, most_pending> pending_;
  Batch* current_ = nullptr;
  bool is_busy_ = false;
  bool is_stopping_ = false;
  std::optional<int> failure_status_;
  std::atomic<bool> has_failed_{false};
  std::atomic<std::thread::id> own_id_{};
  std::vector<LinesShare> shares_;
  ShareWriters share_writers_;
  ParkedThread thread_;
};

BackgroundWriter::BackgroundWriter(StreamRegistry& streams) : streams_(streams) {
  if (!streams.standard_output.is_buffered()) return;
  try {
    thread_ = std::make_unique<WriterThread>();
  } catch (const std::exception&) {
    // No thread or memory for it: every statement is written on this thread, as it is made.
    return;
  }
  streams.direct_writes_to(this);
}

BackgroundWriter::~BackgroundWriter() {
  if (!thread_) return;
  thread_->settle();
  stop();
}

void BackgroundWriter::stop() {
  streams_.direct_writes_to(nullptr);
  thread_.reset();
}

void BackgroundWriter::settle() {
  if (!thread_ || thread_->is_own_thread()) return;
  if (std::optional<int> failure = thread_->settle()) {
    stop();
    throw RunEnded{*failure};
  }
}

void BackgroundWriter::end_if_failed() {
  if (thread_ && thread_->has_failed()) settle();
}

void BackgroundWriter::hand_over_write(OutputStream& stream, int32_t statement,
                                       std::string_view text, bool is_advancing) {
  const std::size_t needed = sizeof(StatementHeader) + text.size();
  if (!WriterThread::fits(needed)) {
    // Too long for a batch: applied here, after everything before it.
    settle();
    stream.write_now(statement, text, is_advancing);
    return;
  }
  write_statement(thread_->reserve(needed), stream, statement, text, is_advancing);
}

void BackgroundWriter::hand_over_row_group(const RowGroupShape& shape, GroupRows rows,
                                           std::string_view line) {
  const std::size_t needed = row_group_bytes(shape, line);
  if (!WriterThread::fits(needed)) {
    settle();
    apply_row_group(shape, rows, line);
    return;
  }
  write_row_group_statement(thread_->reserve(needed), shape, rows, line);
}

void BackgroundWriter::hand_over_block(const char* bytes, std::size_t size, const RowRuns* runs,
                                       bool* is_applied) {
  thread_->hand_over_block(bytes, size, runs, is_applied);
}

void BackgroundWriter::wait_until_applied(const bool* is_applied) {
  if (thread_) thread_->wait_until_applied(is_applied);
}

namespace {

BackgroundWriter* writer_of_current_run() {
  return current_run().streams().background_writer();
}

// The stream the first statement of a block goes to: every stream of a run has the same writer.
OutputStream& first_stream_of(const char* block) {
  StatementHeader header;
  std::string_view text;
  read_statement(block, 0, header, text);
  if (header.stream != nullptr) return *header.stream;
  if (is_group_in_runs(header)) return *run_groups_of(text).shape.line_stream;
  RowGroupShape shape;
  std::memcpy(&shape, text.data(), sizeof shape);
  return *shape.line_stream;
}

}  // namespace

void settle_background_writing() {
  if (BackgroundWriter* writer = writer_of_current_run()) writer->settle();
}

bool is_writing_in_background() {
  return writer_of_current_run() != nullptr;
}

void end_if_background_writing_failed() {
  if (BackgroundWriter* writer = writer_of_current_run()) writer->end_if_failed();
}

void StatementCapture::add(OutputStream& stream, int32_t statement, std::string_view text,
                           bool is_advancing) {
  open_groups_ = no_open_groups;
  // Written in place at the end: the bytes are written once.
  const StatementHeader header{&stream, statement, static_cast<uint32_t>(text.size()),
                               is_advancing};
  char* place = bytes_.room(sizeof header + text.size());
  std::memcpy(place, &header, sizeof header);
  std::memcpy(place + sizeof header, text.data(), text.size());
  bytes_.extend(sizeof header + text.size());
}

void StatementCapture::add_row_group(const RowGroupShape& shape, GroupRows rows,
                                     std::string_view line) {
  if (runs_shape_ && !runs_shape_->has_streams_of(shape)) {
    // Runs hold the groups of one set of streams: a group of others lies here whole.
    open_groups_ = no_open_groups;
    const std::size_t size = row_group_bytes(shape, line);
    write_row_group_statement(bytes_.room(size), shape, rows, line);
    bytes_.extend(size);
    return;
  }
  runs_shape_ = shape;
  add_group_statement(shape, shape.row_length(), line.size());
  runs_.add(rows, line);
}

void StatementCapture::open_group_statement(const RowGroupShape& shape, std::size_t file_end,
                                            std::size_t line_end) {
  struct GroupsStatement {
    StatementHeader header;
    RunGroups groups;
  };
  static_assert(offsetof(GroupsStatement, groups) == sizeof(StatementHeader));
  open_groups_ = bytes_.size() + sizeof(StatementHeader);
  const std::size_t file_start = runs_.file_bytes();
  const std::size_t line_start = runs_.lines.size();
  const GroupsStatement statement{
      {nullptr, group_in_runs, static_cast<uint32_t>(sizeof(RunGroups)), false},
      {shape, file_start, line_start, file_end, line_end, runs_.groups.size() - 1, 1}};
  open_piece_length_ = shape.piece_length;
  open_end_length_ = shape.end_length;
  std::memcpy(bytes_.room(sizeof statement), &statement, sizeof statement);
  bytes_.extend(sizeof statement);
}

std::size_t StatementCapture::mark() {
  // Groups after the mark open a statement of their own, so that a cut back to it cuts whole
  // statements.
  open_groups_ = no_open_groups;
  return bytes_.size();
}

void StatementCapture::cut_back(std::size_t mark) {
  // The runs go back to where the first group after the mark began.
  std::size_t position = mark;
  while (position < bytes_.size()) {
    StatementHeader header;
    std::string_view text;
    position = read_statement(bytes_.data(), position, header, text);
    if (is_group_in_runs(header)) {
      const RunGroups groups = run_groups_of(text);
      runs_.cut_back(groups.file_start, groups.line_start, groups.first_entry);
      break;
    }
  }
  bytes_.cut_back(mark);
  open_groups_ = no_open_groups;
  if (mark == 0) runs_shape_.reset();
}

void StatementCapture::hand_over(std::size_t mark) {
  if (mark == 0) return;
  if (BackgroundWriter* writer = first_stream_of(bytes_.data()).background_writer()) {
    writer_ = writer;
    writer->hand_over_block(bytes_.data(), mark, &runs_, &is_applied_);
    return;
  }
  std::size_t position = 0;
  while (position < mark) {
    StatementHeader header;
    std::string_view text;
    position = read_statement(bytes_.data(), position, header, text);
    apply_statement(header, text, &runs_, true);
  }
}

void StatementCapture::wait_until_written() {
  if (writer_ == nullptr) return;
  writer_->wait_until_applied(&is_applied_);
  writer_ = nullptr;
}

}  // namespace gridexposure::runtime
