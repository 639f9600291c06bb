/*
 * Reads a descriptor in chunks and cuts the bytes into lines. The unread input is `input_[next_,
 * end_)`; `refill` replaces it only once it is used up, so a line that spans chunks is gathered in
 * `line_buffer_`, while one that lies whole in a chunk is given as a view of it. `read_line`
 * handles every kind of line; `read_whole_lines` and `buffered_lines` work only on what is already
 * buffered and never refill, so `read_line` has to move the input on when they give nothing.
 */
#include "runtime/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/file_descriptors.h"
#include "runtime/output_stream.h"
#include "runtime/run_context.h"
#include "runtime/stream_numbers.h"
#include "runtime/termination.h"
#include "text/field_splitter.h"

namespace gridexposure::runtime {
namespace {

constexpr char line_feed = '\n';
constexpr char carriage_return = '\r';

// The first CR or LF in [begin, end), or end.
const char* find_line_end(const char* begin, const char* end) {
  const void* lf = std::memchr(begin, line_feed, end - begin);
  const char* limit = lf ? static_cast<const char*>(lf) : end;
  // The CR is looked for only before the LF. Searching to `end` would scan the rest of the chunk
  // again for each line of a file without CRs.
  const void* cr = std::memchr(begin, carriage_return, limit - begin);
  return cr ? static_cast<const char*>(cr) : limit;
}

// The first CR in [begin, end), or end.
const char* find_carriage_return(const char* begin, const char* end) {
  const void* cr = std::memchr(begin, carriage_return, static_cast<std::size_t>(end - begin));
  return cr ? static_cast<const char*>(cr) : end;
}

}  // namespace

LineReader::LineReader(std::size_t chunk_bytes)
    : fd_(current_run().descriptors().input),
      is_standard_input_(true),
      stream_(standard_input_stream),
      name_("stdin"),
      input_(std::make_unique_for_overwrite<char[]>(chunk_bytes + buffered_lines_margin)),
      input_bytes_(chunk_bytes) {}

LineReader::~LineReader() {
  close();
}

bool LineReader::open(int32_t stream, std::string_view name) {
  // This comes before the new file is tried, so the buffered input is dropped even when the open
  // fails.
  close();
  std::string path(text::without_trailing_blanks(name));
  int fd = open_above_standard_streams(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  fd_ = fd;
  is_standard_input_ = false;
  stream_ = stream;
  name_ = std::move(path);
  lines_read_ = 0;
  next_ = end_ = 0;
  is_input_exhausted_ = false;
  is_carriage_return_known_ = false;
  return true;
}

void LineReader::close() {
  // Standard input belongs to whoever started the run; it stays open and readable.
  if (!is_standard_input_) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  next_ = end_ = 0;
  is_carriage_return_known_ = false;
}

bool LineReader::refill(int32_t statement) {
  if (is_input_exhausted_) return false;
  // The chunk is about to be overwritten, so no view into `input_` may be in use here. Equal
  // positions also keep `is_at_end` true if the read gives nothing.
  next_ = end_ = 0;
  is_carriage_return_known_ = false;
  for (;;) {
    ssize_t count = ::read(fd_, input_.get(), input_bytes_);
    if (count > 0) {
      end_ = static_cast<std::size_t>(count);
      // The array was allocated with this margin beyond `input_bytes_`, so the zeros fit even
      // after a full chunk.
      std::memset(input_.get() + end_, 0, buffered_lines_margin);
      return true;
    }
    if (count == 0) {
      is_input_exhausted_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    int error_number = errno;
    if (is_deferring_errors_) {
      deferred_error_ = error_number;
      // Marking the input as exhausted keeps later calls from reading the descriptor again after
      // the refusal.
      is_input_exhausted_ = true;
      return false;
    }
    // The line being read is not counted yet, hence the one more.
    runtime_error(Locus::on_stream(statement, stream_, name_), std::strerror(error_number),
                  activity_of_line(lines_read_ + 1));
  }
}

bool LineReader::is_at_end(int32_t statement) {
  return next_ == end_ && !refill(statement);
}

void LineReader::keep_in_line_buffer(std::string_view piece) {
  // Nothing is checked here: the caller makes sure the piece fits in what is left after `kept_`.
  std::memcpy(line_buffer_.data() + kept_, piece.data(), piece.size());
  kept_ += piece.size();
}

void LineReader::consume_line_end(int32_t statement, char terminator) {
  ++next_;
  // `is_at_end` may refill, so an LF that opens the next chunk is still taken as part of this CR
  // LF and does not give an empty line.
  if (terminator == carriage_return && !is_at_end(statement) && input_[next_] == line_feed) {
    ++next_;
  }
}

void LineReader::skip_rest_of_long_line(int32_t statement) {
  while (!is_at_end(statement)) {
    const char* begin = input_.get() + next_;
    const void* lf = std::memchr(begin, line_feed, end_ - next_);
    if (lf != nullptr) {
      next_ += static_cast<const char*>(lf) - begin + 1;
      return;
    }
    next_ = end_;
  }
}

bool LineReader::read_line(int32_t statement, std::string_view& line) {
  // A deferred refusal ends the input before the line it interrupted, which was never whole.
  if (!read_line_unchecked(statement, line) || deferred_error_ != 0) return false;
  ++lines_read_;
  return true;
}

bool LineReader::read_line_unchecked(int32_t statement, std::string_view& line) {
  // Input that stops right after a line end is caught here, so no empty line follows the last one.
  if (is_at_end(statement)) return false;
  kept_ = 0;
  bool is_in_line_buffer = false;
  std::string_view in_input;
  for (;;) {
    const char* begin = input_.get() + next_;
    const char* stop = find_line_end(begin, input_.get() + end_);
    std::size_t room = line_buffer_length - kept_;
    std::size_t length = static_cast<std::size_t>(stop - begin);
    // With 2000 characters kept from earlier chunks and 100 more before the line end, `room` is
    // 56: those 56 are copied and the rest skipped. A line of exactly 2056 does not come this way.
    if (length > room) {
      // More than the line buffer holds: keep what fits, skip the rest of the line.
      keep_in_line_buffer({begin, room});
      next_ += room;
      skip_rest_of_long_line(statement);
      line = {line_buffer_.data(), kept_};
      return true;
    }
    next_ += length;
    if (stop != input_.get() + end_) {
      char terminator = *stop;
      if (is_in_line_buffer) {
        keep_in_line_buffer({begin, length});
        line = {line_buffer_.data(), kept_};
      } else {
        in_input = {begin, length};
        line = in_input;
      }
      if (terminator == carriage_return && next_ + 1 == end_) {
        // The CR is the last byte read so far: the view must outlive the refill that tells
        // whether an LF follows.
        if (!is_in_line_buffer) keep_in_line_buffer(in_input);
        line = {line_buffer_.data(), kept_};
      }
      consume_line_end(statement, terminator);
      return true;
    }
    // No line end in this chunk: its tail is saved before `is_at_end` refills over it. If the
    // input ends there, what was kept is the last line.
    keep_in_line_buffer({begin, length});
    is_in_line_buffer = true;
    if (is_at_end(statement)) {
      line = {line_buffer_.data(), kept_};
      return true;
    }
  }
}

std::size_t LineReader::read_whole_lines(std::size_t most, std::vector<char>& bytes,
                                         std::vector<std::size_t>& line_ends) {
  if (deferred_error_ != 0 || next_ == end_) return 0;
  const char* const input = input_.get();
  const char* const input_end = input + end_;
  // The position found earlier holds until a refill or until `next_` passes it, as `read_line` and
  // `take_buffered_lines` can make it do. A chunk without CRs is thus searched once, with `end_`
  // as the answer.
  if (!is_carriage_return_known_ || next_carriage_return_ < next_) {
    next_carriage_return_ =
        static_cast<std::size_t>(find_carriage_return(input + next_, input_end) - input);
    is_carriage_return_known_ = true;
  }
  const char* const first = input + next_;
  const char* next_cr = input + next_carriage_return_;
  const std::size_t first_end = bytes.size();
  const char* p = first;
  std::size_t taken = 0;
  for (; taken < most; ++taken) {
    // The LF of a line short enough lies within the line buffer's length and two more bytes.
    const std::size_t rest = static_cast<std::size_t>(input_end - p);
    const void* found = std::memchr(p, line_feed, std::min(rest, line_buffer_length + 2));
    if (found == nullptr) break;
    const char* const lf = static_cast<const char*>(found);
    // A CR before the LF ends the line when it is the LF's; any other is a lone CR, which ends
    // a line of its own.
    const bool is_cr_lf = next_cr < lf;
    // A lone CR stops the batch before this line; `read_line` then takes it.
    if (is_cr_lf && next_cr != lf - 1) break;
    const char* const line_end = is_cr_lf ? next_cr : lf;
    // The search window leaves room for a CR LF, so a line of 2057 characters ended by a bare LF
    // is found too and has to be turned away here.
    if (static_cast<std::size_t>(line_end - p) > line_buffer_length) break;
    if (is_cr_lf) next_cr = find_carriage_return(lf + 1, input_end);
    // Offsets count from the start of `bytes`, not of this batch: with 10 bytes there already,
    // "ab\r\ncd\n" gives 12 and 16.
    line_ends.push_back(first_end + static_cast<std::size_t>(line_end - first));
    p = lf + 1;
  }
  // The lines are copied in one piece, line ends included, which is why the offsets above could be
  // worked out before the copy.
  bytes.insert(bytes.end(), first, p);
  next_ += static_cast<std::size_t>(p - first);
  next_carriage_return_ = static_cast<std::size_t>(next_cr - input);
  lines_read_ += taken;
  return taken;
}

std::string_view LineReader::buffered_lines() const {
  if (deferred_error_ != 0 || next_ == end_) return {};
  const char* const first = input_.get() + next_;
  // Searching from the back finds the last whole line at once; the unfinished tail after it stays
  // for `read_line`, which can join it to the next chunk.
  const void* last_lf = ::memrchr(first, line_feed, end_ - next_);
  if (last_lf == nullptr) return {};
  return {first, static_cast<std::size_t>(static_cast<const char*>(last_lf) + 1 - first)};
}

void LineReader::take_buffered_lines(std::size_t bytes, std::size_t lines) {
  // The remembered CR may now lie behind `next_`; `read_whole_lines` checks for that.
  next_ += bytes;
  lines_read_ += lines;
}

void LineReader::raise_deferred_error(int32_t statement) const {
  // `read_line` does not count the line the refusal interrupted, so its number is one past the
  // last line given.
  runtime_error(Locus::on_stream(statement, stream_, name_), std::strerror(deferred_error_),
                activity_of_line(lines_read_ + 1));
}

std::string_view LineReader::read_line_or_end_of_file(int32_t statement) {
  std::string_view line;
  if (!read_line(statement, line)) end_run(end_of_file(statement));
  return line;
}

ErrorEnding LineReader::end_of_file(int32_t statement) const {
  ErrorEnding ending = error_at(Locus::on_stream(statement, stream_, name_), "End of file");
  ending.activity = activity_of_line(lines_read_ + 1);
  return ending;
}

std::string LineReader::activity_of_line(std::size_t number) const {
  const std::string source = stream_ == standard_input_stream ? "standard input" : name_;
  return "reading line " + std::to_string(number) + " of " + source;
}

}  // namespace gridexposure::runtime
