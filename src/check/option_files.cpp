#include "check/option_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "check/windows_file.h"
#include "runtime/run_context.h"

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

// Where paths lead. The working directory, where most of them are, is looked up once.
class FilePlaces {
 public:
  FilePlace of(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) return {true, status.st_dev, status.st_ino, {}};
    // A name without a slash is in the working directory (a monthly file's, a value file's).
    if (path.find('/') == std::string::npos) return named_in(working_directory(), path, path);
    const std::filesystem::path name(path);
    return named_in(directory_place(name.parent_path()), name.filename().string(), path);
  }

 private:
  const std::optional<FilePlace>& working_directory() {
    if (!is_working_directory_looked_up_) {
      working_directory_ = directory_place(".");
      is_working_directory_looked_up_ = true;
    }
    return working_directory_;
  }

  // The place of a directory, nothing when it cannot be looked up.
  static std::optional<FilePlace> directory_place(const std::filesystem::path& directory) {
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) return std::nullopt;
    return FilePlace{false, status.st_dev, status.st_ino, {}};
  }

  // A directory that cannot be looked up keeps the whole path as the place.
  static FilePlace named_in(const std::optional<FilePlace>& directory, std::string name,
                            const std::string& path) {
    if (!directory) return {false, 0, 0, path};
    return {false, directory->device, directory->inode, std::move(name)};
  }

  bool is_working_directory_looked_up_ = false;
  std::optional<FilePlace> working_directory_;
};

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
std::vector<TakenFile> standard_streams() {
  const runtime::StandardDescriptors& streams = runtime::current_run().descriptors();
  std::vector<TakenFile> taken;
  add_standard_stream(taken, streams.input, std::string(standard_input));
  add_standard_stream(taken, streams.output, "standard output");
  add_standard_stream(taken, streams.error, "standard error");
  return taken;
}

// Whether a place is one of the monthly files', looked up only as far as it must be: a place
// where no file is yet can only be the monthly file of its name, while it is not there either;
// a file can be any of them, by a link, and then each is looked up, once.
class MonthlyFilePlaces {
 public:
  MonthlyFilePlaces(std::span<const std::string_view> names, FilePlaces& places)
      : names_(names), places_(places) {}

  bool holds(const FilePlace& place) {
    if (!place.is_file) {
      for (const std::string_view name : names_) {
        if (name == place.name) return places_.of(std::string(name)) == place;
      }
      return false;
    }
    if (file_places_.empty()) {
      for (const std::string_view name : names_) {
        file_places_.push_back(places_.of(std::string(name)));
      }
    }
    return std::find(file_places_.begin(), file_places_.end(), place) != file_places_.end();
  }

 private:
  std::span<const std::string_view> names_;
  FilePlaces& places_;
  std::vector<FilePlace> file_places_;
};

// The files no option may name, in the order they are told: the standard streams, the monthly
// files, the value files, then the windows file and the options' own files as they come.
class TakenFiles {
 public:
  TakenFiles(std::span<const std::string_view> monthly_files,
             const std::vector<std::string>& value_files, FilePlaces& places)
      : streams_(standard_streams()), monthly_files_(monthly_files, places) {
    for (const std::string& name : value_files) add("a value file of the run", places.of(name));
  }

  bool is_standard_input(const FilePlace& place) const {
    return !streams_.empty() && streams_.front().what == standard_input &&
           streams_.front().place == place;
  }

  // What `place` is, when it is taken.
  std::optional<std::string> what_is(const FilePlace& place) {
    for (const TakenFile& file : streams_) {
      if (file.place == place) return file.what;
    }
    if (monthly_files_.holds(place)) return "a monthly file";
    for (const TakenFile& file : later_) {
      if (file.place == place) return file.what;
    }
    return std::nullopt;
  }

  void add(std::string what, FilePlace place) {
    later_.push_back({std::move(what), std::move(place)});
  }

 private:
  std::vector<TakenFile> streams_;
  MonthlyFilePlaces monthly_files_;
  std::vector<TakenFile> later_;
};

}  // namespace

std::optional<std::string> option_file_clash(const Options& options,
                                             std::span<const std::string_view> monthly_files,
                                             const std::vector<std::string>& value_files) {
  const std::pair<std::string_view, const std::optional<std::string>*> named[] = {
      {"--long", &options.long_path},         {"--averages", &options.averages_path},
      {"--map", &options.map_path},           {"--map-months", &options.map_months_path},
      {"--runnable", &options.runnable_path}, {"--persons", &options.persons_path},
      {"--history", &options.history_path}};
  const bool has_windows_file =
      options.windows_source && *options.windows_source != calendar_years_word;
  const bool names_a_file = std::any_of(std::begin(named), std::end(named), [](const auto& option) {
    return option.second->has_value();
  });
  if (!names_a_file && !has_windows_file) return std::nullopt;
  FilePlaces places;
  TakenFiles taken(monthly_files, value_files, places);
  if (has_windows_file) {
    // Read as a file of its own, standard input would lose the period table to it.
    FilePlace place = places.of(*options.windows_source);
    if (taken.is_standard_input(place)) {
      return "--windows " + *options.windows_source +
             " is standard input, which brings the period table; name a file of its own";
    }
    taken.add("the windows file", std::move(place));
  }
  for (const auto& [option, path] : named) {
    if (!*path) continue;
    FilePlace place = places.of(**path);
    const std::string given = std::string(option) + " " + **path;
    if (auto what = taken.what_is(place))
      return given + " is " + *what + "; name a file of its own";
    taken.add("the file of " + given, std::move(place));
  }
  return std::nullopt;
}

}  // namespace gridexposure::check
