// Where gridcheck writes: standard output, standard error and the files its options name, each
// through a buffer of 1 MiB written out whole, and the CSV forms of its fields.
//
// A refusal of the operating system to take the bytes (a full disk, a closed standard output)
// is remembered with its error number; the first write after it writes nothing, and the tool
// ends with exit status 2 saying which file failed. Numbers are written as the shortest decimal
// text that reads back to the same single-precision value (the bytes std::to_chars writes, by
// text/shortest_float.h), "NA" for a NaN and "Inf" for an infinity, so that R and pandas read
// them as numbers.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/output_forms.h"
#include "text/shortest_float.h"

namespace gridexposure::check {

// Bytes owned by a table, left as they come when they are made or grown: a buffer's bytes are
// written before they are read, and zeroing a piece that grows to megabytes costs as much as
// writing it. A growth copies only the bytes kept.
class TableBytes {
 public:
  TableBytes() = default;
  explicit TableBytes(std::size_t size)
      : bytes_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}

  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  char& operator[](std::size_t at) { return bytes_[at]; }

  // `size` bytes, of which the first `kept` are those held now.
  void resize(std::size_t size, std::size_t kept) {
    auto grown = std::make_unique_for_overwrite<char[]>(size);
    std::copy_n(bytes_.get(), std::min({kept, size_, size}), grown.get());
    bytes_ = std::move(grown);
    size_ = size;
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

// A CSV field as `TableOutput::field` writes it, and whether it must be quoted (it holds ',',
// '"', CR or LF).
std::string csv_field(std::string_view value);
// Inline, and a plain loop: find_first_of looks up each byte of the value in the set with a call
// of its own.
inline bool needs_csv_quotes(std::string_view value) {
  for (const char c : value) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

// The first and the last `Word` of a piece of one to two words' length, which overlap when it is
// shorter than two: read and written as two fixed-size copies instead of a copy of a length known
// only at run time, which would be a call.
template <typename Word>
struct PieceEnds {
  Word head;
  Word tail;
};
template <typename Word>
PieceEnds<Word> read_piece_ends(const char* from, std::size_t count) {
  PieceEnds<Word> ends;
  __builtin_memcpy(&ends.head, from, sizeof(Word));
  __builtin_memcpy(&ends.tail, from + count - sizeof(Word), sizeof(Word));
  return ends;
}
template <typename Word>
char* put_piece_ends(char* out, PieceEnds<Word> ends, std::size_t count) {
  __builtin_memcpy(out, &ends.head, sizeof(Word));
  __builtin_memcpy(out + count - sizeof(Word), &ends.tail, sizeof(Word));
  return out + count;
}

// Copies `bytes` to `out` and returns the end; inline, for the ids, words and short texts of a
// row.
inline char* put_bytes(char* out, std::string_view bytes) {
  const char* const from = bytes.data();
  const std::size_t count = bytes.size();
  if (count >= 8 && count <= 16) {
    return put_piece_ends(out, read_piece_ends<uint64_t>(from, count), count);
  }
  if (count >= 4 && count < 8) {
    return put_piece_ends(out, read_piece_ends<uint32_t>(from, count), count);
  }
  if (count > 16) {
    __builtin_memcpy(out, from, count);
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = from[i];
  }
  return out + count;
}

// The room a field's CSV text may take: every byte doubled and two quotes.
inline std::size_t field_room(std::string_view value) {
  return 2 * value.size() + 2;
}

// Whether a byte of `word` lies below 0x2d: every byte a CSV field is quoted for (',', '"', CR,
// LF) does, and no digit or letter does.
inline bool has_byte_below_minus(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101;
  constexpr uint64_t highs = 0x8080808080808080;
  return ((word - ones * 0x2d) & ~word & highs) != 0;
}

// Writes `value` as a CSV field (as `TableOutput::field`) at `out`, which has `field_room(value)`
// bytes of room; returns the end. A value of 4 to 16 bytes without a byte below 0x2d is read
// and written as two overlapping words, checked at once.
inline char* put_field(char* out, std::string_view value) {
  const char* const from = value.data();
  const std::size_t count = value.size();
  if (count >= 8 && count <= 16) {
    const PieceEnds<uint64_t> ends = read_piece_ends<uint64_t>(from, count);
    if (!has_byte_below_minus(ends.head) && !has_byte_below_minus(ends.tail)) {
      return put_piece_ends(out, ends, count);
    }
  } else if (count >= 4 && count < 8) {
    const PieceEnds<uint32_t> ends = read_piece_ends<uint32_t>(from, count);
    if (!has_byte_below_minus(ends.head | (uint64_t{ends.tail} << 32))) {
      return put_piece_ends(out, ends, count);
    }
  }
  if (!needs_csv_quotes(value)) return put_bytes(out, value);
  *out++ = '"';
  for (const char c : value) {
    if (c == '"') *out++ = '"';
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

class TableOutput {
 public:
  // A table kept in memory, never written out: a piece of output made ahead on another thread.
  struct InMemory {};
  static constexpr InMemory in_memory{};
  explicit TableOutput(InMemory) : is_in_memory_(true), buffer_(std::size_t{1} << 16) {}

  // Standard output (fd 1) or standard error (fd 2), under a name for the error message.
  TableOutput(int fd, std::string name);
  // Creates or truncates `path` for writing; false (with the error number) when it cannot.
  static bool open_file(const std::string& path, TableOutput& output);
  TableOutput() = default;
  ~TableOutput();
  TableOutput(const TableOutput&) = delete;
  TableOutput& operator=(const TableOutput&) = delete;

  void text(std::string_view bytes) {
    if (bytes.size() > room_left()) return text_beyond_room(bytes);
    put_bytes(buffer_.data() + used_, bytes);
    used_ += bytes.size();
  }
  void character(char c) {
    if (room_left() == 0) make_room(1);
    buffer_[used_++] = c;
  }
  // A large piece made elsewhere (a chunk's rows): written out as it is, after what the buffer
  // holds, instead of being copied into the buffer first.
  void block(std::string_view bytes);
  // A CSV field, quoted when it holds ',', '"', CR or LF.
  void field(std::string_view value) { commit(put_field(room(field_room(value)), value)); }
  void integer(int64_t value);
  void real(float value);
  void separator() { character(','); }
  void end_row() { character('\n'); }

  // Room for `count` bytes written straight into the buffer at the pointer returned; `commit`
  // takes the end of what was written there.
  char* room(std::size_t count) {
    if (count > room_left()) make_room(count);
    return buffer_.data() + used_;
  }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

  // Writes out the buffer; false when any write has failed.
  bool flush();
  // Flushes and closes a file; false when any write or the close failed.
  bool close();

  // The bytes held, and how many (in memory: everything written since the last clear).
  std::string_view bytes() const { return {buffer_.data(), used_}; }
  std::size_t size() const { return used_; }
  void clear() { used_ = 0; }

  bool has_failed() const { return error_number_ != 0; }
  int error_number() const { return error_number_; }
  const std::string& name() const { return name_; }

 private:
  std::size_t room_left() const { return buffer_.size() - used_; }
  // Writes out the buffer (a file) or grows it (in memory) until `count` bytes fit.
  void make_room(std::size_t count);
  void text_beyond_room(std::string_view bytes);
  void write_out();
  void write_bytes(std::string_view bytes);
  // Gives a file disk space ahead of its end for a write-out of `count` bytes about to go out.
  void take_space_for(std::size_t count);

  int fd_ = -1;
  bool is_owned_ = false;
  bool is_in_memory_ = false;
  bool is_preallocating_ = false;  // a regular file this table opened
  off_t written_ = 0;
  std::string name_;
  TableBytes buffer_;
  std::size_t used_ = 0;
  int error_number_ = 0;
};

// The decimal text of `value`, the bytes std::to_chars writes, at `out`, which has room for
// `most_integer_characters`; returns its end. Inline, two digits at a time from the text layer's
// pairs: every row writes several small integers, and a call costs about as much as their digits.
inline constexpr std::size_t most_integer_characters = 20;
inline char* put_integer_text(char* out, int64_t value) {
  char* const room_end = out + most_integer_characters;
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  if (magnitude > UINT32_MAX) return std::to_chars(out, room_end, magnitude).ptr;
  auto rest = static_cast<uint32_t>(magnitude);
  // Most of a row's numbers (cells, months, counts) have one or two digits.
  if (rest < 10) {
    *out = static_cast<char>('0' + rest);
    return out + 1;
  }
  if (rest < 100) {
    __builtin_memcpy(out, text::digit_pairs + 2 * rest, 2);
    return out + 2;
  }
  // bit_width x 1233 / 4096 is the digit count of the smallest number of that width, less one,
  // or the count itself: one comparison tells. Static: a table of the function's own would be
  // built on the stack at every call.
  static constexpr std::array<uint32_t, 10> powers_of_ten = {
      1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  const uint32_t nonzero = rest | 1u;
  const int estimate = (static_cast<int>(std::bit_width(nonzero)) * 1233) >> 12;
  char* const end = out + estimate + (nonzero >= powers_of_ten[estimate] ? 1 : 0);
  char* at = end;
  for (; rest >= 100; rest /= 100) {
    at -= 2;
    __builtin_memcpy(at, text::digit_pairs + 2 * (rest % 100), 2);
  }
  if (rest >= 10) {
    __builtin_memcpy(at - 2, text::digit_pairs + 2 * rest, 2);
  } else {
    at[-1] = static_cast<char>('0' + rest);
  }
  return end;
}

// The shortest decimal text that reads back to `value`; "NA" for NaN, "Inf", "-Inf".
std::string real_text(float value);
// The same text written at `out`, which has room for `most_real_characters`; returns its end.
// Inline up to the shortest text of a finite value: most of the tables' numbers are.
inline constexpr std::size_t most_real_characters = 32;
// "NA" for a NaN, "Inf" or "-Inf" for an infinity.
char* put_nonfinite_text(char* out, float value);
inline char* put_real_text(char* out, float value) {
  static_assert(most_real_characters >= text::shortest_float_room);
  constexpr uint32_t exponent_bits = 0x7f800000;
  if ((std::bit_cast<uint32_t>(value) & exponent_bits) == exponent_bits) {
    return put_nonfinite_text(out, value);
  }
  return text::put_shortest_float(out, value);
}

}  // namespace gridexposure::check
