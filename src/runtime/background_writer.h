// Background writing of the record stage: the write statements of the buffered streams are handed,
// in statement order, to one writer thread, which applies them as the statements would apply
// themselves (the same 8192-byte buffers, written out at the same points), while the run goes on
// reading, placing and formatting the next records. The rows of records worked on ahead come in
// runs; once a stream has taken its first write-out, the writer writes such runs out in blocks
// of whole buffers (runtime/row_group.h): the same bytes in fewer, larger write-outs.
//
// Nothing observable changes. The writer applies the statements in the order they were made, so
// every file receives the same bytes. A write failure stops the writer at the failing statement:
// it reports it and drops every later statement, just as the run would have ended there. Before
// the run writes anything to standard error, flushes, closes or ends, it first waits until the
// writer has applied every statement handed over (`settle`), and when the writer failed, the
// run ends with the writer's failure instead of going on: so the reports, and what every file
// holds at any end, are those of writing each statement when it is made. (A disk that fails
// after taking a write-out may fail inside a block: the run then ends with that failure, on its
// stream, each stream refused in a block written side by side reported in turn, and every file
// holds a prefix of its full output.) The writer thread does no
// floating-point arithmetic, so the exception note of a stop is the run's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/row_group.h"
#include "text/exponent_form.h"

namespace gridexposure::runtime {

class OutputStream;
struct StreamRegistry;
class WriterThread;

// The writer of the record stage, owned by the run for as long as the stage lasts. Made, it
// starts the writer thread and directs the write statements of every stream of `streams` (and of
// those opened while it lives) to it; gone, it waits until every statement handed over is
// applied, stops the thread and lets the streams apply their statements themselves again. A
// standard output that is a terminal or a pipe receives every statement's text as the statement
// ends, and batching would hold it back: with such a standard output, or without a thread or
// memory for one, no writer thread starts and every statement is applied as it is made.
//
// Its end waits but throws nothing: a run that ends normally calls `settle` first, so that a
// failure the writer met ends the run, and every stop and fatal error settles before it reports
// (runtime/termination.h).
class BackgroundWriter {
 public:
  explicit BackgroundWriter(StreamRegistry& streams);
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  bool is_running() const { return thread_ != nullptr; }
  // Waits until every statement handed over is applied. Ends the run (throws the writer's
  // `RunEnded`, whose report the writer has written) when a statement failed: the thread is then
  // stopped, and statements are applied directly again. Does nothing once stopped, or on the
  // writer thread itself (whose own failure is being reported).
  void settle();
  // Ends the run now when the writer has met a failure, rather than at the next report or end:
  // a run that can no longer write stops reading (the statements made meanwhile are dropped).
  void end_if_failed();

  // Hands one write statement, or the statements of one row group, to the writer thread.
  void hand_over_write(OutputStream& stream, int32_t statement, std::string_view text,
                       bool is_advancing);
  void hand_over_row_group(const RowGroupShape& shape, GroupRows rows, std::string_view line);
  // Queues a block of captured statements after everything handed over so far; `*is_applied`
  // becomes true once the writer is done with it (applied, or dropped after a failure).
  void hand_over_block(const char* bytes, std::size_t size, const RowRuns* runs, bool* is_applied);
  void wait_until_applied(const bool* is_applied);

 private:
  void stop();

  StreamRegistry& streams_;
  std::unique_ptr<WriterThread> thread_;
};

// The calls of the current run's writer (the one its streams are directed to,
// runtime/run_context.h) for those that end or close: a stop or fatal error settles it before it
// reports, closing a stream settles it first. Each does nothing while the run has no writer thread.
void settle_background_writing();
void end_if_background_writing_failed();
bool is_writing_in_background();

// Groups that lie one after another in a capture's runs: the shape of the first (the others
// differ from it only in their head and piece count), where they begin and end in the runs, and
// the runs' entries that hold each group's own lengths. A capture keeps them as the text of one
// statement.
struct RunGroups {
  RowGroupShape shape;
  std::size_t file_start;
  std::size_t line_start;
  std::size_t file_end;
  std::size_t line_end;
  std::size_t first_entry;
  std::size_t entry_count;
};

// Write statements recorded instead of applied: a thread working ahead of the run (WorkingAhead,
// runtime/thread_role.h) keeps its statements here until the run hands them over in order.
class StatementCapture {
 public:
  StatementCapture() = default;
  StatementCapture(const StatementCapture&) = delete;
  StatementCapture& operator=(const StatementCapture&) = delete;
  ~StatementCapture() { wait_until_written(); }

  void add(OutputStream& stream, int32_t statement, std::string_view text, bool is_advancing);
  // The group's rows and line go into runs, in final form, which the writer thread writes out
  // without a copy (runtime/row_group.h).
  void add_row_group(const RowGroupShape& shape, GroupRows rows, std::string_view line);
  // Room for a group written straight into the runs, when they may hold it: sets the place of
  // each of the `rows.size()` rows and of the line (at most `most_line_length` bytes), each with
  // text::ExponentForm::piece_slack bytes more that may be overwritten, and returns true;
  // add_placed_row_group then takes the group. Returns false, having set nothing, when the runs
  // hold the groups of other streams: the group is then written by write_row_group.
  bool place_row_group(const RowGroupShape& shape, std::size_t most_line_length,
                       std::span<char*> rows, char*& line) {
    if (runs_shape_ && !runs_shape_->has_streams_of(shape)) return false;
    placed_row_length_ = shape.row_length();
    runs_.make_room(placed_row_length_, most_line_length, text::ExponentForm::piece_slack, rows,
                    line);
    return true;
  }
  // The group written where place_row_group put it (the same `shape`), its line `line_length`
  // bytes long, recorded as add_row_group records a group.
  void add_placed_row_group(const RowGroupShape& shape, std::size_t line_length) {
    if (!runs_shape_) runs_shape_ = shape;
    add_group_statement(shape, placed_row_length_, line_length);
    runs_.add_in_place(shape.file_count, placed_row_length_, line_length);
  }
  // A point to cut back to: the statements recorded so far.
  std::size_t mark();
  // Only while nothing recorded is with the writer: before `hand_over`, or once
  // `wait_until_written` has returned. It does not wait itself, as a thread working ahead cuts
  // back while the run may be tearing the writer down.
  void cut_back(std::size_t mark);
  // Writes every statement recorded before `mark` to its stream, in order. When the streams
  // write in the background, their writer thread takes them from here, without a copy: nothing
  // may be recorded or cut back before `wait_until_written` returns, and a capture handed over
  // is waited on (or gone) before its writer is.
  void hand_over(std::size_t mark);
  void wait_until_written();

 private:
  ByteRun bytes_;
  // The group whose rows (`row_length` bytes each) and line are the next in the runs joins the
  // open statement of groups in runs when it has that statement's pieces and ends, which is
  // nearly always and done here; else it opens a statement of its own.
  void add_group_statement(const RowGroupShape& shape, std::size_t row_length,
                           std::size_t line_length) {
    const std::size_t file_end = runs_.file_bytes() + row_length + line_end_length;
    const std::size_t line_end = runs_.lines.size() + line_length + line_end_length;
    runs_.groups.push_back(
        {shape.head_length, shape.piece_count, static_cast<uint32_t>(line_length)});
    if (open_groups_ == no_open_groups || shape.piece_length != open_piece_length_ ||
        shape.end_length != open_end_length_) [[unlikely]] {
      open_group_statement(shape, file_end, line_end);
      return;
    }
    char* groups = bytes_.data() + open_groups_;
    std::memcpy(groups + offsetof(RunGroups, file_end), &file_end, sizeof file_end);
    std::memcpy(groups + offsetof(RunGroups, line_end), &line_end, sizeof line_end);
    std::size_t count = 0;
    std::memcpy(&count, groups + offsetof(RunGroups, entry_count), sizeof count);
    ++count;
    std::memcpy(groups + offsetof(RunGroups, entry_count), &count, sizeof count);
  }
  // A statement of groups in runs holding the group just added, which ends at the given offsets.
  void open_group_statement(const RowGroupShape& shape, std::size_t file_end, std::size_t line_end);

  static constexpr std::size_t no_open_groups = SIZE_MAX;

  RowRuns runs_;
  std::optional<RowGroupShape> runs_shape_;
  // The row length of the group place_row_group last made room for.
  std::size_t placed_row_length_ = 0;
  // Where the RunGroups of the statement that the next group may join lies in `bytes_`, and the
  // pieces and ends its groups have.
  std::size_t open_groups_ = no_open_groups;
  uint32_t open_piece_length_ = 0;
  uint32_t open_end_length_ = 0;
  // The writer the statements were last handed to, until they are written.
  BackgroundWriter* writer_ = nullptr;
  bool is_applied_ = true;
};

}  // namespace gridexposure::runtime
