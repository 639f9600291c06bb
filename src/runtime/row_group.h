// The write statements of one record, made as one group: a row on each of several files and one
// line on another stream.
//
// One by one, the statements of a group are: the head of each row, in the order of the files;
// then, piece by piece, the next piece of each row, in the order of the files; then the line;
// then the end of each row, in the order of the files, which ends that row's line. As long as no
// buffer fills among them, no byte of the group reaches the operating system before the group is
// done, so the rows may be written whole: that is what happens nearly always. A group in which a
// buffer fills, or whose line is handed over at once (an unbuffered stream), is applied statement
// by statement, so that a write refused part-way leaves every stream as those statements would.
#pragma once

#include <cstdint>
#include <string_view>

namespace gridexposure::runtime {

class OutputStream;

struct RowGroupShape {
  // The rows go to the files open on consecutive stream numbers, from `first_file` on.
  int32_t first_file = 0;
  uint32_t file_count = 0;
  // Every row is a head, `piece_count` pieces and an end; a row without a head has no pieces.
  uint32_t head_length = 0;
  uint32_t piece_length = 0;
  uint32_t piece_count = 0;
  uint32_t end_length = 0;
  OutputStream* line_stream = nullptr;
  int32_t head_statement = 0;
  int32_t piece_statement = 0;
  int32_t line_statement = 0;
  int32_t end_statement = 0;

  uint32_t row_length() const { return head_length + piece_length * piece_count + end_length; }
};

// `rows` holds the file_count rows back to back, each of shape.row_length() bytes, and `line`
// the line's text (both without line ends: the line and the row ends end their lines). Captured,
// handed to the writer thread or applied here, as any write statement.
void write_row_group(const RowGroupShape& shape, std::string_view rows, std::string_view line);

// Applies a group on this thread at once.
void apply_row_group(const RowGroupShape& shape, std::string_view rows, std::string_view line);

}  // namespace gridexposure::runtime
