// Fuzz target of the whole-line read: any bytes as a file, read line by line with a small chunk
// size and with the default one, against the line rules written out plainly.
//
// Input: byte 0 gives the chunk size (1..64 bytes a read) and, in its top two bits, how many
// lines each whole-line read of a second pass may take (1, 2, 5 or 1000); the rest is the file,
// held in a memory file and opened by name as a monthly file is (stream 10). Small chunks put every
// line end, every CR LF pair and the 2056th byte of a long line across a chunk boundary somewhere.
//
// The rules: a line ends at LF, at CR LF or at a CR not followed by LF; a line of more than 2056
// bytes keeps its first 2056 and the rest is skipped up to and including the next LF (a lone CR
// does not end the skip, so a line of exactly 2056 bytes ended by a lone CR is still an ordinary
// line); the last line needs no line end; a file that ends with a line end has no further, empty
// line. After the end every further read says end again. The second pass takes whole lines
// several at a time wherever the reader has them (read_whole_lines), each other line one by one,
// and must give the same lines, each followed by its LF or CR LF in the bytes it appends, and
// the same line count.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "runtime/line_reader.h"
#include "runtime/stream_numbers.h"

namespace {

using gridexposure::runtime::after_line_end;
using gridexposure::runtime::line_buffer_length;
using gridexposure::runtime::LineReader;
using gridexposure::runtime::monthly_file_stream;

constexpr int32_t statement = 1;

std::vector<std::string> reference_lines(std::string_view input) {
  std::vector<std::string> lines;
  std::size_t p = 0;
  while (p < input.size()) {
    std::size_t end = input.find_first_of("\r\n", p);
    if (end == std::string_view::npos) end = input.size();
    if (end - p > line_buffer_length) {
      lines.emplace_back(input.substr(p, line_buffer_length));
      std::size_t lf = input.find('\n', p + line_buffer_length);
      p = lf == std::string_view::npos ? input.size() : lf + 1;
      continue;
    }
    lines.emplace_back(input.substr(p, end - p));
    p = end;
    if (p == input.size()) break;
    if (input[p] == '\r' && p + 1 < input.size() && input[p + 1] == '\n') ++p;
    ++p;
  }
  return lines;
}

// A file holding `bytes`, in memory, with a name that open() takes.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes) : fd_(memfd_create("fuzz_line_reader", 0)) {
    FUZZ_CHECK(fd_ >= 0, "memfd_create failed");
    std::size_t written = 0;
    while (written < bytes.size()) {
      ssize_t count = write(fd_, bytes.data() + written, bytes.size() - written);
      FUZZ_CHECK(count > 0, "writing the memory file failed");
      written += static_cast<std::size_t>(count);
    }
    name_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::string& name() const { return name_; }

 private:
  int fd_;
  std::string name_;
};

void check_reads(const MemoryFile& file, std::size_t chunk_bytes,
                 const std::vector<std::string>& expected) {
  LineReader reader(chunk_bytes);
  FUZZ_CHECK(reader.open(monthly_file_stream, file.name()), "the memory file did not open");
  std::string_view line;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    FUZZ_CHECK(reader.read_line(statement, line),
               "chunk %zu: the input ended after %zu lines, "
               "the reference has %zu",
               chunk_bytes, i, expected.size());
    FUZZ_CHECK(line.size() <= line_buffer_length, "chunk %zu: line %zu holds %zu bytes",
               chunk_bytes, i + 1, line.size());
    FUZZ_CHECK(line == expected[i],
               "chunk %zu: line %zu holds %zu bytes, the reference's %zu; they differ", chunk_bytes,
               i + 1, line.size(), expected[i].size());
  }
  FUZZ_CHECK(!reader.read_line(statement, line),
             "chunk %zu: a line after the reference's %zu lines", chunk_bytes, expected.size());
  FUZZ_CHECK(!reader.read_line(statement, line), "chunk %zu: a line after the end was met",
             chunk_bytes);
}

void check_whole_line_reads(const MemoryFile& file, std::size_t chunk_bytes, std::size_t most,
                            const std::vector<std::string>& expected) {
  LineReader reader(chunk_bytes);
  FUZZ_CHECK(reader.open(monthly_file_stream, file.name()), "the memory file did not open");
  std::vector<char> bytes;
  std::vector<std::size_t> line_ends;
  std::size_t count = 0;  // lines read
  std::string_view line;
  for (;;) {
    const std::size_t taken = reader.read_whole_lines(most, bytes, line_ends);
    FUZZ_CHECK(taken <= most && line_ends.size() >= taken, "%zu lines taken, at most %zu", taken,
               most);
    for (std::size_t i = line_ends.size() - taken; i < line_ends.size(); ++i, ++count) {
      const std::size_t begin = i == 0 ? 0 : after_line_end(bytes, line_ends[i - 1]);
      const std::size_t end = line_ends[i];
      FUZZ_CHECK(end < bytes.size() &&
                     (bytes[end] == '\n' ||
                      (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n')),
                 "line %zu is not followed by an LF or CR LF", count + 1);
      const std::string_view taken_line(bytes.data() + begin, line_ends[i] - begin);
      FUZZ_CHECK(count < expected.size() && taken_line == expected[count],
                 "chunk %zu, %zu at a time: line %zu of %zu bytes differs from the reference's",
                 chunk_bytes, most, count + 1, taken_line.size());
    }
    if (taken == 0) {
      if (!reader.read_line(statement, line)) break;
      FUZZ_CHECK(count < expected.size() && line == expected[count],
                 "chunk %zu, %zu at a time: line %zu read alone differs from the reference's",
                 chunk_bytes, most, count + 1);
      ++count;
      bytes.insert(bytes.end(), line.begin(), line.end());
      line_ends.push_back(bytes.size());
      bytes.push_back('\n');
    }
    FUZZ_CHECK(reader.line_number() == count, "line count %zu after %zu lines",
               reader.line_number(), count);
  }
  FUZZ_CHECK(count == expected.size(), "chunk %zu, %zu at a time: %zu lines, the reference has %zu",
             chunk_bytes, most, count, expected.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t chunk_bytes = data[0] % 64 + 1;
  static const std::size_t whole_lines_at_a_time[] = {1, 2, 5, 1000};
  const std::size_t most = whole_lines_at_a_time[data[0] >> 6];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> expected = reference_lines(input);
  const MemoryFile file(input);
  check_reads(file, chunk_bytes, expected);
  check_reads(file, gridexposure::runtime::input_chunk_bytes, expected);
  check_whole_line_reads(file, chunk_bytes, most, expected);
  check_whole_line_reads(file, gridexposure::runtime::input_chunk_bytes, most, expected);
  return 0;
}
