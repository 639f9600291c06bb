// The place every whole run of a fuzz target happens, one run after another in the same process:
// one scratch directory (under /dev/shm, else TMPDIR or /tmp) and three memory files (memfd_create)
// as the standard input, output and error, all made once. Before each run the directory is emptied
// to the input's monthly files (one already holding its bytes is left as it is) and the memory
// files are rewritten; after it, what the run left is read back. Any failure of these steps, and a
// run that leaves a descriptor open, aborts through FUZZ_CHECK.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "run_input.h"
#include "runtime/run_context.h"

namespace fuzz_run {

namespace fs = std::filesystem;

inline int memory_file(const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0, "memfd_create failed: %s", std::strerror(errno));
  return fd;
}

inline void write_all_at_start(int fd, std::string_view bytes) {
  FUZZ_CHECK(ftruncate(fd, 0) == 0, "ftruncate failed: %s", std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written =
        pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    FUZZ_CHECK(written > 0, "pwrite failed: %s", std::strerror(errno));
    done += static_cast<std::size_t>(written);
  }
  FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0, "lseek failed: %s", std::strerror(errno));
}

inline std::string read_all(int fd) {
  struct stat status {};
  FUZZ_CHECK(fstat(fd, &status) == 0, "fstat failed: %s", std::strerror(errno));
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count =
        pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    FUZZ_CHECK(count > 0, "pread failed: %s", std::strerror(errno));
    done += static_cast<std::size_t>(count);
  }
  return bytes;
}

// The bytes of the file `name` of the directory `directory_fd`, or nothing when it cannot be read.
inline std::optional<std::string> read_file_at(int directory_fd, const char* name) {
  const int fd = openat(directory_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes = read_all(fd);
  close(fd);
  return bytes;
}

// The lowest descriptor not open, found by duplicating `open_fd` there.
inline int lowest_free_descriptor(int open_fd) {
  const int fd = fcntl(open_fd, F_DUPFD_CLOEXEC, 0);
  FUZZ_CHECK(fd >= 0, "fcntl F_DUPFD failed: %s", std::strerror(errno));
  close(fd);
  return fd;
}

// A memory file system where there is one: files are made and removed there many times a second.
inline fs::path scratch_parent() {
  if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

inline bool is_monthly_file_as_written(const RunFiles& files, std::string_view name,
                                       std::string_view content) {
  for (const auto& [monthly_name, monthly_content] : files.monthly) {
    if (name == monthly_name) return content == monthly_content;
  }
  return false;
}

// What one run gave.
struct Outcome {
  int status = -1;
  std::string standard_output;
  std::string standard_error;
  std::map<std::string, std::string> files;  // every file of the directory after the run
};

// The directory and memory files every run of this process uses. The run's working directory
// is "work" in a fresh directory; "aside" beside it takes files a run is told to write that are
// not the run's own, so that no name of the input can meet them, and is emptied before each run.
class RunPlace {
 public:
  RunPlace() {
    std::string pattern = (scratch_parent() / "fuzz_run_place.XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "mkdtemp failed: %s", std::strerror(errno));
    root_ = pattern;
    path_ = root_ / "work";
    fs::create_directory(path_);
    fs::create_directory(aside());
    directory_fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    own_directory_fd_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(directory_fd_ >= 0 && own_directory_fd_ >= 0, "cannot open the directories");
  }
  ~RunPlace() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  RunPlace(const RunPlace&) = delete;
  RunPlace& operator=(const RunPlace&) = delete;

  fs::path aside() const { return root_ / "aside"; }

  // Runs `run` in the working directory: given the standard descriptors, it returns the exit
  // status.
  template <typename Run>
  Outcome run(const RunFiles& files, Run&& run) {
    set_up(files);
    const int free_before = lowest_free_descriptor(input_);
    FUZZ_CHECK(fchdir(directory_fd_) == 0, "fchdir failed");
    Outcome outcome;
    outcome.status = run(descriptors());
    FUZZ_CHECK(fchdir(own_directory_fd_) == 0, "fchdir back failed");
    FUZZ_CHECK(lowest_free_descriptor(input_) == free_before,
               "the run left descriptor %d open (status %d)", free_before, outcome.status);
    outcome.standard_output = read_all(output_);
    outcome.standard_error = read_all(error_);
    left_count_ = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
      const std::string name = entry.path().filename().string();
      std::optional<std::string> bytes = read_file_at(directory_fd_, name.c_str());
      outcome.files[name] =
          bytes ? *bytes : "<cannot be read: " + std::string(std::strerror(errno)) + ">";
      note_left(name, bytes);
    }
    return outcome;
  }

  gridexposure::runtime::StandardDescriptors descriptors() const {
    return {input_, output_, error_};
  }

 private:
  // An entry of the directory after the last run, with its bytes when it could be read.
  struct LeftFile {
    std::string name;
    bool is_readable = false;
    std::string bytes;
  };

  // Notes an entry in the next place of `left_`. The places and their strings are used again
  // from run to run, so that a run allocates nothing it does not free but while the directory
  // holds more entries than before: libFuzzer takes an input after which more blocks were
  // allocated than freed for one that may leak, and runs it once more to see.
  void note_left(const std::string& name, const std::optional<std::string>& bytes) {
    if (left_count_ == left_.size()) left_.emplace_back();
    LeftFile& left = left_[left_count_++];
    left.name.assign(name);
    left.is_readable = bytes.has_value();
    left.bytes.assign(bytes ? *bytes : std::string_view());
  }

  // Whether the last run left the file `name` holding `content`, as read after that run.
  bool is_left_holding(std::string_view name, std::string_view content) const {
    for (std::size_t i = 0; i < left_count_; ++i) {
      if (left_[i].name == name) return left_[i].is_readable && left_[i].bytes == content;
    }
    return false;
  }

  // The directory as the input describes it: the monthly files it holds and nothing else, and
  // nothing aside, as in a fresh place. What the last run left is known from its reading after
  // that run: a monthly file still holding its bytes is left as it is, everything else goes.
  void set_up(const RunFiles& files) {
    for (const fs::directory_entry& entry : fs::directory_iterator(aside())) {
      fs::remove_all(entry.path());
    }
    for (std::size_t i = 0; i < left_count_; ++i) {
      const LeftFile& left = left_[i];
      if (!left.is_readable || !is_monthly_file_as_written(files, left.name, left.bytes)) {
        fs::remove_all(path_ / left.name);
      }
    }
    for (const auto& [name, content] : files.monthly) {
      if (is_left_holding(name, content)) continue;
      const int fd = openat(directory_fd_, std::string(name).c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      FUZZ_CHECK(fd >= 0, "cannot create a monthly file: %s", std::strerror(errno));
      write_all_at_start(fd, content);
      close(fd);
    }
    write_all_at_start(input_, files.period_table);
    write_all_at_start(output_, {});
    write_all_at_start(error_, {});
  }

  fs::path root_;
  fs::path path_;
  int directory_fd_ = -1;
  // Every entry of the directory after the last run: the first `left_count_` of `left_`.
  std::vector<LeftFile> left_;
  std::size_t left_count_ = 0;
  int own_directory_fd_ = -1;
  int input_ = memory_file("stdin");
  int output_ = memory_file("stdout");
  int error_ = memory_file("stderr");
};

inline RunPlace& run_place() {
  static RunPlace place;
  return place;
}

}  // namespace fuzz_run
