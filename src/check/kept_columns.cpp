#include "check/kept_columns.h"

#include "check/runnable_table.h"
#include "check/table_output.h"

namespace gridexposure::check {
namespace {

// Where the field that begins at `at` ends: at the next ',' outside double quotes, as a CSV
// reader splits it (a field the user's tool quoted may hold a comma).
std::size_t field_end(std::string_view line, std::size_t at) {
  bool is_quoted = false;
  for (; at < line.size(); ++at) {
    if (line[at] == '"') is_quoted = !is_quoted;
    if (line[at] == ',' && !is_quoted) return at;
  }
  return line.size();
}

// Field `column` (from 1) of a line, or nothing when the line is shorter.
std::optional<std::string_view> field_at(std::string_view line, int32_t column) {
  std::size_t begin = 0;
  for (int32_t c = 1; c < column; ++c) {
    begin = field_end(line, begin);
    if (begin == line.size()) return std::nullopt;
    ++begin;
  }
  return line.substr(begin, field_end(line, begin) - begin);
}

// A field without the blanks around it and without the double quotes around it, a doubled
// quote inside them read as one.
std::string plain(std::string_view field) {
  const std::string_view text = without_blanks_around(field);
  if (text.size() < 2 || !text.starts_with('"') || !text.ends_with('"')) return std::string(text);
  std::string unquoted;
  const std::string_view inside = text.substr(1, text.size() - 2);
  for (std::size_t i = 0; i < inside.size(); ++i) {
    unquoted += inside[i];
    if (inside[i] == '"' && i + 1 < inside.size() && inside[i + 1] == '"') ++i;
  }
  return unquoted;
}

}  // namespace

KeptColumns::KeptColumns(const std::vector<std::string>& names, const HeaderCheck& header) {
  // The header line without its byte order mark and quotes, as --runnable writes it.
  const std::string_view line = header.runnable_line;
  for (const std::string& given : names) {
    const std::string name = plain(given);
    std::vector<int32_t> matches;
    for (int32_t column = 1;; ++column) {
      const std::optional<std::string_view> field = field_at(line, column);
      if (!field) break;
      if (plain(*field) == name) matches.push_back(column);
    }
    if (matches.empty()) {
      throw KeptColumnMissing{"--keep: the period table header has no column '" + given + "'"};
    }
    columns_.push_back(matches.back());
    header_text_ += ',';
    header_text_ += csv_field(name);
    if (matches.size() < 2) continue;
    std::string text = "--keep '" + name + "' is the name of columns";
    for (std::size_t i = 0; i < matches.size(); ++i) {
      text += (i == 0                    ? " "
               : i + 1 == matches.size() ? " and "
                                         : ", ") +
              std::to_string(matches[i]);
    }
    warnings_.push_back(text + ": the tables carry column " + std::to_string(matches.back()) +
                        ", the rightmost, as the run takes the rightmost column of a role");
  }
}

void KeptColumns::append_fields(std::string_view line, std::string& out) const {
  for (const int32_t column : columns_) {
    out += ',';
    if (const std::optional<std::string_view> field = field_at(line, column)) {
      out += csv_field(plain(*field));
    }
  }
}

}  // namespace gridexposure::check
