// What the end-to-end tests of gridcheck share: a scratch working directory with monthly files,
// a run of a built program in it, and the CSV tables gridcheck writes, read back.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace gridexposure::gridcheck_e2e {

namespace fs = std::filesystem;

inline fs::path build_dir() {
  const char* build = std::getenv("GRIDEXPOSURE_BUILD");
  return build != nullptr ? fs::path(build) : fs::path(GRIDEXPOSURE_BUILD_DIR);
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs `program` of the build with `args` in `dir`, standard input from `input`.
inline Outcome run_in(const fs::path& dir, const std::string& program,
                      const std::vector<std::string>& args, const std::string& input) {
  const fs::path binary = build_dir() / program;
  const fs::path in_path = dir / ".stdin";
  const fs::path out_path = dir / ".stdout";
  const fs::path err_path = dir / ".stderr";
  write_file(in_path, input);
  const pid_t pid = fork();
  if (pid == 0) {
    auto redirect = [](const fs::path& path, int target, int flags) {
      const int fd = open(path.c_str(), flags, 0644);
      if (fd < 0 || dup2(fd, target) < 0) _exit(126);
      close(fd);
    };
    redirect(in_path, STDIN_FILENO, O_RDONLY);
    redirect(out_path, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(err_path, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  Outcome outcome{read_file(out_path), read_file(err_path),
                  WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1};
  fs::remove(in_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return outcome;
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
