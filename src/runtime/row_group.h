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
//
// Groups made ahead of the run (record workers) are kept in runs: the rows of each file and the
// lines, back to back and in final form. Many such groups are written out together, in blocks of
// whole buffers, once every stream they touch has taken a write-out: a file that refuses every
// write is refused at its first write-out, which is always made statement by statement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace gridexposure::runtime {

// Every row and line in runs ends in CR LF.
inline constexpr std::size_t line_end_length = 2;

class OutputStream;

struct RowGroupShape {
  // The rows go to the files open on consecutive stream numbers, from `first_file` on.
  int32_t first_file = 0;
  uint32_t file_count = 0;
  OutputStream* line_stream = nullptr;
  int32_t head_statement = 0;
  int32_t piece_statement = 0;
  int32_t line_statement = 0;
  int32_t end_statement = 0;
  // Every row is a head, `piece_count` pieces and an end; a row without a head has no pieces.
  uint32_t head_length = 0;
  uint32_t piece_length = 0;
  uint32_t piece_count = 0;
  uint32_t end_length = 0;

  uint32_t row_length() const { return head_length + piece_length * piece_count + end_length; }
  // The same files, line stream and statements: groups that may share runs. These lie first,
  // without padding, so that one comparison of their bytes compares them all.
  bool has_streams_of(const RowGroupShape& other) const;
};

inline constexpr std::size_t row_group_streams_bytes = offsetof(RowGroupShape, head_length);
static_assert(offsetof(RowGroupShape, line_stream) == 2 * sizeof(int32_t) &&
                  offsetof(RowGroupShape, head_statement) == 2 * sizeof(int32_t) + sizeof(void*) &&
                  row_group_streams_bytes == 6 * sizeof(int32_t) + sizeof(void*),
              "the streams of a row group shape lie first, without padding");

inline bool RowGroupShape::has_streams_of(const RowGroupShape& other) const {
  return std::memcmp(this, &other, row_group_streams_bytes) == 0;
}

// Bytes appended a row or line at a time, each followed by its line end: one check of the room
// and two copies per append, where a vector's range inserts cost a call each.
class ByteRun {
 public:
  const char* data() const { return bytes_.get(); }
  char* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  // Appends `text` and `line_end`.
  void append(std::string_view text, std::string_view line_end) {
    const std::size_t needed = size_ + text.size() + line_end.size();
    if (needed > capacity_) grow_to(needed);
    char* place = bytes_.get() + size_;
    std::memcpy(place, text.data(), text.size());
    std::memcpy(place + text.size(), line_end.data(), line_end.size());
    size_ = needed;
  }
  // Room for `count` bytes after the last, to be written in place and then taken by `extend`.
  char* room(std::size_t count) {
    if (size_ + count > capacity_) grow_to(size_ + count);
    return bytes_.get() + size_;
  }
  char* end() { return bytes_.get() + size_; }
  // Takes `count` bytes written in place after the last (no more than the room asked for).
  void extend(std::size_t count) { size_ += count; }
  // Takes the `length` bytes written in place after the last and ends them with CR LF, within
  // the room asked for.
  void end_line_in_place(std::size_t length) {
    char* end = bytes_.get() + size_ + length;
    end[0] = '\r';
    end[1] = '\n';
    size_ += length + 2;
  }
  // Back to the first `size` bytes (no more than there are).
  void cut_back(std::size_t size) { size_ = size; }

 private:
  void grow_to(std::size_t needed);

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The rows of one group, one per file, each without its line end: back to back in one text, or
// each at the same place of its file's run.
class GroupRows {
 public:
  static GroupRows packed(std::string_view rows, uint32_t count, std::size_t length) {
    return GroupRows(rows.data(), nullptr, 0, count, length);
  }
  static GroupRows in_runs(const std::vector<ByteRun>& runs, std::size_t start, uint32_t count,
                           std::size_t length) {
    return GroupRows(nullptr, &runs, start, count, length);
  }

  uint32_t count() const { return count_; }
  std::string_view operator[](std::size_t file) const {
    const char* start =
        packed_ != nullptr ? packed_ + file * length_ : (*runs_)[file].data() + start_;
    return {start, length_};
  }

 private:
  GroupRows(const char* packed, const std::vector<ByteRun>* runs, std::size_t start, uint32_t count,
            std::size_t length)
      : packed_(packed), runs_(runs), start_(start), count_(count), length_(length) {}

  const char* packed_;
  const std::vector<ByteRun>* runs_;
  std::size_t start_;
  uint32_t count_;
  std::size_t length_;
};

// The rows and lines of groups of one set of streams, each followed by its CR LF: one run per
// file and one of the lines.
struct RowRuns {
  // What sets one group apart from another of the same streams: its head, its piece count and
  // its line's length.
  struct GroupLengths {
    uint32_t head_length;
    uint32_t piece_count;
    uint32_t line_length;
  };

  std::vector<ByteRun> files;
  ByteRun lines;
  // The lengths of each group, in order; kept by the capture that records the groups.
  std::vector<GroupLengths> groups;

  // Appends one group; `rows` holds one row per file.
  void add(GroupRows rows, std::string_view line);
  // Room for one group written in place: `rows.size()` rows of `row_length` bytes and a line of
  // at most `most_line_length`, each with `slack` bytes more that may be overwritten. Sets the
  // place of each row and of the line. The files' runs are equally long, so one comparison with
  // the least room among them stands for a check of each.
  void make_room(std::size_t row_length, std::size_t most_line_length, std::size_t slack,
                 std::span<char*> rows, char*& line) {
    const std::size_t row_room = row_length + line_end_length + slack;
    if (files.size() < rows.size() || file_bytes() + row_room > least_file_capacity_) [[unlikely]] {
      make_file_room(rows.size(), row_room);
    }
    for (std::size_t f = 0; f < rows.size(); ++f) rows[f] = files[f].end();
    line = lines.room(most_line_length + line_end_length + slack);
  }
  // Takes the group written in place after `make_room`, ending every row and the line.
  void add_in_place(std::size_t file_count, std::size_t row_length, std::size_t line_length) {
    for (std::size_t f = 0; f < file_count; ++f) files[f].end_line_in_place(row_length);
    lines.end_line_in_place(line_length);
  }
  // Back to the first `file_bytes` of every file's run, the first `line_bytes` of the lines and
  // the first `group_count` groups' lengths.
  void cut_back(std::size_t file_bytes, std::size_t line_bytes, std::size_t group_count);
  std::size_t file_bytes() const { return files.empty() ? 0 : files[0].size(); }

 private:
  // Grows the first `file_count` files' runs to take `row_room` bytes more each, adding runs
  // where there are fewer, and notes the least room of all.
  void make_file_room(std::size_t file_count, std::size_t row_room);

  // No more than the capacity of any file's run; 0 whenever a run may have been added since.
  std::size_t least_file_capacity_ = 0;
};

// Captured, handed to the writer thread or applied here, as any write statement. `rows` holds
// the file_count rows back to back, each of shape.row_length() bytes, and `line` the line's text
// (both without line ends: the line and the row ends end their lines).
void write_row_group(const RowGroupShape& shape, std::string_view rows, std::string_view line);
void write_row_group(const RowGroupShape& shape, GroupRows rows, std::string_view line);

// Applies a group on this thread at once.
void apply_row_group(const RowGroupShape& shape, GroupRows rows, std::string_view line);

// One stream's share of a block of groups in runs: whole lines, each ending in CR LF, that the
// stream takes as write_lines takes them.
struct LinesShare {
  OutputStream* stream;
  int32_t statement;
  std::string_view lines;
  int error_number = 0;  // of a refusal met writing the share quietly
};

// The shares of the groups of `shape`'s streams that lie in `runs` between the given offsets,
// one per file in file order and then the line stream's, into `shares`, when every stream takes
// its share whole (returns true); returns false, with `shares` empty, when the groups must go
// group by group. Written in the order of `shares`, they are the groups applied in turn.
bool whole_row_run_shares(const RowGroupShape& shape, const RowRuns& runs, std::size_t file_begin,
                          std::size_t file_end, std::size_t line_begin, std::size_t line_end,
                          std::vector<LinesShare>& shares);

// The rows of `shape` packed back to back in `rows`.
GroupRows packed_rows(const RowGroupShape& shape, std::string_view rows);

}  // namespace gridexposure::runtime
