// Fuzz target of a whole run inside this process: monthly files and a period table from the input
// (run_input.h), each input run twice by driver::run_gridexposure(), one run after another in the
// same process, which is what lets it do thousands of runs a second.
//
// The monthly files go into one scratch directory (under /dev/shm when there is one, else
// TMPDIR or /tmp), emptied before each run; standard input, output and error are memory files
// (memfd_create) rewritten for each run, so standard output is a regular file and the record
// stage writes in the background. The first run works ahead of itself on four cores, in chunks of
// three records (loading and records on worker threads, whatever the machine has); the second
// has one core, and does every file and record in turn. Crashes, as libFuzzer reports them (the
// input is saved):
//  - a sanitizer's report, a deadly signal, a run that does not end (libFuzzer's -timeout);
//  - an exit status outside 0..3, or one that does not go with standard error: status 0 exactly
//    when nothing was reported;
//  - the two runs differ in exit status, standard output, standard error up to its call frames
//    (which name the routines of each way), or any file they leave, byte for byte;
//  - a file the run left (value files, and monthly files a value file was named as), or
//    standard output, is neither empty nor ends with CR LF;
//  - a run leaves a descriptor open.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "driver/run.h"
#include "fuzz_check.h"
#include "run_input.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned ahead_cores = 4;
constexpr std::size_t ahead_records_per_chunk = 3;

constexpr std::string_view backtrace_heading = "Error termination. Backtrace:\n";

int memory_file(const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0, "memfd_create failed: %s", std::strerror(errno));
  return fd;
}

void write_all_at_start(int fd, std::string_view bytes) {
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

std::string read_all(int fd) {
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

std::string read_file(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<cannot be read: " + std::string(std::strerror(errno)) + ">";
  std::string bytes = read_all(fd);
  close(fd);
  return bytes;
}

int lowest_free_descriptor() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0, "cannot open /dev/null");
  close(fd);
  return fd;
}

fs::path scratch_parent() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

bool is_monthly_file_as_written(const fuzz_run::RunFiles& files, std::string_view name,
                                std::string_view content) {
  for (const auto& [monthly_name, monthly_content] : files.monthly) {
    if (name == monthly_name) return content == monthly_content;
  }
  return false;
}

// Whether `entry` is the monthly file of that name, holding the bytes the input gives it.
bool is_monthly_file_left_as_written(const fuzz_run::RunFiles& files,
                                     const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  for (const auto& [monthly_name, monthly_content] : files.monthly) {
    if (name != monthly_name) continue;
    return entry.is_regular_file() && !entry.is_symlink() &&
           entry.file_size() == monthly_content.size() &&
           read_file(entry.path()) == monthly_content;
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

// The directory and memory files every run of this process uses.
class RunPlace {
 public:
  RunPlace() {
    std::string pattern = (scratch_parent() / "fuzz_run_in_process.XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "mkdtemp failed: %s", std::strerror(errno));
    path_ = pattern;
    directory_fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    own_directory_fd_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(directory_fd_ >= 0 && own_directory_fd_ >= 0, "cannot open the directories");
  }
  ~RunPlace() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  RunPlace(const RunPlace&) = delete;
  RunPlace& operator=(const RunPlace&) = delete;

  Outcome run(const fuzz_run::RunFiles& files, const gridexposure::runtime::RunSettings& how) {
    set_up(files);
    const int free_before = lowest_free_descriptor();
    FUZZ_CHECK(fchdir(directory_fd_) == 0, "fchdir failed");
    Outcome outcome;
    outcome.status = gridexposure::driver::run_gridexposure(how);
    FUZZ_CHECK(fchdir(own_directory_fd_) == 0, "fchdir back failed");
    FUZZ_CHECK(lowest_free_descriptor() == free_before,
               "the run left descriptor %d open (status %d)", free_before, outcome.status);
    outcome.standard_output = read_all(output_);
    outcome.standard_error = read_all(error_);
    for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
      outcome.files[entry.path().filename().string()] = read_file(entry.path());
    }
    return outcome;
  }

  gridexposure::runtime::StandardDescriptors descriptors() const {
    return {input_, output_, error_};
  }

 private:
  // The directory as the input describes it: the monthly files it holds and nothing else. A
  // monthly file already holding its bytes is left as it is.
  void set_up(const fuzz_run::RunFiles& files) {
    for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
      if (!is_monthly_file_left_as_written(files, entry)) fs::remove_all(entry.path());
    }
    for (const auto& [name, content] : files.monthly) {
      if (fs::exists(path_ / name)) continue;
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

  fs::path path_;
  int directory_fd_ = -1;
  int own_directory_fd_ = -1;
  int input_ = memory_file("stdin");
  int output_ = memory_file("stdout");
  int error_ = memory_file("stderr");
};

RunPlace& run_place() {
  static RunPlace place;
  return place;
}

std::string_view without_call_frames(std::string_view report) {
  const std::size_t heading = report.find(backtrace_heading);
  return heading == std::string_view::npos ? report
                                           : report.substr(0, heading + backtrace_heading.size());
}

void check_one(const fuzz_run::RunFiles& files, const Outcome& outcome, const char* way) {
  FUZZ_CHECK(outcome.status >= 0 && outcome.status <= 3, "%s: exit status %d", way, outcome.status);
  FUZZ_CHECK((outcome.status == 0) == outcome.standard_error.empty(),
             "%s: exit status %d with %zu bytes on standard error:\n%s", way, outcome.status,
             outcome.standard_error.size(), outcome.standard_error.c_str());
  FUZZ_CHECK(fuzz_run::ends_with_complete_line(outcome.standard_output),
             "%s: standard output (%zu bytes) does not end with a complete line", way,
             outcome.standard_output.size());
  for (const auto& [name, content] : outcome.files) {
    if (is_monthly_file_as_written(files, name, content)) continue;
    FUZZ_CHECK(fuzz_run::ends_with_complete_line(content),
               "%s: file '%s' (%zu bytes) does not end with a complete line", way, name.c_str(),
               content.size());
  }
}

// The first file whose bytes differ between the two runs, or that only one of them left.
std::string first_differing_file(const Outcome& a, const Outcome& b) {
  for (const auto& [name, content] : a.files) {
    auto found = b.files.find(name);
    if (found == b.files.end() || found->second != content) return name;
  }
  for (const auto& [name, content] : b.files) {
    if (!a.files.contains(name)) return name;
  }
  return {};
}

void check_same(const Outcome& ahead, const Outcome& in_turn) {
  FUZZ_CHECK(ahead.status == in_turn.status, "exit status %d working ahead, %d in turn",
             ahead.status, in_turn.status);
  FUZZ_CHECK(ahead.standard_output == in_turn.standard_output,
             "standard output differs:\n---- working ahead\n%s\n---- in turn\n%s",
             ahead.standard_output.c_str(), in_turn.standard_output.c_str());
  const std::string_view ahead_report = without_call_frames(ahead.standard_error);
  const std::string_view in_turn_report = without_call_frames(in_turn.standard_error);
  FUZZ_CHECK(ahead_report == in_turn_report,
             "standard error differs:\n---- working ahead\n%.*s\n---- in turn\n%.*s",
             static_cast<int>(ahead_report.size()), ahead_report.data(),
             static_cast<int>(in_turn_report.size()), in_turn_report.data());
  const std::string name = first_differing_file(ahead, in_turn);
  FUZZ_CHECK(name.empty(), "file '%s' differs between working ahead and in turn", name.c_str());
}

}  // namespace

// A block the size of the store comes fresh from the system in every run, as in a process that
// runs once: glibc would otherwise raise its mmap threshold after the first run's store is freed
// and give later runs heap memory that calloc must clear byte by byte.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fuzz_run::RunFiles files =
      fuzz_run::split_input({reinterpret_cast<const char*>(data), size});
  RunPlace& place = run_place();
  const Outcome ahead =
      place.run(files, {place.descriptors(), ahead_cores, ahead_records_per_chunk});
  check_one(files, ahead, "working ahead");
  const Outcome in_turn = place.run(files, {place.descriptors(), 1, ahead_records_per_chunk});
  check_one(files, in_turn, "in turn");
  check_same(ahead, in_turn);
  return 0;
}
