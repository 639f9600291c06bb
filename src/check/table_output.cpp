#include "check/table_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "runtime/file_descriptors.h"

namespace gridexposure::check {
namespace {

constexpr std::size_t buffer_bytes = std::size_t{1} << 20;

bool needs_quotes(std::string_view value) {
  return value.find_first_of(",\"\r\n") != std::string_view::npos;
}

// Writes the shortest round-trip text of `value` at `out`; returns the end.
char* put_real(char* out, char* end, float value) {
  if (std::isnan(value)) return std::copy_n("NA", 2, out);
  if (std::isinf(value)) {
    if (value < 0) *out++ = '-';
    return std::copy_n("Inf", 3, out);
  }
  return std::to_chars(out, end, value).ptr;
}

}  // namespace

TableOutput::TableOutput(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  buffer_.reserve(buffer_bytes);
}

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
  output.buffer_.reserve(buffer_bytes);
  return true;
}

TableOutput::~TableOutput() {
  if (is_owned_ && fd_ >= 0) ::close(fd_);
}

void TableOutput::text(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= buffer_bytes) write_out();
}

void TableOutput::character(char c) {
  buffer_.push_back(c);
  if (buffer_.size() >= buffer_bytes) write_out();
}

void TableOutput::field(std::string_view value) {
  text(csv_field(value));
}

void TableOutput::integer(int64_t value) {
  char digits[24];
  text({digits, static_cast<std::size_t>(std::to_chars(digits, digits + 24, value).ptr - digits)});
}

void TableOutput::real(float value) {
  char digits[32];
  text({digits, static_cast<std::size_t>(put_real(digits, digits + 32, value) - digits)});
}

void TableOutput::write_out() {
  std::size_t done = 0;
  while (error_number_ == 0 && done < buffer_.size()) {
    const ssize_t count = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (count >= 0) {
      done += static_cast<std::size_t>(count);
    } else if (errno != EINTR) {
      error_number_ = errno;
    }
  }
  buffer_.clear();
}

bool TableOutput::flush() {
  if (!buffer_.empty()) write_out();
  return !has_failed();
}

bool TableOutput::close() {
  const bool is_written = flush();
  if (!is_owned_ || fd_ < 0) return is_written;
  const int status = ::close(fd_);
  fd_ = -1;
  if (status != 0 && error_number_ == 0) error_number_ = errno;
  return is_written && status == 0;
}

std::string real_text(float value) {
  char digits[32];
  return {digits, static_cast<std::size_t>(put_real(digits, digits + 32, value) - digits)};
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
