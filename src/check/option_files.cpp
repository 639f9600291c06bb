#include "check/option_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "check/windows_file.h"
#include "runtime/run_context.h"
#include "store/monthly_rules.h"

namespace gridexposure::check {
namespace {

// Where a path leads: the file it names, or, while there is none, its directory and its name.
struct FilePlace {
  bool is_file = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // only while there is no file
  bool operator==(const FilePlace&) const = default;
};

FilePlace place_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return {true, status.st_dev, status.st_ino, {}};
  const std::filesystem::path name(path);
  const std::filesystem::path directory =
      name.has_parent_path() ? name.parent_path() : std::filesystem::path(".");
  // A directory that cannot be looked up keeps the whole path as the place.
  if (::stat(directory.c_str(), &status) != 0) return {false, 0, 0, path};
  return {false, status.st_dev, status.st_ino, name.filename().string()};
}

constexpr std::string_view standard_input = "standard input";

struct TakenFile {
  std::string what;
  FilePlace place;
};

// A standard stream counts as a regular file, a pipe or a socket: writing a pipe gridcheck reads
// waits for ever, and a second writer mixes its rows into the stream's. A device (a terminal,
// /dev/null) loses nothing.
void add_standard_stream(std::vector<TakenFile>& taken, int fd, std::string what) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return;
  if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode)) return;
  taken.push_back({std::move(what), {true, status.st_dev, status.st_ino, {}}});
}

// The standard streams are the run's, which a caller may have given other descriptors.
std::vector<TakenFile> files_not_to_write(const std::vector<std::string>& value_files) {
  const runtime::StandardDescriptors& streams = runtime::current_run().descriptors();
  std::vector<TakenFile> taken;
  add_standard_stream(taken, streams.input, std::string(standard_input));
  add_standard_stream(taken, streams.output, "standard output");
  add_standard_stream(taken, streams.error, "standard error");
  for (const store::MonthlyFile& file : store::monthly_files_in_order()) {
    taken.push_back({"a monthly file", place_of(file.name)});
  }
  for (const std::string& name : value_files) {
    taken.push_back({"a value file of the run", place_of(name)});
  }
  return taken;
}

}  // namespace

std::optional<std::string> option_file_clash(const Options& options,
                                             const std::vector<std::string>& value_files) {
  const std::pair<std::string_view, const std::optional<std::string>*> named[] = {
      {"--long", &options.long_path},         {"--averages", &options.averages_path},
      {"--map", &options.map_path},           {"--map-months", &options.map_months_path},
      {"--runnable", &options.runnable_path}, {"--persons", &options.persons_path},
      {"--history", &options.history_path}};
  std::vector<TakenFile> taken = files_not_to_write(value_files);
  if (options.windows_source && *options.windows_source != calendar_years_word) {
    // Read as a file of its own, standard input would lose the period table to it.
    const FilePlace place = place_of(*options.windows_source);
    if (!taken.empty() && taken.front().what == standard_input && taken.front().place == place) {
      return "--windows " + *options.windows_source +
             " is standard input, which brings the period table; name a file of its own";
    }
    taken.push_back({"the windows file", place});
  }
  for (const auto& [option, path] : named) {
    if (!*path) continue;
    const FilePlace place = place_of(**path);
    const std::string given = std::string(option) + " " + **path;
    for (const TakenFile& file : taken) {
      if (file.place == place) return given + " is " + file.what + "; name a file of its own";
    }
    taken.push_back({"the file of " + given, place});
  }
  return std::nullopt;
}

}  // namespace gridexposure::check
