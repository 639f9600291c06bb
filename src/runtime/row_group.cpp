/*
 * Writes one record's rows to several files and its line to another stream, choosing the cheapest
 * sequence of writes that leaves the streams as the separate statements would. A group goes first
 * to the thread's capture if there is one, then to the line stream's background writer, and
 * otherwise is applied here. Applying asks the streams' buffers what would be written out, before
 * anything is written, and picks one of three orders. The run functions gather many finished
 * groups, whose byte ranges can then be offered to the streams as single shares.
 */
#include "runtime/row_group.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "runtime/background_writer.h"
#include "runtime/output_stream.h"
#include "runtime/thread_role.h"

namespace gridexposure::runtime {
namespace {

constexpr std::string_view line_end = "\r\n";

OutputStream& file(const RowGroupShape& shape, uint32_t index) {
  return open_stream(shape.first_file + static_cast<int32_t>(index));
}

bool does_a_row_write_out(const RowGroupShape& shape) {
  // The line end counts too, since the row's last write adds it. All rows have one length, so a
  // single figure serves every file.
  const std::size_t length = shape.row_length() + line_end.size();
  for (uint32_t f = 0; f < shape.file_count; ++f) {
    if (file(shape, f).is_written_out_within(length)) return true;
  }
  return false;
}

void write_row_ends(const RowGroupShape& shape, GroupRows rows) {
  for (uint32_t f = 0; f < shape.file_count; ++f) {
    // With rows of 50 bytes and an end of 6, this takes the text from offset 44.
    file(shape, f).write_now(shape.end_statement, rows[f].substr(rows[f].size() - shape.end_length),
                             true);
  }
}

void apply_statement_by_statement(const RowGroupShape& shape, GroupRows rows,
                                  std::string_view line) {
  if (shape.head_length > 0) {
    for (uint32_t f = 0; f < shape.file_count; ++f) {
      file(shape, f).write_now(shape.head_statement, rows[f].substr(0, shape.head_length), false);
    }
  }
  for (uint32_t p = 0; p < shape.piece_count; ++p) {
    // With a head of 20 bytes and pieces of 8, piece 2 starts at 20 + 2 * 8 = 36.
    const std::size_t start = shape.head_length + std::size_t{p} * shape.piece_length;
    for (uint32_t f = 0; f < shape.file_count; ++f) {
      file(shape, f).write_now(shape.piece_statement, rows[f].substr(start, shape.piece_length),
                               false);
    }
  }
  shape.line_stream->write_now(shape.line_statement, line, true);
  write_row_ends(shape, rows);
}

// No row reaches the operating system, the line does: each row up to its end is as good as its
// head and pieces one by one.
void apply_around_the_line(const RowGroupShape& shape, GroupRows rows, std::string_view line) {
  // A row without a head is all end, so write_row_ends alone writes it.
  if (shape.head_length > 0) {
    for (uint32_t f = 0; f < shape.file_count; ++f) {
      file(shape, f).write_now(shape.head_statement,
                               rows[f].substr(0, rows[f].size() - shape.end_length), false);
    }
  }
  shape.line_stream->write_now(shape.line_statement, line, true);
  write_row_ends(shape, rows);
}

std::string_view slice(const ByteRun& run, std::size_t begin, std::size_t end) {
  return {run.data() + begin, end - begin};
}

}  // namespace

void ByteRun::grow_to(std::size_t needed) {
  // A run usually holds a chunk's worth of rows (a value file's rows of 1024 records with windows
  // of a year are about 200 KB): starting at this size spares it the copies of growing from a row
  // or two. Its pages are touched only as they are written.
  constexpr std::size_t first_capacity = std::size_t{256} << 10;
  // An empty run asked for 300 bytes gets 262144; when that is outgrown by a little it doubles to
  // 524288, and a larger need is met exactly. Growth moves the bytes, so pointers into the run
  // taken earlier no longer hold.
  const std::size_t capacity = std::max({needed, 2 * capacity_, first_capacity});
  auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

void RowRuns::add(GroupRows rows, std::string_view line) {
  if (files.size() < rows.count()) {
    files.resize(rows.count());
    // A new run has no capacity, so the noted least must fall to 0 or make_room would skip its
    // check. When only append grows a run, the old figure stays a valid lower bound.
    least_file_capacity_ = 0;
  }
  for (std::size_t f = 0; f < rows.count(); ++f) files[f].append(rows[f], line_end);
  lines.append(line, line_end);
}

void RowRuns::make_file_room(std::size_t file_count, std::size_t row_room) {
  if (files.size() < file_count) files.resize(file_count);
  for (std::size_t f = 0; f < file_count; ++f) files[f].room(row_room);
  std::size_t least = files.empty() ? 0 : SIZE_MAX;
  for (const ByteRun& run : files) least = std::min(least, run.capacity());
  least_file_capacity_ = least;
}

void RowRuns::cut_back(std::size_t file_bytes, std::size_t line_bytes, std::size_t group_count) {
  // Cutting every file's run to one length keeps them equal, as file_bytes() reads only the first.
  // Capacities stay, so the noted least still holds.
  for (ByteRun& run : files) run.cut_back(file_bytes);
  lines.cut_back(line_bytes);
  groups.resize(group_count);
}

GroupRows packed_rows(const RowGroupShape& shape, std::string_view rows) {
  return GroupRows::packed(rows, shape.file_count, shape.row_length());
}

void write_row_group(const RowGroupShape& shape, std::string_view rows, std::string_view line) {
  write_row_group(shape, packed_rows(shape, rows), line);
}

void write_row_group(const RowGroupShape& shape, GroupRows rows, std::string_view line) {
  if (StatementCapture* capture = writes_capture_of_this_thread()) {
    capture->add_row_group(shape, rows, line);
    return;
  }
  if (BackgroundWriter* writer = shape.line_stream->background_writer()) {
    writer->hand_over_row_group(shape, rows, line);
    return;
  }
  apply_row_group(shape, rows, line);
}

void apply_row_group(const RowGroupShape& shape, GroupRows rows, std::string_view line) {
  // Rows are asked about before the line: a row that fills a buffer needs the full interleaving,
  // even if the line would be written out as well.
  if (does_a_row_write_out(shape)) {
    apply_statement_by_statement(shape, rows, line);
    return;
  }
  if (shape.line_stream->is_written_out_within(line.size() + line_end.size())) {
    apply_around_the_line(shape, rows, line);
    return;
  }
  // Nothing reaches the operating system before the group is done: every row whole.
  const int32_t first_statement =
      shape.head_length > 0 ? shape.head_statement : shape.end_statement;
  for (uint32_t f = 0; f < shape.file_count; ++f) {
    file(shape, f).write_now(first_statement, rows[f], true);
  }
  shape.line_stream->write_now(shape.line_statement, line, true);
}

bool whole_row_run_shares(const RowGroupShape& shape, const RowRuns& runs, std::size_t file_begin,
                          std::size_t file_end, std::size_t line_begin, std::size_t line_end,
                          std::vector<LinesShare>& shares) {
  shares.clear();
  for (uint32_t f = 0; f < shape.file_count; ++f) {
    // Every stream is asked before any share is added, so a refusal leaves the list empty.
    if (!file(shape, f).takes_whole(file_end - file_begin)) return false;
  }
  if (!shape.line_stream->takes_whole(line_end - line_begin)) return false;
  for (uint32_t f = 0; f < shape.file_count; ++f) {
    // The shares are views into the runs, which must not grow or go away until the shares are
    // written.
    shares.push_back(
        {&file(shape, f), shape.end_statement, slice(runs.files[f], file_begin, file_end)});
  }
  shares.push_back(
      {shape.line_stream, shape.line_statement, slice(runs.lines, line_begin, line_end)});
  return true;
}

}  // namespace gridexposure::runtime
