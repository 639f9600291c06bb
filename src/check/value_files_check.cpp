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

// What a value file leads to, looked up once: the file it names when that is a regular file or a
// directory (a file of another kind is never taken for the same file), or, for a dangling
// symbolic link, where its target would be.
struct ValueFileLead {
  std::optional<FileIdentity> identity;
  std::optional<std::filesystem::path> dangling_target;
};

ValueFileLead lead_of(const std::string& value_file) {
  struct stat status {};
  if (::stat(value_file.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return {};
    return {FileIdentity{status.st_dev, status.st_ino}, std::nullopt};
  }
  std::error_code error;
  if (!std::filesystem::is_symlink(value_file, error)) return {};
  const std::filesystem::path link(value_file);
  std::filesystem::path target = std::filesystem::weakly_canonical(
      link.parent_path() / std::filesystem::read_symlink(link, error), error);
  if (error) return {};
  return {std::nullopt, std::move(target)};
}

// The monthly files' identities, each looked up once and only when a value file names a file.
class MonthlyIdentities {
 public:
  explicit MonthlyIdentities(std::span<const std::string_view> names) : names_(names) {}

  const std::optional<FileIdentity>& of(std::size_t i) {
    if (identities_.empty()) {
      for (const std::string_view name : names_) {
        struct stat status {};
        identities_.push_back(::stat(std::string(name).c_str(), &status) == 0
                                  ? std::optional(FileIdentity{status.st_dev, status.st_ino})
                                  : std::nullopt);
      }
    }
    return identities_[i];
  }

 private:
  std::span<const std::string_view> names_;
  std::vector<std::optional<FileIdentity>> identities_;
};

// Whether the value file of `lead` is the monthly file `i`, or a dangling link to where it would
// be.
bool is_monthly_file(const ValueFileLead& lead, std::span<const std::string_view> monthly_files,
                     std::size_t i, MonthlyIdentities& identities) {
  if (lead.identity) return identities.of(i) == lead.identity;
  if (!lead.dangling_target) return false;
  std::error_code error;
  const std::filesystem::path monthly = std::filesystem::weakly_canonical(monthly_files[i], error);
  return !error && monthly == *lead.dangling_target;
}

}  // namespace

void note_monthly_files_behind(ValueFilesCheck& check,
                               std::span<const std::string_view> monthly_files) {
  if (check.ending) return;
  MonthlyIdentities identities(monthly_files);
  for (const ValueFileCheck& file : check.files) {
    const ValueFileLead lead = lead_of(file.name);
    for (std::size_t i = 0; i < monthly_files.size(); ++i) {
      if (!is_monthly_file(lead, monthly_files, i, identities)) continue;
      check.monthly_files_behind.push_back({file.name, std::string(monthly_files[i])});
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
