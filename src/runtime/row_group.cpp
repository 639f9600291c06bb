#include "runtime/row_group.h"

#include "runtime/background_writer.h"
#include "runtime/output_stream.h"
#include "runtime/thread_role.h"

namespace gridexposure::runtime {
namespace {

constexpr std::size_t line_end_length = 2;

OutputStream& file(const RowGroupShape& shape, uint32_t index) {
  return open_stream(shape.first_file + static_cast<int32_t>(index));
}

std::string_view row_of(const RowGroupShape& shape, std::string_view rows, uint32_t file) {
  const std::size_t length = shape.row_length();
  return rows.substr(file * length, length);
}

bool does_a_row_write_out(const RowGroupShape& shape) {
  const std::size_t length = shape.row_length() + line_end_length;
  for (uint32_t f = 0; f < shape.file_count; ++f) {
    if (file(shape, f).is_written_out_within(length)) return true;
  }
  return false;
}

void write_row_ends(const RowGroupShape& shape, std::string_view rows) {
  for (uint32_t f = 0; f < shape.file_count; ++f) {
    std::string_view row = row_of(shape, rows, f);
    file(shape, f).write_now(shape.end_statement, row.substr(row.size() - shape.end_length), true);
  }
}

void apply_statement_by_statement(const RowGroupShape& shape, std::string_view rows,
                                  std::string_view line) {
  if (shape.head_length > 0) {
    for (uint32_t f = 0; f < shape.file_count; ++f) {
      file(shape, f).write_now(shape.head_statement,
                               row_of(shape, rows, f).substr(0, shape.head_length), false);
    }
  }
  for (uint32_t p = 0; p < shape.piece_count; ++p) {
    const std::size_t start = shape.head_length + std::size_t{p} * shape.piece_length;
    for (uint32_t f = 0; f < shape.file_count; ++f) {
      file(shape, f).write_now(shape.piece_statement,
                               row_of(shape, rows, f).substr(start, shape.piece_length), false);
    }
  }
  shape.line_stream->write_now(shape.line_statement, line, true);
  write_row_ends(shape, rows);
}

// No row reaches the operating system, the line does: each row up to its end is as good as its
// head and pieces one by one.
void apply_around_the_line(const RowGroupShape& shape, std::string_view rows,
                           std::string_view line) {
  if (shape.head_length > 0) {
    for (uint32_t f = 0; f < shape.file_count; ++f) {
      std::string_view row = row_of(shape, rows, f);
      file(shape, f).write_now(shape.head_statement, row.substr(0, row.size() - shape.end_length),
                               false);
    }
  }
  shape.line_stream->write_now(shape.line_statement, line, true);
  write_row_ends(shape, rows);
}

}  // namespace

void write_row_group(const RowGroupShape& shape, std::string_view rows, std::string_view line) {
  if (StatementCapture* capture = writes_capture_of_this_thread()) {
    capture->add_row_group(shape, rows, line);
    return;
  }
  if (is_writing_in_background()) {
    hand_over_row_group(shape, rows, line);
    return;
  }
  apply_row_group(shape, rows, line);
}

void apply_row_group(const RowGroupShape& shape, std::string_view rows, std::string_view line) {
  if (does_a_row_write_out(shape)) {
    apply_statement_by_statement(shape, rows, line);
    return;
  }
  if (shape.line_stream->is_written_out_within(line.size() + line_end_length)) {
    apply_around_the_line(shape, rows, line);
    return;
  }
  // Nothing reaches the operating system before the group is done: every row whole.
  const int32_t first_statement =
      shape.head_length > 0 ? shape.head_statement : shape.end_statement;
  for (uint32_t f = 0; f < shape.file_count; ++f) {
    file(shape, f).write_now(first_statement, row_of(shape, rows, f), true);
  }
  shape.line_stream->write_now(shape.line_statement, line, true);
}

}  // namespace gridexposure::runtime
