#include "check/table_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "runtime/file_descriptors.h"
#include "text/shortest_float.h"

namespace gridexposure::check {
namespace {

constexpr std::size_t buffer_bytes = std::size_t{1} << 20;
// Disk space a file is given ahead of its writes, at least, each time it runs out.
constexpr off_t preallocation_step = off_t{64} << 20;

// Writes the shortest round-trip text of `value` at `out`, which has room for
// most_real_characters; returns the end.
static_assert(most_real_characters >= text::shortest_float_room);
char* put_real(char* out, float value) {
  if (std::isnan(value)) return std::copy_n("NA", 2, out);
  if (std::isinf(value)) {
    if (value < 0) *out++ = '-';
    return std::copy_n("Inf", 3, out);
  }
  return text::put_shortest_float(out, value);
}

}  // namespace

// A plain loop: find_first_of looks up each byte of the value in the set with a call of its own.
bool needs_quotes(std::string_view value) {
  for (const char c : value) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

TableOutput::TableOutput(int fd, std::string name)
    : fd_(fd), name_(std::move(name)), buffer_(buffer_bytes) {}

bool TableOutput::open_file(const std::string& path, TableOutput& output) {
  const int fd =
      runtime::open_above_standard_streams(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  output.name_ = path;
  if (fd < 0) {
    output.error_number_ = errno;
    return false;
  }
  output.fd_ = fd;
  output.is_owned_ = true;
  struct stat status {};
  output.is_preallocating_ = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  output.buffer_.resize(buffer_bytes);
  return true;
}

TableOutput::~TableOutput() {
  if (is_owned_ && fd_ >= 0) {
    release_space_beyond_end();
    ::close(fd_);
  }
}

void TableOutput::make_room(std::size_t count) {
  if (!is_in_memory_) write_out();
  if (count <= room_left()) return;
  buffer_.resize(std::max(buffer_.size() * 2, used_ + count));
}

void TableOutput::text_beyond_room(std::string_view bytes) {
  // A piece as large as the buffer goes out as it is, after what the buffer holds.
  if (!is_in_memory_ && bytes.size() >= buffer_bytes) {
    write_out();
    write_bytes(bytes);
    return;
  }
  make_room(bytes.size());
  std::copy(bytes.begin(), bytes.end(), buffer_.data() + used_);
  used_ += bytes.size();
}

void TableOutput::block(std::string_view bytes) {
  constexpr std::size_t smallest_block = std::size_t{64} << 10;
  if (is_in_memory_ || bytes.size() < smallest_block) return text(bytes);
  write_out();
  write_bytes(bytes);
}

void TableOutput::field(std::string_view value) {
  if (!needs_quotes(value)) return text(value);
  text(csv_field(value));
}

void TableOutput::integer(int64_t value) {
  commit(put_integer_text(room(most_integer_characters), value));
}

void TableOutput::real(float value) {
  char* at = room(most_real_characters);
  commit(put_real(at, value));
}

void TableOutput::write_out() {
  write_bytes({buffer_.data(), used_});
  used_ = 0;
}

void TableOutput::preallocate(std::size_t count) {
  const off_t end = written_ + static_cast<off_t>(count);
  if (end <= allocated_) return;
  const off_t length = std::max(preallocation_step, end - allocated_);
  // The space is the file's, its size stays that of what is written: a file that cannot be
  // given space ahead (a full disk, a file system without it) is written as it comes.
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, allocated_, length) != 0) {
    is_preallocating_ = false;
    return;
  }
  allocated_ += length;
}

void TableOutput::release_space_beyond_end() {
  if (allocated_ > written_) ::ftruncate(fd_, written_);
  allocated_ = 0;
}

void TableOutput::write_bytes(std::string_view bytes) {
  if (is_preallocating_ && error_number_ == 0) preallocate(bytes.size());
  std::size_t done = 0;
  while (error_number_ == 0 && done < bytes.size()) {
    const ssize_t count = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (count >= 0) {
      done += static_cast<std::size_t>(count);
      written_ += count;
    } else if (errno != EINTR) {
      error_number_ = errno;
    }
  }
}

bool TableOutput::flush() {
  if (used_ > 0 && !is_in_memory_) write_out();
  return !has_failed();
}

bool TableOutput::close() {
  const bool is_written = flush();
  if (!is_owned_ || fd_ < 0) return is_written;
  release_space_beyond_end();
  const int status = ::close(fd_);
  fd_ = -1;
  if (status != 0 && error_number_ == 0) error_number_ = errno;
  return is_written && status == 0;
}

char* put_real_text(char* out, float value) {
  return put_real(out, value);
}

std::string real_text(float value) {
  char digits[32];
  return {digits, static_cast<std::size_t>(put_real(digits, value) - digits)};
}

std::string csv_field(std::string_view value) {
  if (!needs_quotes(value)) return std::string(value);
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace gridexposure::check
