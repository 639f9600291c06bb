// Output streams: standard output (stream 6) and the files opened for writing (value files,
// streams 20 + i), each known by its stream number.
//
// Every line written ends with CR LF on every platform; nothing else is translated. A write
// statement appends its text and either ends the line or leaves it open, so that the next write
// to the same stream continues it. Files and a standard output that is a regular file go through
// a buffer of 8192 bytes, written out each time it fills; a standard output that is a terminal or
// a pipe is handed each statement's text as the statement ends, so progress lines appear at once.
// Any refusal of the operating system to take the bytes is a fatal runtime error naming the
// statement and the stream.
//
// Where a write statement goes is the stream's own: to the writer thread that the stream's writes
// are directed to while the record stage writes in the background (runtime/background_writer.h),
// else applied at once; `write_now` always applies it. Only a thread working ahead of the run
// (the record workers of exposure/record_workers.cpp and the loading workers of
// store/monthly_files.cpp, each inside a WorkingAhead guard of runtime/thread_role.h) keeps its
// statements instead, in that thread's StatementCapture: they reach their streams only when the
// run hands the capture over, in order (or never, when the run redoes that work itself).
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/stream_numbers.h"

namespace gridexposure::runtime {

inline constexpr std::size_t output_buffer_bytes = 8192;

class BackgroundWriter;

class OutputStream {
 public:
  OutputStream(int fd, int32_t number, std::string name, bool is_buffered, bool is_read_only);
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // One formatted write statement: `text`, then CR LF when `is_advancing`. On a thread working
  // ahead of the run it is captured instead (runtime/thread_role.h); otherwise it is handed to
  // the stream's background writer, when it has one, or applied here.
  void write(int32_t statement, std::string_view text, bool is_advancing = true);
  // The same statement, applied on this thread at once.
  void write_now(int32_t statement, std::string_view text, bool is_advancing);
  // Hands every byte written so far to the operating system.
  void flush(int32_t statement);
  // Ends an open line (files only), writes out the buffer and closes the descriptor. Returns the
  // error number of a failure, 0 on success; `close_stream` turns it into the fatal error.
  int close_quietly();

  // Whether `count` more bytes would reach the operating system (the buffer fills, or the stream
  // is not buffered) or be refused (a file opened for reading only).
  bool is_written_out_within(std::size_t count) const {
    return !is_buffered_ || is_read_only_ || used_ + count >= buffer_.size();
  }

  // Whether `count` bytes of whole lines may go out in blocks of whole buffers rather than as
  // their statements would write them out: the stream has already taken a write-out (so it is
  // not one that refuses every write), or the bytes fill no buffer.
  bool takes_whole(std::size_t count) const {
    return is_buffered_ && !is_read_only_ && !has_failed_ &&
           (has_written_out_ || used_ + count < buffer_.size());
  }
  // Appends `lines`, whole lines each ending in CR LF, as their write statements would, but
  // writes every buffer they fill out together, in one call, once the last is full. A refusal
  // of the operating system is the fatal error of `statement`.
  void write_lines(int32_t statement, std::string_view lines);
  // write_lines without the fatal error: returns the error number of a refusal, 0 on success.
  int write_lines_quietly(std::string_view lines);
  // The fatal error of `statement` on this stream for the refusal `error_number`.
  [[noreturn]] void fail(int32_t statement, int error_number) const;

  // The writer thread this stream's statements are handed to, or nullptr when they are applied
  // at once; set only by the run's own thread while no other thread writes.
  BackgroundWriter* background_writer() const { return background_writer_; }
  void direct_writes_to(BackgroundWriter* writer) { background_writer_ = writer; }

  int32_t number() const { return number_; }
  const std::string& name() const { return name_; }
  bool is_open_line() const { return is_open_line_; }
  bool is_file() const { return number_ != standard_output_stream; }
  bool is_buffered() const { return is_buffered_; }

 private:
  void append(int32_t statement, std::string_view bytes);
  void write_out(int32_t statement);
  // Writes out the buffer, then `more`; the buffer is empty after it.
  int write_out_quietly(std::string_view more = {});
  // Asks the file system for the disk space of a large write-out just before it is written.
  bool is_taking_space_for(std::size_t count) const;
  void take_space_for(std::size_t count);

  int fd_;
  BackgroundWriter* background_writer_ = nullptr;
  int32_t number_;
  std::string name_;
  bool is_buffered_;
  bool is_read_only_;
  bool is_open_line_ = false;
  bool is_truncate_pending_;
  bool has_failed_ = false;
  bool has_written_out_ = false;
  // A value file that is a regular file takes the space of its large write-outs first; `end_` is
  // where its next byte goes.
  bool may_take_space_;
  off_t end_ = 0;
  std::size_t used_ = 0;
  std::array<char, output_buffer_bytes> buffer_;
};

inline constexpr int32_t highest_stream_number = 127;

// The file a descriptor refers to, by device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool is_known = false;
};

// What one run has open for writing: its standard output and the files, by stream number
// (runtime/run_context.h).
struct StreamRegistry {
  explicit StreamRegistry(int standard_output_fd);

  struct OpenFile {
    std::unique_ptr<OutputStream> stream;
    FileIdentity identity;
  };
  OutputStream standard_output;
  std::array<OpenFile, highest_stream_number + 1> files;

  // Directs the statements of every stream, and of those opened from now on, to `writer`
  // (nullptr: each stream applies them itself).
  void direct_writes_to(BackgroundWriter* writer);
  BackgroundWriter* background_writer() const { return background_writer_; }

 private:
  BackgroundWriter* background_writer_ = nullptr;
};

// Standard output, stream 6, of the current run. Buffered when it is a regular file.
OutputStream& standard_output();

// Opens `name` (trailing blanks ignored) for writing on stream `number` of the current run: creates
// the file when missing; an existing file is overwritten from the first write on. Fatal errors: the
// file cannot be created or opened; the same file (device and inode) is already open on another
// stream. An existing file that can only be read is opened for reading, and its first write is
// the fatal error "Cannot write to file opened for READ".
OutputStream& open_for_writing(int32_t statement, int32_t number, std::string_view name);

// The stream open on `number`; only for a number known to be open.
OutputStream& open_stream(int32_t number);

// Close: ends an open line with CR LF, writes out the buffer and releases the stream.
void close_stream(int32_t statement, int32_t number);

// Closes every stream still open, in stream-number order, standard output last (written out,
// its open line left as it is). Reports each failure without ending the run; returns whether
// every stream closed cleanly.
bool close_all_streams();

// One item of a list-directed line: a text or a 32-bit integer.
struct ListItem {
  ListItem(std::string_view text) : is_text(true), text(text) {}
  ListItem(const char* text) : is_text(true), text(text) {}
  ListItem(int32_t number) : is_text(false), number(number) {}
  bool is_text;
  std::string_view text;
  int32_t number = 0;
};

// A list-directed line: one leading blank; each integer after one blank, right-aligned in 11
// characters; two texts in a row back to back. Always ends the line.
std::string list_directed_line(std::initializer_list<ListItem> items);
void write_list_directed(OutputStream& stream, int32_t statement,
                         std::initializer_list<ListItem> items);

}  // namespace gridexposure::runtime
