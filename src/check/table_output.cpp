#include "check/table_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <optional>

#include "runtime/file_descriptors.h"
#include "runtime/space_taken_ahead.h"
#include "text/shortest_float.h"

namespace gridexposure::check {
namespace {

constexpr std::size_t buffer_bytes = std::size_t{1} << 20;

}  // namespace

TableOutput::TableOutput(int fd, std::string name)
    : fd_(fd), name_(std::move(name)), buffer_(buffer_bytes) {}

bool TableOutput::open_file(const std::string& path, TableOutput& output) {
  // The name is copied first: a copy that fails once the file is open would leave it open.
  output.name_ = path;
  const int fd =
      runtime::open_above_standard_streams(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    output.error_number_ = errno;
    return false;
  }
  output.fd_ = fd;
  output.is_owned_ = true;
  struct stat status {};
  output.is_preallocating_ = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (output.is_preallocating_) runtime::watch_space_taken_ahead(fd);
  output.buffer_.resize(buffer_bytes, 0);
  return true;
}

TableOutput::~TableOutput() {
  if (is_owned_ && fd_ >= 0) {
    runtime::forget_space_taken_ahead(fd_);
    ::close(fd_);
  }
}

void TableOutput::make_room(std::size_t count) {
  if (!is_in_memory_) write_out();
  if (count <= room_left()) return;
  // In memory a small piece grows eightfold, a large one twofold: a chunk's tables, which grow
  // from 64 KiB to a few MiB while they first fill, are then copied twice instead of five times.
  // The new bytes are not touched until written, so the growth takes address space, not memory.
  constexpr std::size_t small_piece_bytes = std::size_t{1} << 20;
  const std::size_t factor = buffer_.size() < small_piece_bytes ? 8 : 2;
  buffer_.resize(std::max(buffer_.size() * factor, used_ + count), used_);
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

void TableOutput::integer(int64_t value) {
  commit(put_integer_text(room(most_integer_characters), value));
}

void TableOutput::real(float value) {
  char* at = room(most_real_characters);
  commit(put_real_text(at, value));
}

void TableOutput::write_out() {
  write_bytes({buffer_.data(), used_});
  used_ = 0;
}

// The file system takes a write into space it has already given the file in less time than one
// into space it must find at the write. The space asked for is exactly that of the write-out
// that follows, so that a file holds no space beyond its end once written, and a disk that fills
// up refuses the same bytes. A request refused (a full disk, a file system without it) leaves the
// writes to find their space as they go.
void TableOutput::take_space_for(std::size_t count) {
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, written_, static_cast<off_t>(count)) != 0) {
    is_preallocating_ = false;
  }
}

void TableOutput::write_bytes(std::string_view bytes) {
  constexpr std::size_t smallest_write_out = std::size_t{64} << 10;
  std::optional<runtime::WriteTakingSpace> taking_space;
  if (is_preallocating_ && error_number_ == 0 && bytes.size() >= smallest_write_out) {
    taking_space.emplace();
    if (taking_space->may_take_space()) take_space_for(bytes.size());
  }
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
  // Space taken for bytes that were not written goes back.
  if (taking_space && error_number_ != 0) runtime::give_back_space_beyond_end(fd_);
}

bool TableOutput::flush() {
  if (used_ > 0 && !is_in_memory_) write_out();
  return !has_failed();
}

bool TableOutput::close() {
  const bool is_written = flush();
  if (!is_owned_ || fd_ < 0) return is_written;
  runtime::forget_space_taken_ahead(fd_);
  const int status = ::close(fd_);
  fd_ = -1;
  if (status != 0 && error_number_ == 0) error_number_ = errno;
  return is_written && status == 0;
}

char* put_nonfinite_text(char* out, float value) {
  if (std::isnan(value)) return std::copy_n("NA", 2, out);
  if (value < 0) *out++ = '-';
  return std::copy_n("Inf", 3, out);
}

std::string real_text(float value) {
  char digits[most_real_characters];
  return {digits, static_cast<std::size_t>(put_real_text(digits, value) - digits)};
}

std::string csv_field(std::string_view value) {
  if (!needs_csv_quotes(value)) return std::string(value);
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace gridexposure::check
