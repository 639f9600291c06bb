#include "check/windows_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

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

const std::string& field_at(const std::vector<std::string>& fields, int at) {
  static const std::string empty;
  return static_cast<std::size_t>(at) < fields.size() ? fields[static_cast<std::size_t>(at)]
                                                      : empty;
}

int32_t read_window_id(const std::string& text) {
  if (text.empty()) throw RowError{"field idnumber is empty: the window names no id"};
  int32_t id = 0;
  if (text::read_integer(text, id) != text::ReadOutcome::value) {
    throw RowError{"field idnumber holds '" + text + "': not an id the run reads"};
  }
  return id;
}

int32_t read_month_field(const std::string& text, std::string_view field_name) {
  if (auto month = window_month_index(text)) return *month;
  throw RowError{"field " + std::string(field_name) + " holds '" + text +
                 "': not a month (YYYY-MM or YYYY-MM-DD)"};
}

PersonWindow read_window_row(const std::vector<std::string>& fields, const Columns& columns) {
  PersonWindow window;
  window.id_text = field_at(fields, columns.id);
  window.id = read_window_id(window.id_text);
  window.name = columns.name < 0 ? "window" : field_at(fields, columns.name);
  window.first_month_index = read_month_field(field_at(fields, columns.first), "first");
  window.last_month_index = read_month_field(field_at(fields, columns.last), "last");
  if (window.last_month_index < window.first_month_index) {
    throw RowError{"field last holds '" + field_at(fields, columns.last) +
                   "', a month before that of first, '" + field_at(fields, columns.first) + "'"};
  }
  return window;
}

}  // namespace

std::optional<int32_t> window_month_index(std::string_view text) {
  if (text.size() != 7 && text.size() != 10) return std::nullopt;
  if (text[4] != '-' || (text.size() == 10 && text[7] != '-')) return std::nullopt;
  int32_t year = 0;
  int32_t month = 0;
  if (!read_digits(text.substr(0, 4), year) || !read_digits(text.substr(5, 2), month)) {
    return std::nullopt;
  }
  if (month < 1 || month > grid::months_per_year) return std::nullopt;
  if (text.size() == 10) {
    int32_t day = 0;
    if (!read_digits(text.substr(8, 2), day) || day < 1 || day > days_in_month(year, month)) {
      return std::nullopt;
    }
  }
  return year * grid::months_per_year + month;
}

std::string month_index_text(int32_t month_index) {
  // Floor division: a record's year may lie before year 0.
  const int32_t from_zero = month_index - 1;
  int32_t year = from_zero / grid::months_per_year;
  if (from_zero % grid::months_per_year < 0) --year;
  const int32_t month = from_zero - year * grid::months_per_year + 1;
  std::string text = std::to_string(year);
  text += month < 10 ? "-0" : "-";
  text += std::to_string(month);
  return text;
}

std::vector<PersonWindow> read_windows_text(std::string_view bytes, const std::string& name) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::vector<PersonWindow> windows;
  std::optional<Columns> columns;
  int64_t line_number = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
    std::string_view line = bytes.substr(at, end - at);
    at = end + 1;
    ++line_number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    try {
      if (!columns) {
        columns = find_columns(csv_fields(line));
        continue;
      }
      if (without_blanks(line).empty()) continue;
      windows.push_back(read_window_row(csv_fields(line), *columns));
    } catch (const RowError& error) {
      throw WindowsFileError{name + " line " + std::to_string(line_number) + ": " + error.message};
    }
  }
  if (!columns) throw WindowsFileError{name + " is empty: it has no header line"};
  return windows;
}

std::vector<PersonWindow> read_windows_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw WindowsFileError{"cannot read " + path + ": " + std::strerror(errno)};
  std::string bytes;
  std::array<char, 1 << 16> piece;
  for (;;) {
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      throw WindowsFileError{"cannot read " + path + ": " + std::strerror(error)};
    }
    if (got == 0) break;
    bytes.append(piece.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return read_windows_text(bytes, path);
}

}  // namespace gridexposure::check
