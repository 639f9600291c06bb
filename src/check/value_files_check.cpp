#include "check/value_files_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "exposure/output_tables.h"
#include "runtime/run_context.h"

namespace gridexposure::check {
namespace {

struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};

// Why the run cannot open a value file: in words for the summary, and the run's own message.
struct OpenFault {
  std::string description;
  std::string message;
};

OpenFault open_refused(const std::string& name, std::string description, int error_number) {
  return {std::move(description),
          "Cannot open file '" + name + "': " + std::strerror(error_number)};
}

// The run opens one file for one unit only.
OpenFault opened_twice(std::string description) {
  return {std::move(description), "File already opened in another unit"};
}

// The files the run has open when it opens the value files: standard input, when a regular
// file, and the value files opened before.
struct OpenedFiles {
  std::vector<std::string> names;
  std::optional<FileIdentity> input;
  std::vector<FileIdentity> value_files;
};

OpenedFiles files_open_before() {
  OpenedFiles opened;
  struct stat status {};
  if (::fstat(runtime::current_run().descriptors().input, &status) == 0 &&
      S_ISREG(status.st_mode)) {
    opened.input = FileIdentity{status.st_dev, status.st_ino};
  }
  return opened;
}

// Why the run cannot open `name` for writing, if it cannot; `opened` holds the files opened
// before.
std::optional<OpenFault> open_fault(const std::string& name, OpenedFiles& opened) {
  for (const std::string& earlier : opened.names) {
    if (earlier == name) return opened_twice("the name is taken by an earlier value column");
  }
  opened.names.push_back(name);
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) {
    if (errno != ENOENT) {
      return open_refused(name, std::string("it cannot be looked up: ") + std::strerror(errno),
                          errno);
    }
    if (::access(".", W_OK | X_OK) != 0) {
      return open_refused(name, "no file can be created in the working directory", errno);
    }
    return std::nullopt;
  }
  if (S_ISDIR(status.st_mode)) {
    return open_refused(name, "a directory of that name is in the way", EISDIR);
  }
  const FileIdentity identity{status.st_dev, status.st_ino};
  if (identity == opened.input) return opened_twice("it is the period table on standard input");
  for (const FileIdentity& earlier : opened.value_files) {
    if (earlier == identity) return opened_twice("it is the same file as an earlier value file");
  }
  opened.value_files.push_back(identity);
  if (::access(name.c_str(), W_OK) != 0) {
    // A file the run may read it opens for reading, and fails at its first write.
    if (::access(name.c_str(), R_OK) == 0) {
      return OpenFault{"an existing file of that name cannot be written",
                       "Cannot write to file opened for READ"};
    }
    return open_refused(name, "an existing file of that name cannot be written", errno);
  }
  return std::nullopt;
}

// The rows after the header line of an existing regular file, or nothing.
std::optional<int64_t> existing_rows(const std::string& name) {
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::ifstream file(name, std::ios::binary);
  if (!file) return std::nullopt;
  int64_t lines = 0;
  char last = '\n';
  std::vector<char> block(std::size_t{1} << 20);
  while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0) {
    const auto read = static_cast<std::size_t>(file.gcount());
    lines += std::count(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(read), '\n');
    last = block[read - 1];
  }
  if (last != '\n') ++lines;
  return std::max<int64_t>(lines - 1, 0);
}

// Whether `value_file` and `monthly_file` are the same file, or `value_file` a dangling link to
// where `monthly_file` would be.
bool is_same_file(const std::string& value_file, const std::string& monthly_file) {
  std::error_code error;
  if (std::filesystem::equivalent(value_file, monthly_file, error)) return true;
  if (!std::filesystem::is_symlink(value_file, error) ||
      std::filesystem::exists(value_file, error)) {
    return false;
  }
  const std::filesystem::path link(value_file);
  const std::filesystem::path target = std::filesystem::weakly_canonical(
      link.parent_path() / std::filesystem::read_symlink(link, error), error);
  return !error && target == std::filesystem::weakly_canonical(monthly_file, error) && !error;
}

}  // namespace

void note_monthly_files_behind(ValueFilesCheck& check,
                               const std::vector<std::string>& monthly_files) {
  if (check.ending) return;
  for (const ValueFileCheck& file : check.files) {
    for (const std::string& monthly_file : monthly_files) {
      if (!is_same_file(file.name, monthly_file)) continue;
      check.monthly_files_behind.push_back({file.name, monthly_file});
      break;
    }
  }
}

ValueFilesCheck check_value_files(const store::MonthlyHeader& header) {
  ValueFilesCheck check;
  for (int32_t i = 3; i <= header.nfield; ++i) {
    if (auto fault = exposure::value_file_name_fault(header.name(i))) {
      check.files.push_back({std::string(header.name(i)) + ".csv", fault->message, std::nullopt});
      if (!check.ending) check.ending = RunEnding(std::move(*fault));
    }
  }
  if (check.ending) return check;
  OpenedFiles opened = files_open_before();
  for (int32_t i = 3; i <= header.nfield; ++i) {
    std::string name = std::string(header.name(i)) + ".csv";
    std::optional<OpenFault> fault = open_fault(name, opened);
    if (!fault) {
      std::optional<int64_t> rows = existing_rows(name);
      check.files.push_back({std::move(name), {}, rows});
      continue;
    }
    if (!check.ending) {
      check.ending = RunEnding(runtime::error_at(runtime::Locus::none(), fault->message));
    }
    check.files.push_back({std::move(name), std::move(fault->description), std::nullopt});
  }
  return check;
}

}  // namespace gridexposure::check
