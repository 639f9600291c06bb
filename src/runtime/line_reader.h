// Whole-line reads from standard input (stream 5) and from the monthly file being read
// (stream 10).
//
// A line ends at LF, at CR LF or at a CR not followed by LF; the last line of a file needs no line
// end, and a file that ends with a line end has no further, empty line. Of a line longer than
// 2056 characters the first 2056 are kept and the rest is skipped up to and including the next LF
// (a lone CR does not end the skip). No byte is treated specially otherwise. The line is given as
// a view of the characters kept, valid until the next read; the blank fill up to 2056 characters
// is implied, not written. Memory does not grow with the length of a line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/ending.h"

namespace gridexposure::runtime {

inline constexpr std::size_t line_buffer_length = 2056;
inline constexpr std::size_t input_chunk_bytes = 1 << 16;
// The readable bytes after buffered_lines(); zeros where nothing was read into them.
inline constexpr std::size_t buffered_lines_margin = 16;

// Where the line after one ending at `line_end` in `bytes` begins: after its LF or CR LF.
inline std::size_t after_line_end(const std::vector<char>& bytes, std::size_t line_end) {
  return line_end + (bytes[line_end] == '\r' ? 2 : 1);
}

class LineReader {
 public:
  // Standard input of the current run (runtime/run_context.h), stream 5, "stdin", until `open`
  // names a file. The input is read in chunks of `chunk_bytes`.
  explicit LineReader(std::size_t chunk_bytes = input_chunk_bytes);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens an existing file by relative name (trailing blanks ignored) on `stream`. Reports
  // whether it opened; a failure writes nothing.
  bool open(int32_t stream, std::string_view name);
  void close();

  // The next line, or false at the end of the input. A refusal of the operating system is the
  // fatal runtime error of `statement` on this stream, with the system's text.
  bool read_line(int32_t statement, std::string_view& line);
  // Up to `most` further lines at once, those that lie whole in the input already read, each
  // ended by an LF or a CR LF, with no other CR, and no longer than the line buffer: each is
  // appended to `bytes` followed by its line end, and the offset in `bytes` where it ends (at
  // its CR or LF) to `line_ends`. Returns how many; 0 when the next line is not such, and
  // read_line must take it. The lines are those read_line would have given, and they count as
  // read. The next line in `bytes` begins after the line end: see after_line_end.
  std::size_t read_whole_lines(std::size_t most, std::vector<char>& bytes,
                               std::vector<std::size_t>& line_ends);
  // The input already read from the next line on, up to and including the LF of the last line
  // that lies whole in it (empty when there is none), followed where it lies by at least
  // `buffered_lines_margin` readable bytes: a caller that takes whole lines from its start itself
  // says how many with take_buffered_lines.
  std::string_view buffered_lines() const;
  // Counts the first `lines` lines of buffered_lines(), `bytes` in all with their line ends, as
  // read: the next read begins after them. They must be lines read_line would have given.
  void take_buffered_lines(std::size_t bytes, std::size_t lines);
  // As read_line, but the end of the input is the fatal error "End of file".
  std::string_view read_line_or_end_of_file(int32_t statement);
  // That error, for a rule that returns it.
  ErrorEnding end_of_file(int32_t statement) const;

  // From now on a refusal of the operating system ends the input as if it were its end; the
  // run raises it with `raise_deferred_error` once everything read before it is done.
  void defer_read_errors() { is_deferring_errors_ = true; }
  bool has_deferred_error() const { return deferred_error_ != 0; }
  int deferred_error_number() const { return deferred_error_; }
  [[noreturn]] void raise_deferred_error(int32_t statement) const;

  int32_t stream() const { return stream_; }
  const std::string& name() const { return name_; }

  // How many lines the reads gave since the stream was opened: the number of the last line read.
  std::size_t line_number() const { return lines_read_; }
  // "reading line 18 of standard input", "reading line 3 of PM_Zuvo_NORTHCA4KM.201401.csv": the
  // activity of an error met in line `number` of this stream (see termination.h).
  std::string activity_of_line(std::size_t number) const;

 private:
  bool read_line_unchecked(int32_t statement, std::string_view& line);
  bool refill(int32_t statement);
  bool is_at_end(int32_t statement);
  void keep_in_line_buffer(std::string_view piece);
  void consume_line_end(int32_t statement, char terminator);
  void skip_rest_of_long_line(int32_t statement);

  int fd_ = -1;
  bool is_standard_input_ = false;
  int32_t stream_ = 0;
  std::string name_;
  std::size_t lines_read_ = 0;
  // Never zeroed: only bytes a read put there are looked at, and a reader whose file does not
  // open touches none of it.
  std::unique_ptr<char[]> input_;
  std::size_t input_bytes_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  bool is_input_exhausted_ = false;
  // The first CR at or after next_ in what was read, or end_; known once looked for since the
  // last refill.
  std::size_t next_carriage_return_ = 0;
  bool is_carriage_return_known_ = false;
  bool is_deferring_errors_ = false;
  int deferred_error_ = 0;
  std::size_t kept_ = 0;
  std::array<char, line_buffer_length> line_buffer_;
};

}  // namespace gridexposure::runtime
