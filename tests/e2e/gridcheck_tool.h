// What the tests of gridcheck share: gridcheck called in this process (check::run_gridcheck) or a
// run of a built program, in a working directory of monthly files, and the CSV tables gridcheck
// writes, read back.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "check/gridcheck_in_process.h"
#include "e2e/harness/run_binary.h"

namespace gridexposure::gridcheck_e2e {

namespace fs = std::filesystem;
using check_test::run_gridcheck_here;

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

// gridcheck with `args` in `dir`, standard input from `input`, in this process; on one core
// when asked, where it works without threads.
inline Outcome check_in(const fs::path& dir, const std::vector<std::string>& args,
                        const std::string& input, bool is_on_one_core = false) {
  e2e::RunRequest request;
  request.core_count = is_on_one_core ? 1 : 0;
  request.args = args;
  request.work_dir = dir;
  request.stdin_from = e2e::Input::bytes(input);
  const e2e::RunResult result = run_gridcheck_here(request);
  return {result.stdout_bytes, result.stderr_bytes, result.exit_status()};
}

// Runs `program` of the build with `args` in `dir`, standard input from `input`; on one core
// when asked, where it works without threads.
inline Outcome run_in(const fs::path& dir, const std::string& program,
                      const std::vector<std::string>& args, const std::string& input,
                      bool is_on_one_core = false) {
  e2e::RunRequest request;
  request.core_count = is_on_one_core ? 1 : 0;
  request.program = program;
  request.args = args;
  request.work_dir = dir;
  request.stdin_from = e2e::Input::bytes(input);
  const e2e::RunResult result = e2e::run_binary(request);
  return {result.stdout_bytes, result.stderr_bytes, result.exit_status()};
}

// A CSV table (RFC 4180 quoting, LF line ends) as rows of named fields.
struct Table {
  std::vector<std::string> columns;
  std::vector<std::map<std::string, std::string>> rows;
};

inline std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool is_quoted = false;
  bool has_field = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        is_quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    if (c == '"') {
      is_quoted = true;
      has_field = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
    } else if (c == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      has_field = false;
    } else {
      field += c;
      has_field = true;
    }
  }
  if (has_field || !row.empty()) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

inline Table read_table(const std::string& text) {
  Table table;
  const std::vector<std::vector<std::string>> rows = parse_csv(text);
  if (rows.empty()) return table;
  table.columns = rows[0];
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::map<std::string, std::string> named;
    for (std::size_t c = 0; c < table.columns.size() && c < rows[r].size(); ++c) {
      named[table.columns[c]] = rows[r][c];
    }
    named["#fields"] = std::to_string(rows[r].size());
    table.rows.push_back(std::move(named));
  }
  return table;
}

// The monthly file name of (year, month) in "NORTH" or "SOUTH".
inline std::string monthly_name(int year, int month, const std::string& domain_word) {
  return "PM_Zuvo_" + domain_word + "CA4KM." + std::to_string(year) + (month < 10 ? "0" : "") +
         std::to_string(month) + ".csv";
}

}  // namespace gridexposure::gridcheck_e2e
