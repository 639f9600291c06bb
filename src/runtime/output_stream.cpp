#include "runtime/output_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "runtime/background_writer.h"
#include "runtime/file_descriptors.h"
#include "runtime/report_registry.h"
#include "runtime/run_context.h"
#include "runtime/space_taken_ahead.h"
#include "runtime/termination.h"
#include "runtime/thread_role.h"
#include "text/field_splitter.h"
#include "text/output_forms.h"

namespace gridexposure::runtime {
namespace {

using namespace end_statements;
constexpr std::string_view line_end = "\r\n";
using OpenFile = StreamRegistry::OpenFile;

std::array<OpenFile, highest_stream_number + 1>& open_files() {
  return current_run().streams().files;
}

FileIdentity identity_of(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return {};
  return {status.st_dev, status.st_ino, true};
}

bool is_regular_file(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// An existing file with content must lose it at the first write. An empty one is left alone:
// truncating it would cost nothing in content but much in time, as some file systems then write
// the whole file out when it is closed.
bool has_content_to_discard(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
}

bool is_same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.is_known && b.is_known && a.device == b.device && a.inode == b.inode;
}

// Standard input and standard output take part in the same-file test only when they are regular
// files: truncating the file a run reads its records from, or writes its averages table to,
// would destroy it.
bool is_standard_stream_file(const FileIdentity& identity) {
  const StandardDescriptors& standard = current_run().descriptors();
  for (int fd : {standard.input, standard.output}) {
    if (is_regular_file(fd) && is_same_file(identity_of(fd), identity)) return true;
  }
  return false;
}

bool is_open_elsewhere(const FileIdentity& identity) {
  for (const OpenFile& file : open_files()) {
    if (file.stream && is_same_file(file.identity, identity)) return true;
  }
  return is_standard_stream_file(identity);
}

bool is_refused_for_writing(int error_number) {
  return error_number == EACCES || error_number == EPERM || error_number == EROFS;
}

// Empties the file open on `fd`. Some file systems (ext4 with auto_da_alloc) take a file emptied
// this way for one being replaced, and write out everything written to it since when the
// descriptor that emptied it is closed: at the end of the run, inside its time. That lasts only
// until some descriptor of the file is closed, so a second one, opened on the same file and
// closed at once while nothing is written yet, keeps the run's own writes as those of a new file.
int discard_content(int fd) {
  if (ftruncate(fd, 0) != 0) return errno;
  const std::string same_file = "/proc/self/fd/" + std::to_string(fd);
  int second = open_above_standard_streams(same_file.c_str(), O_WRONLY | O_NONBLOCK);
  if (second >= 0) ::close(second);
  return 0;
}

// Writes `first` and then `second`, in as few calls as the system allows.
int write_fully(int fd, std::string_view first, std::string_view second = {}) {
  while (!first.empty() || !second.empty()) {
    std::array<iovec, 2> parts{};
    int part_count = 0;
    for (std::string_view part : {first, second}) {
      if (!part.empty()) parts[part_count++] = {const_cast<char*>(part.data()), part.size()};
    }
    ssize_t written = ::writev(fd, parts.data(), part_count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    const std::size_t count = static_cast<std::size_t>(written);
    const std::size_t from_first = count < first.size() ? count : first.size();
    first.remove_prefix(from_first);
    second.remove_prefix(count - from_first);
  }
  return 0;
}

}  // namespace

OutputStream::OutputStream(int fd, int32_t number, std::string name, bool is_buffered,
                           bool is_read_only)
    : fd_(fd),
      number_(number),
      name_(std::move(name)),
      is_buffered_(is_buffered),
      is_read_only_(is_read_only),
      is_truncate_pending_(number != standard_output_stream && has_content_to_discard(fd)),
      may_take_space_(number != standard_output_stream && !is_read_only && is_regular_file(fd)) {
  if (may_take_space_) end_ = ::lseek(fd, 0, SEEK_CUR);
  if (end_ < 0) may_take_space_ = false;
  if (may_take_space_) watch_space_taken_ahead(fd);
}

void OutputStream::write(int32_t statement, std::string_view text, bool is_advancing) {
  if (StatementCapture* capture = writes_capture_of_this_thread()) {
    capture->add(*this, statement, text, is_advancing);
    return;
  }
  if (background_writer_ != nullptr) {
    background_writer_->hand_over_write(*this, statement, text, is_advancing);
    return;
  }
  write_now(statement, text, is_advancing);
}

void OutputStream::write_now(int32_t statement, std::string_view text, bool is_advancing) {
  if (is_read_only_) {
    runtime_error(Locus::on_stream(statement, number_, name_),
                  "Cannot write to file opened for READ");
  }
  append(statement, text);
  if (is_advancing) append(statement, line_end);
  is_open_line_ = !is_advancing;
  if (!is_buffered_) write_out(statement);
}

void OutputStream::append(int32_t statement, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t room = buffer_.size() - used_;
    std::size_t taken = bytes.size() < room ? bytes.size() : room;
    std::memcpy(buffer_.data() + used_, bytes.data(), taken);
    used_ += taken;
    bytes.remove_prefix(taken);
    if (used_ == buffer_.size()) write_out(statement);
  }
}

void OutputStream::flush(int32_t statement) {
  write_out(statement);
}

int OutputStream::write_out_quietly(std::string_view more) {
  if (has_failed_) return 0;
  const std::size_t count = used_ + more.size();
  if (is_truncate_pending_ && count > 0) {
    // An existing file keeps nothing of its old content once this run writes to it.
    is_truncate_pending_ = false;
    if (int error_number = discard_content(fd_); error_number != 0) return error_number;
    end_ = 0;
  }
  std::optional<WriteTakingSpace> taking_space;
  if (is_taking_space_for(count)) taking_space.emplace();
  if (taking_space && taking_space->may_take_space()) take_space_for(count);
  int error_number = write_fully(fd_, {buffer_.data(), used_}, more);
  used_ = 0;
  if (error_number != 0) {
    has_failed_ = true;
    // Space taken for bytes that were not written goes back.
    if (taking_space) give_back_space_beyond_end(fd_);
  }
  if (error_number == 0 && count > 0) has_written_out_ = true;
  end_ += static_cast<off_t>(count);
  return error_number;
}

// The file system takes a write into space it has already given the file in about a quarter less
// time than one into space it must find at the write. The space asked for is exactly that of the
// write-out that follows, so that the file never holds space beyond its end once written and a
// disk that fills up refuses the same bytes. A request refused (a full disk, a file system
// without it) leaves the write-out to find its space as it goes.
bool OutputStream::is_taking_space_for(std::size_t count) const {
  constexpr std::size_t smallest_write_out = std::size_t{64} << 10;
  return may_take_space_ && count >= smallest_write_out;
}

void OutputStream::take_space_for(std::size_t count) {
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, end_, static_cast<off_t>(count)) != 0) {
    may_take_space_ = false;
  }
}

void OutputStream::write_lines(int32_t statement, std::string_view lines) {
  if (int error_number = write_lines_quietly(lines); error_number != 0)
    fail(statement, error_number);
}

int OutputStream::write_lines_quietly(std::string_view lines) {
  is_open_line_ = false;
  const std::size_t total = used_ + lines.size();
  if (total < buffer_.size()) {
    std::memcpy(buffer_.data() + used_, lines.data(), lines.size());
    used_ = total;
    return 0;
  }
  const std::size_t going_out = total - total % buffer_.size() - used_;
  if (int error_number = write_out_quietly(lines.substr(0, going_out)); error_number != 0) {
    return error_number;
  }
  lines.remove_prefix(going_out);
  std::memcpy(buffer_.data(), lines.data(), lines.size());
  used_ = lines.size();
  return 0;
}

void OutputStream::fail(int32_t statement, int error_number) const {
  runtime_error(Locus::on_stream(statement, number_, name_), std::strerror(error_number));
}

void OutputStream::write_out(int32_t statement) {
  int error_number = write_out_quietly();
  if (error_number != 0) {
    runtime_error(Locus::on_stream(statement, number_, name_), std::strerror(error_number));
  }
}

int OutputStream::close_quietly() {
  if (is_open_line_ && is_file() && !is_read_only_) {
    is_open_line_ = false;
    if (buffer_.size() - used_ < line_end.size()) {
      if (int error_number = write_out_quietly(); error_number != 0) return error_number;
    }
    std::memcpy(buffer_.data() + used_, line_end.data(), line_end.size());
    used_ += line_end.size();
  }
  int error_number = write_out_quietly();
  if (is_file()) forget_space_taken_ahead(fd_);
  if (is_file() && ::close(fd_) != 0 && error_number == 0 && !has_failed_) error_number = errno;
  return error_number;
}

StreamRegistry::StreamRegistry(int standard_output_fd)
    : standard_output(standard_output_fd, standard_output_stream, "stdout",
                      is_regular_file(standard_output_fd), false) {}

void StreamRegistry::direct_writes_to(BackgroundWriter* writer) {
  background_writer_ = writer;
  standard_output.direct_writes_to(writer);
  for (OpenFile& file : files) {
    if (file.stream) file.stream->direct_writes_to(writer);
  }
}

OutputStream& standard_output() {
  return current_run().streams().standard_output;
}

OutputStream& open_for_writing(int32_t statement, int32_t number, std::string_view name) {
  std::string path(text::without_trailing_blanks(name));
  bool is_read_only = false;
  int fd = open_above_standard_streams(path.c_str(), O_WRONLY | O_CREAT, 0666);
  if (fd < 0 && is_refused_for_writing(errno)) {
    int refusal = errno;
    fd = open_above_standard_streams(path.c_str(), O_RDONLY);
    is_read_only = fd >= 0;
    if (fd < 0) errno = refusal;
  }
  const std::string activity =
      "opening value file " + path + " (unit " + std::to_string(number) + ") for writing";
  if (fd < 0) {
    std::string message = "Cannot open file '" + path + "': " + std::strerror(errno);
    runtime_error(Locus::on_unit(statement, number), message, activity);
  }
  FileIdentity identity = identity_of(fd);
  if (is_open_elsewhere(identity) || open_files().at(number).stream) {
    ::close(fd);
    runtime_error(Locus::on_unit(statement, number), "File already opened in another unit",
                  activity);
  }
  OpenFile& file = open_files().at(number);
  file.stream = std::make_unique<OutputStream>(fd, number, path, true, is_read_only);
  file.stream->direct_writes_to(current_run().streams().background_writer());
  file.identity = identity;
  return *file.stream;
}

OutputStream& open_stream(int32_t number) {
  return *open_files()[static_cast<std::size_t>(number)].stream;
}

void close_stream(int32_t statement, int32_t number) {
  settle_background_writing();
  OpenFile& file = open_files().at(number);
  if (!file.stream) return;
  std::unique_ptr<OutputStream> stream = std::move(file.stream);
  file.identity = {};
  if (int error_number = stream->close_quietly(); error_number != 0) {
    runtime_error(Locus::on_stream(statement, number, stream->name()), std::strerror(error_number));
  }
}

bool close_all_streams() {
  settle_background_writing();
  bool is_clean = true;
  for (OpenFile& file : open_files()) {
    if (!file.stream) continue;
    std::unique_ptr<OutputStream> stream = std::move(file.stream);
    file.identity = {};
    if (int error_number = stream->close_quietly(); error_number != 0) {
      report_runtime_error(
          Locus::on_stream(statement_close_at_end, stream->number(), stream->name()),
          std::strerror(error_number));
      is_clean = false;
    }
  }
  if (int error_number = standard_output().close_quietly(); error_number != 0) {
    report_runtime_error(Locus::on_stream(statement_close_at_end, standard_output_stream, "stdout"),
                         std::strerror(error_number));
    is_clean = false;
  }
  return is_clean;
}

std::string list_directed_line(std::initializer_list<ListItem> items) {
  std::string line = " ";
  bool is_previous_text = false;
  bool is_first = true;
  for (const ListItem& item : items) {
    if (!is_first && !(item.is_text && is_previous_text)) line += ' ';
    if (item.is_text) {
      line += item.text;
    } else {
      char digits[11];
      text::put_integer(digits, item.number, 11);
      line.append(digits, sizeof digits);
    }
    is_previous_text = item.is_text;
    is_first = false;
  }
  return line;
}

void write_list_directed(OutputStream& stream, int32_t statement,
                         std::initializer_list<ListItem> items) {
  stream.write(statement, list_directed_line(items));
}

}  // namespace gridexposure::runtime
