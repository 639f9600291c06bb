#include "check/windows_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "check/shared_work.h"
#include "check/table_output.h"
#include "grid/grid_model.h"
#include "text/field_splitter.h"
#include "text/free_form.h"

namespace gridexposure::check {
namespace {

struct RowError {
  std::string message;
};

std::string_view without_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The fields of one CSV line: cut at ",", a field in double quotes taken whole with "" for a
// quote, blanks around a field dropped.
std::vector<std::string> csv_fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    std::string field;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at < line.size() && line[at] == '"') {
      ++at;
      for (;;) {
        if (at >= line.size()) throw RowError{"a quoted field is not closed"};
        if (line[at] == '"') {
          if (at + 1 < line.size() && line[at + 1] == '"') {
            field += '"';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        field += line[at++];
      }
      const std::size_t comma = line.find(',', at);
      if (!without_blanks(line.substr(at, comma - at)).empty()) {
        throw RowError{"a quoted field is followed by more than blanks"};
      }
      at = comma;
    } else {
      const std::size_t comma = line.find(',', at);
      field = std::string(without_blanks(line.substr(at, comma - at)));
      at = comma;
    }
    fields.push_back(std::move(field));
    if (at == std::string_view::npos) return fields;
    ++at;
  }
}

bool is_leap_year(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t days_in_month(int32_t year, int32_t month) {
  constexpr int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

bool read_digits(std::string_view text, int32_t& value) {
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return !text.empty();
}

struct Columns {
  int id = -1;
  int name = -1;
  int first = -1;
  int last = -1;
};

Columns find_columns(const std::vector<std::string>& header) {
  Columns columns;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const int at = static_cast<int>(i);
    const std::string& name = header[i];
    // The first column of a name counts, as the first match of a period table's tag does.
    if (name == "idnumber" && columns.id < 0) columns.id = at;
    if (name == "window" && columns.name < 0) columns.name = at;
    if (name == "first" && columns.first < 0) columns.first = at;
    if (name == "last" && columns.last < 0) columns.last = at;
  }
  for (const auto& [at, name] :
       {std::pair{columns.id, "idnumber"}, std::pair{columns.first, "first"},
        std::pair{columns.last, "last"}}) {
    if (at < 0) throw RowError{std::string("no column '") + name + "' in the header"};
  }
  return columns;
}

std::string_view field_at(const std::vector<std::string_view>& fields, int at) {
  return static_cast<std::size_t>(at) < fields.size() ? fields[static_cast<std::size_t>(at)]
                                                      : std::string_view();
}

int32_t read_window_id(std::string_view text) {
  if (text.empty()) throw RowError{"field idnumber is empty: the window names no id"};
  int32_t id = 0;
  // Up to 9 digits and nothing else, the common id, read as the run reads it.
  if (text.size() <= 9 && read_digits(text, id)) return id;
  if (text::read_integer(text, id) != text::ReadOutcome::value) {
    throw RowError{"field idnumber holds '" + std::string(text) + "': not an id the run reads"};
  }
  return id;
}

int32_t read_month_field(std::string_view text, std::string_view field_name) {
  if (auto month = window_month_index(text)) return *month;
  throw RowError{"field " + std::string(field_name) + " holds '" + std::string(text) +
                 "': not a month (YYYY-MM or YYYY-MM-DD)"};
}

constexpr std::string_view default_window_name = "window";

[[noreturn, gnu::cold, gnu::noinline]] void throw_too_long(std::string_view field_name) {
  throw RowError{"field " + std::string(field_name) + " is longer than " +
                 std::to_string(PersonWindow::most_text_bytes) + " bytes"};
}

// A window's id or name, which it holds up to PersonWindow::most_text_bytes long.
std::string_view window_text(std::string_view text, std::string_view field_name) {
  if (text.size() > PersonWindow::most_text_bytes) [[unlikely]]
    throw_too_long(field_name);
  return text;
}

PersonWindow read_window_row(const std::vector<std::string_view>& fields, const Columns& columns) {
  PersonWindow window;
  window.set_id_text(window_text(field_at(fields, columns.id), "idnumber"));
  window.id = read_window_id(window.id_text());
  window.set_name(columns.name < 0 ? default_window_name
                                   : window_text(field_at(fields, columns.name), "window"));
  const std::string_view first = field_at(fields, columns.first);
  const std::string_view last = field_at(fields, columns.last);
  window.first_month_index = read_month_field(first, "first");
  window.last_month_index = read_month_field(last, "last");
  if (window.last_month_index < window.first_month_index) {
    throw RowError{"field last holds '" + std::string(last) + "', a month before that of first, '" +
                   std::string(first) + "'"};
  }
  return window;
}

// One line, found in a single look at each of its bytes: the line without its line end (LF, or
// CR LF), whether it holds a quote or a CR of its own, and, when it holds no quote, its fields,
// cut at "," alone, blanks around them dropped.
struct LineScan {
  std::string_view line;
  const char* next = nullptr;  // the start of the line after
  bool has_quote = false;
  bool has_cr = false;
};

// How many of the 8 bytes at `at` come before the first that is at most ',' (the bytes a line's
// scan stops at: ",", '"', CR, LF, blanks and a few others); 8 when none is. From a byte below
// ',' + 1, taking that much borrows into its top bit, which a byte of 0x80 or more has already;
// a borrow may mark bytes after the first one found, never before.
unsigned bytes_before_stop(const char* at) {
  static_assert(std::endian::native == std::endian::little);
  constexpr uint64_t ones = 0x0101010101010101u;
  constexpr uint64_t tops = 0x8080808080808080u;
  uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  const uint64_t marks = (word - ones * (',' + 1)) & ~word & tops;
  return marks == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(marks)) / 8;
}

LineScan scan_line(const char* at, const char* end, std::vector<std::string_view>& fields) {
  fields.clear();
  const char* const start = at;
  const char* field_start = at;
  int crs = 0;
  bool has_quote = false;
  for (; at < end; ++at) {
    // Most bytes (digits, letters, "-") passed over 8 at a time.
    while (end - at >= 8) {
      const unsigned passed = bytes_before_stop(at);
      at += passed;
      if (passed < 8) break;
    }
    if (at == end) break;
    const char c = *at;
    if (c > ',') continue;
    if (c == ',') {
      fields.push_back(without_blanks({field_start, static_cast<std::size_t>(at - field_start)}));
      field_start = at + 1;
    } else if (c == '\n') {
      break;
    } else if (c == '"') {
      has_quote = true;
    } else if (c == '\r') {
      ++crs;
    }
  }
  const char* line_end = at;
  if (line_end > start && line_end[-1] == '\r') {
    --line_end;
    --crs;
  }
  fields.push_back(without_blanks({field_start, static_cast<std::size_t>(line_end - field_start)}));
  return {{start, static_cast<std::size_t>(line_end - start)}, at + 1, has_quote, crs > 0};
}

// The fields of a line holding a quote, as views into their unquoted copies kept in `texts`.
void split_quoted_line(std::string_view line, std::vector<std::string_view>& fields,
                       std::deque<std::string>& texts) {
  fields.clear();
  for (std::string& field : csv_fields(line))
    fields.push_back(texts.emplace_back(std::move(field)));
}

std::string_view line_without_cr(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// "1,2014-01,2014-01" and its line end: the shortest line of a window.
constexpr std::size_t shortest_line = 18;

// The windows of the lines of one piece of the file; the first fault, with its line counted from
// the piece's start, ends the piece.
struct PieceRead {
  std::vector<PersonWindow> windows;
  std::deque<std::string> texts;
  // The ids and names of the lines without quotes, copied out of the bytes read, which are then
  // read over: room for the piece's bytes, of which only what is written is touched.
  std::unique_ptr<char[]> kept;
  int64_t lines = 0;
  int64_t fault_line = 0;
  std::string fault;

  void read(std::string_view bytes, const Columns& columns) {
    std::vector<std::string_view> fields;
    windows.clear();
    texts = {};
    lines = 0;
    fault_line = 0;
    fault.clear();
    windows.reserve(bytes.size() / shortest_line);
    kept = std::make_unique_for_overwrite<char[]>(bytes.size());
    char* kept_end = kept.get();
    std::string_view last_name;
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
      const LineScan scan = scan_line(at, end, fields);
      at = scan.next;
      ++lines;
      try {
        if (scan.has_quote) split_quoted_line(scan.line, fields, texts);
        if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
        PersonWindow& window = windows.emplace_back(read_window_row(fields, columns));
        // The fields of a line without quotes hold no separator, quote or LF; a CR is the one
        // byte left to look for.
        window.has_plain_texts =
            scan.has_quote ? !needs_csv_quotes(window.id_text()) && !needs_csv_quotes(window.name())
                           : !scan.has_cr;
        if (!scan.has_quote) keep_texts(window, columns, kept_end, last_name);
      } catch (const RowError& error) {
        fault_line = lines;
        fault = error.message;
        return;
      }
    }
  }

 private:
  static std::string_view keep_text(std::string_view text, char*& kept_end) {
    char* const begin = kept_end;
    kept_end = put_short_text(kept_end, text);
    return {begin, text.size()};
  }
  // The window's id and name as copies in `kept`; a name like the window's before shares its copy,
  // as the windows of a file mostly bear one name or a few in turn.
  static void keep_texts(PersonWindow& window, const Columns& columns, char*& kept_end,
                         std::string_view& last_name) {
    window.set_id_text(keep_text(window.id_text(), kept_end));
    if (columns.name < 0) return;  // the name is the default's
    if (window.name() != last_name) last_name = keep_text(window.name(), kept_end);
    window.set_name(last_name);
  }
};

// Pieces of whole lines of about this many bytes: a few thousand windows each.
constexpr std::size_t piece_bytes = std::size_t{1} << 18;

std::vector<std::string_view> line_pieces(std::string_view bytes) {
  std::vector<std::string_view> pieces;
  while (!bytes.empty()) {
    std::size_t end = bytes.size();
    if (end > piece_bytes) {
      const std::size_t line_end = bytes.find('\n', piece_bytes);
      end = line_end == std::string_view::npos ? bytes.size() : line_end + 1;
    }
    pieces.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end);
  }
  return pieces;
}

struct ReadFault {
  int error_number;
};

struct FileBytes {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

// Reads `count` bytes at `offset`, or up to the end of the file; returns how many.
std::size_t read_at(int fd, char* out, std::size_t count, off_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd, out + done, count - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ReadFault{errno};
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// The whole of a file that is no regular file, read piece by piece.
FileBytes read_stream_bytes(int fd) {
  FileBytes file;
  std::size_t room = 0;
  for (;;) {
    if (file.size == room) {
      room = std::max<std::size_t>(std::size_t{1} << 16, 2 * room);
      auto grown = std::make_unique_for_overwrite<char[]>(room);
      std::copy_n(file.bytes.get(), file.size, grown.get());
      file.bytes = std::move(grown);
    }
    const ssize_t got = ::read(fd, file.bytes.get() + file.size, room - file.size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ReadFault{errno};
    if (got == 0) return file;
    file.size += static_cast<std::size_t>(got);
  }
}

}  // namespace

std::optional<int32_t> window_month_index(std::string_view text) {
  if ((text.size() != 7 && text.size() != 10) || text[4] != '-') return std::nullopt;
  if (text.size() == 7) {  // "YYYY-MM", the common form
    const auto digit = [&](std::size_t at) { return static_cast<uint32_t>(text[at] - '0'); };
    const uint32_t d0 = digit(0), d1 = digit(1), d2 = digit(2), d3 = digit(3), d5 = digit(5),
                   d6 = digit(6);
    if (d0 > 9 || d1 > 9 || d2 > 9 || d3 > 9 || d5 > 9 || d6 > 9) return std::nullopt;
    const auto month = static_cast<int32_t>(d5 * 10 + d6);
    if (month < 1 || month > grid::months_per_year) return std::nullopt;
    return static_cast<int32_t>(d0 * 1000 + d1 * 100 + d2 * 10 + d3) * grid::months_per_year +
           month;
  }
  // Each digit as its value, or a value above 9 for any other byte.
  auto digit = [&](std::size_t at) { return static_cast<uint32_t>(text[at] - '0'); };
  const std::array<uint32_t, 6> digits = {digit(0), digit(1), digit(2),
                                          digit(3), digit(5), digit(6)};
  for (const uint32_t d : digits) {
    if (d > 9) return std::nullopt;
  }
  const auto year =
      static_cast<int32_t>(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3]);
  const auto month = static_cast<int32_t>(digits[4] * 10 + digits[5]);
  if (month < 1 || month > grid::months_per_year) return std::nullopt;
  if (text.size() == 10) {
    int32_t day = 0;
    if (text[7] != '-' || !read_digits(text.substr(8, 2), day) || day < 1 ||
        day > days_in_month(year, month)) {
      return std::nullopt;
    }
  }
  return year * grid::months_per_year + month;
}

namespace {

char* make_month_index_text(char* out, int32_t month_index) {
  // Floor division: a record's year may lie before year 0.
  const int64_t from_zero = int64_t{month_index} - 1;
  int64_t year = from_zero / grid::months_per_year;
  if (from_zero % grid::months_per_year < 0) --year;
  const int64_t month = from_zero - year * grid::months_per_year + 1;
  if (year >= 1000 && year <= 9999) {  // the common year, two digits at a time
    __builtin_memcpy(out, text::digit_pairs + 2 * (year / 100), 2);
    __builtin_memcpy(out + 2, text::digit_pairs + 2 * (year % 100), 2);
    out[4] = '-';
    __builtin_memcpy(out + 5, text::digit_pairs + 2 * month, 2);
    return out + 7;
  }
  // Four digits at least, as a windows file writes the year.
  for (int64_t power = 1000; year >= 0 && power > 1 && year < power; power /= 10) *out++ = '0';
  out = put_integer_text(out, year);
  *out++ = '-';
  *out++ = static_cast<char>('0' + month / 10);
  *out++ = static_cast<char>('0' + month % 10);
  return out;
}

// "YYYY-MM" of every month of the years 1900 to 2199, which windows and records name nearly
// always, each in 8 bytes: written by one copy.
constexpr int32_t first_listed_year = 1900;
constexpr int32_t listed_months = 300 * grid::months_per_year;
using MonthTexts = std::array<std::array<char, 8>, listed_months>;

const MonthTexts& listed_month_texts() {
  static const MonthTexts texts = [] {
    MonthTexts made{};
    for (int32_t m = 0; m < listed_months; ++m) {
      std::array<char, 24> text{};
      make_month_index_text(text.data(), first_listed_year * grid::months_per_year + 1 + m);
      std::copy_n(text.begin(), 8, made[static_cast<std::size_t>(m)].begin());
    }
    return made;
  }();
  return texts;
}

}  // namespace

char* put_month_index_text(char* out, int32_t month_index) {
  const int64_t listed = int64_t{month_index} - (first_listed_year * grid::months_per_year + 1);
  if (listed >= 0 && listed < listed_months) {
    __builtin_memcpy(out, listed_month_texts()[static_cast<std::size_t>(listed)].data(), 8);
    return out + 7;
  }
  return make_month_index_text(out, month_index);
}

std::string month_index_text(int32_t month_index) {
  std::array<char, 32> text;
  return std::string(text.data(), put_month_index_text(text.data(), month_index));
}

namespace {

// The windows of a file's bytes, given in runs of whole lines, the header's first: each run is
// cut into pieces of lines read on the usable cores, whose texts are copied out of the run.
class WindowsReader {
 public:
  explicit WindowsReader(const std::string& name) : name_(name) {}

  // Reads `bytes`, which end at a line end or at the file's end.
  void read(std::string_view bytes) {
    if (!has_header_) {
      if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
      if (bytes.empty()) return;
      const std::size_t header_end = std::min(bytes.find('\n'), bytes.size());
      try {
        columns_ = find_columns(csv_fields(line_without_cr(bytes.substr(0, header_end))));
      } catch (const RowError& error) {
        throw WindowsFileError{name_ + " line 1: " + error.message};
      }
      has_header_ = true;
      bytes.remove_prefix(std::min(bytes.size(), header_end + 1));
    }
    const std::vector<std::string_view> pieces = line_pieces(bytes);
    // The reads of the run before, with the room of their windows: their pages are touched
    // again rather than new ones taken for every run.
    if (reads_.size() < pieces.size()) reads_.resize(pieces.size());
    share_out(pieces.size(), [&](std::size_t i) { reads_[i].read(pieces[i], columns_); });
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const PieceRead& read = reads_[i];
      if (!read.fault.empty()) {
        throw WindowsFileError{name_ + " line " + std::to_string(lines_before_ + read.fault_line) +
                               ": " + read.fault};
      }
      lines_before_ += read.lines;
    }
    windows_.clear();
    for (std::size_t i = 0; i < pieces.size(); ++i)
      windows_.push_back(std::move(reads_[i].windows));
    result_.add_pieces(windows_);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      PieceRead& read = reads_[i];
      read.windows = std::move(windows_[i]);
      // A deque moved keeps its elements where they are: the windows' views stay good.
      result_.texts.push_back(std::move(read.texts));
      result_.kept.push_back(std::move(read.kept));
    }
  }

  WindowPieces take() {
    if (!has_header_) throw WindowsFileError{name_ + " is empty: it has no header line"};
    return std::move(result_);
  }

 private:
  const std::string& name_;
  bool has_header_ = false;
  Columns columns_;
  int64_t lines_before_ = 1;
  std::vector<PieceRead> reads_;
  std::vector<std::vector<PersonWindow>> windows_;
  WindowPieces result_;
};

// The bytes of a regular file in runs of whole lines, read into one buffer used again for each
// run, in pieces of 1 MiB on the usable cores; false when the file's size changed meanwhile.
bool read_regular_file(int fd, std::size_t size, WindowsReader& reader) {
  constexpr std::size_t read_piece = std::size_t{1} << 20;
  std::size_t room = std::size_t{8} << 20;
  auto buffer = std::make_unique_for_overwrite<char[]>(room);
  std::size_t carried = 0;  // the start of a line the run before did not end
  std::size_t offset = 0;
  for (;;) {
    const std::size_t wanted = std::min(room - carried, size - offset);
    const std::size_t pieces = (wanted + read_piece - 1) / read_piece;
    std::vector<std::size_t> got(pieces, 0);
    share_out(pieces, [&](std::size_t i) {
      const std::size_t count = std::min(read_piece, wanted - i * read_piece);
      got[i] = read_at(fd, buffer.get() + carried + i * read_piece, count,
                       static_cast<off_t>(offset + i * read_piece));
    });
    for (std::size_t i = 0; i < pieces; ++i) {
      if (got[i] != std::min(read_piece, wanted - i * read_piece)) return false;
    }
    offset += wanted;
    const std::size_t filled = carried + wanted;
    const bool is_at_end = offset == size;
    if (is_at_end) {
      char past_end = 0;
      if (read_at(fd, &past_end, 1, static_cast<off_t>(size)) != 0) return false;
      reader.read({buffer.get(), filled});
      return true;
    }
    const std::string_view run(buffer.get(), filled);
    const std::size_t last_newline = run.rfind('\n');
    if (last_newline == std::string_view::npos) {  // a line longer than the buffer
      auto grown = std::make_unique_for_overwrite<char[]>(2 * room);
      std::copy_n(buffer.get(), filled, grown.get());
      buffer = std::move(grown);
      room *= 2;
      carried = filled;
      continue;
    }
    reader.read(run.substr(0, last_newline + 1));
    carried = filled - (last_newline + 1);
    std::copy_n(buffer.get() + last_newline + 1, carried, buffer.get());
  }
}

}  // namespace

std::size_t WindowPieces::count() const {
  std::size_t windows = 0;
  for (const std::span<const PersonWindow> piece : pieces) windows += piece.size();
  return windows;
}

void WindowPieces::add_pieces(std::span<const std::vector<PersonWindow>> lists) {
  std::vector<std::size_t> starts(lists.size() + 1, 0);
  for (std::size_t i = 0; i < lists.size(); ++i) starts[i + 1] = starts[i] + lists[i].size();
  LargeArray<PersonWindow>& store = stores.emplace_back(starts.back());
  store.resize_for_overwrite(starts.back());
  share_out(lists.size(), [&](std::size_t i) {
    std::copy(lists[i].begin(), lists[i].end(), store.data() + starts[i]);
  });
  for (std::size_t i = 0; i < lists.size(); ++i) {
    pieces.emplace_back(store.data() + starts[i], lists[i].size());
  }
}

WindowPieces read_windows_text(std::string_view bytes, const std::string& name) {
  WindowsReader reader(name);
  reader.read(bytes);
  return reader.take();
}

// A regular file is read run by run; one whose size changed meanwhile is read again from the
// start as a stream, whole.
WindowPieces read_windows_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw WindowsFileError{"cannot read " + path + ": " + std::strerror(errno)};
  try {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
      WindowsReader reader(path);
      if (read_regular_file(fd, static_cast<std::size_t>(status.st_size), reader)) {
        ::close(fd);
        return reader.take();
      }
      if (::lseek(fd, 0, SEEK_SET) != 0) throw ReadFault{errno};
    }
    const FileBytes bytes = read_stream_bytes(fd);
    ::close(fd);
    return read_windows_text({bytes.bytes.get(), bytes.size}, path);
  } catch (const ReadFault& fault) {
    ::close(fd);
    throw WindowsFileError{"cannot read " + path + ": " + std::strerror(fault.error_number)};
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace gridexposure::check
