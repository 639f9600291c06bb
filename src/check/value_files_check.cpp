#include "check/value_files_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "exposure/output_tables.h"

namespace gridexposure::check {
namespace {

struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};

// Why the run cannot open `name` for writing, or empty; `opened` holds the files opened before.
std::string open_fault(const std::string& name, std::vector<std::string>& opened_names,
                       std::vector<FileIdentity>& opened_files) {
  for (const std::string& earlier : opened_names) {
    if (earlier == name) return "the name is taken by an earlier value column";
  }
  opened_names.push_back(name);
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) {
    if (errno != ENOENT) return std::string("it cannot be looked up: ") + std::strerror(errno);
    if (::access(".", W_OK | X_OK) != 0) return "no file can be created in the working directory";
    return {};
  }
  if (S_ISDIR(status.st_mode)) return "a directory of that name is in the way";
  const FileIdentity identity{status.st_dev, status.st_ino};
  for (const FileIdentity& earlier : opened_files) {
    if (earlier == identity) return "it is the same file as an earlier value file";
  }
  opened_files.push_back(identity);
  if (::access(name.c_str(), W_OK) != 0) return "an existing file of that name cannot be written";
  return {};
}

}  // namespace

ValueFilesCheck check_value_files(const store::MonthlyHeader& header) {
  ValueFilesCheck check;
  for (int32_t i = 3; i <= header.nfield; ++i) {
    if (auto fault = exposure::value_file_name_fault(header.name(i))) {
      check.files.push_back({std::string(header.name(i)) + ".csv", fault->message});
      if (!check.ending) check.ending = RunEnding(std::move(*fault));
    }
  }
  if (check.ending) return check;
  std::vector<std::string> opened_names;
  std::vector<FileIdentity> opened_files;
  for (int32_t i = 3; i <= header.nfield; ++i) {
    std::string name = std::string(header.name(i)) + ".csv";
    std::string fault = open_fault(name, opened_names, opened_files);
    if (!fault.empty() && !check.ending) {
      check.ending = RunEnding(
          runtime::error_at(runtime::Locus::none(), "Value file '" + name + "': " + fault));
    }
    check.files.push_back({std::move(name), std::move(fault)});
  }
  return check;
}

}  // namespace gridexposure::check
