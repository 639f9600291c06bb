// Fuzz target of a whole run: monthly files and a period table from the input (run_input.h), run
// in a child process exactly as the gridexposure binary runs, in a fresh directory of its own, on
// the process's own standard descriptors. fuzz_run_in_process does the volume; this one runs the
// run as the process entry point does, on descriptors 0, 1 and 2 and the process's own cores.
//
// The child chdirs to the directory, takes the period table on fd 0 and temporary files on
// fds 1 and 2, calls driver::run_gridexposure() and _exits with its status. The parent waits at
// most 5 s. Crashes, as libFuzzer reports them (the input is saved):
//  - the child hangs (it is killed, then the target aborts);
//  - the child dies by a signal, or exits with a status outside 0..3: a sanitizer's report ends
//    the child with status 86, and a deadly signal (an abort, std::terminate, a segmentation
//    fault) with libFuzzer's crash status, 77 unless -error_exitcode says otherwise, once
//    libFuzzer's handler in the child has written its stack trace. The child's standard error,
//    with the report or the trace, is shown;
//  - a value file the run left (every file of the directory but the monthly files as written)
//    does not end with a complete line, CR LF, and is not empty; so for standard output.
//
// The child's coverage counters are copied back into the parent's before the child exits, so
// that libFuzzer is steered by what the run itself reached, not only by this file's code.
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "fuzz_check.h"
#include "run_input.h"

#if defined(GRIDEXPOSURE_FUZZ_SANITIZED)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int child_timeout_ms = 5000;
// The exit status of a child that a sanitizer ended. A sanitizer's own exit status (1) is also
// the run's status of an operating-system error, so the child's sanitizers are made to use this.
constexpr int sanitizer_exit_status = 86;

using fuzz_run::ends_with_complete_line;
using fuzz_run::RunFiles;

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  FUZZ_CHECK(out.good(), "writing %s failed", path.c_str());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh directory: the run's working directory "work" and its three standard streams.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz_whole_run.XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "mkdtemp failed: %s", std::strerror(errno));
    root_ = pattern;
    fs::create_directory(work());
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  fs::path work() const { return root_ / "work"; }
  fs::path standard_input() const { return root_ / "stdin"; }
  fs::path standard_output() const { return root_ / "stdout"; }
  fs::path standard_error() const { return root_ / "stderr"; }

 private:
  fs::path root_;
};

// ---- coverage of the child ----

// The inline 8-bit coverage counters of this binary: the section "__sancov_cntrs", whose bounds
// the linker defines as __start___sancov_cntrs and __stop___sancov_cntrs. They are named in
// assembly only: a C++ declaration of them would clash with the compiler's own one, which then
// gets renamed and leaves libFuzzer without this file's counters. A replay build has no
// counters, and nothing to copy.
struct Counters {
  uint8_t* begin = nullptr;
  std::size_t count = 0;
};

Counters find_counters() {
  Counters counters;
#if defined(GRIDEXPOSURE_FUZZ_COVERAGE) && defined(__x86_64__)
  uint8_t* end = nullptr;
  asm("leaq __start___sancov_cntrs(%%rip), %0" : "=r"(counters.begin));
  asm("leaq __stop___sancov_cntrs(%%rip), %0" : "=r"(end));
  counters.count = static_cast<std::size_t>(end - counters.begin);
#endif
  return counters;
}

const Counters& counters() {
  static const Counters found = find_counters();
  return found;
}

// Shared with every child: a flag that the copy is complete, then the counters.
uint8_t* shared_counters() {
  static uint8_t* const shared = [] {
    void* block = mmap(nullptr, counters().count + 1, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    FUZZ_CHECK(block != MAP_FAILED, "mmap of the shared counters failed");
    return static_cast<uint8_t*>(block);
  }();
  return shared;
}

void hand_counters_to_parent() {
  if (counters().count == 0) return;
  uint8_t* shared = shared_counters();
  std::memcpy(shared + 1, counters().begin, counters().count);
  shared[0] = 1;
}

void take_counters_from_child() {
  uint8_t* shared = shared_counters();
  if (shared[0] == 0) return;
  uint8_t* own = counters().begin;
  for (std::size_t i = 0; i < counters().count; ++i) own[i] = std::max(own[i], shared[1 + i]);
}

// ---- the child ----

// A child that cannot set itself up exits with 100 or 101, which the parent reports as a crash.
void redirect(const fs::path& path, int flags, int target_fd) {
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0 || (fd != target_fd && dup2(fd, target_fd) < 0)) _exit(101);
  if (fd != target_fd) close(fd);
}

[[noreturn]] void run_in_child(const ScratchDirectory& scratch) {
#if defined(GRIDEXPOSURE_FUZZ_SANITIZED)
  __sanitizer_set_death_callback([] { _exit(sanitizer_exit_status); });
#endif
  if (chdir(scratch.work().c_str()) != 0) _exit(100);
  redirect(scratch.standard_input(), O_RDONLY, 0);
  redirect(scratch.standard_output(), O_WRONLY | O_CREAT | O_TRUNC, 1);
  redirect(scratch.standard_error(), O_WRONLY | O_CREAT | O_TRUNC, 2);
  const int status = gridexposure::driver::run_gridexposure();
  hand_counters_to_parent();
  _exit(status);
}

// ---- the parent ----

// Waits for the child for at most the timeout; false when it is still running then.
bool wait_with_timeout(pid_t child, int& wait_status) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(child_timeout_ms);
  for (;;) {
    pid_t done = waitpid(child, &wait_status, WNOHANG);
    if (done == child) break;
    FUZZ_CHECK(done == 0 || errno == EINTR, "waitpid failed: %s", std::strerror(errno));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (pidfd >= 0) close(pidfd);
      return false;
    }
    if (pidfd >= 0) {
      pollfd waiting{pidfd, POLLIN, 0};
      poll(&waiting, 1, static_cast<int>(left.count()));  // EINTR just loops
    } else {
      usleep(200);
    }
  }
  if (pidfd >= 0) close(pidfd);
  return true;
}

void show_child_standard_error(const ScratchDirectory& scratch) {
  const std::string report = read_file(scratch.standard_error());
  std::fprintf(stderr, "---- standard error of the run ----\n%s\n----\n", report.c_str());
}

// What went wrong with the child, or nothing. The fault is only reported (by aborting) once the
// scratch directory is gone, so that a crash leaves no directory behind.
std::string child_fault(pid_t child, const ScratchDirectory& scratch) {
  int wait_status = 0;
  if (!wait_with_timeout(child, wait_status)) {
    kill(child, SIGKILL);
    waitpid(child, &wait_status, 0);
    show_child_standard_error(scratch);
    return "the run hung: still running after " + std::to_string(child_timeout_ms) + " ms";
  }
  if (WIFSIGNALED(wait_status)) {
    show_child_standard_error(scratch);
    return "the run died by signal " + std::to_string(WTERMSIG(wait_status));
  }
  const int status = WEXITSTATUS(wait_status);
  if (status <= 3) return {};
  show_child_standard_error(scratch);
  if (status == sanitizer_exit_status) return "a sanitizer ended the run";
  return "the run ended with exit status " + std::to_string(status) +
         " (77: a deadly signal, see the trace above)";
}

bool is_monthly_file_as_written(const RunFiles& files, const fs::path& path,
                                const std::string& content) {
  const std::string name = path.filename().string();
  for (const auto& [monthly_name, monthly_content] : files.monthly) {
    if (name == monthly_name) return content == monthly_content;
  }
  return false;
}

// The first output file that does not end with a complete line, or nothing.
std::string output_fault(const RunFiles& files, const ScratchDirectory& scratch) {
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch.work())) {
    if (!entry.is_regular_file()) continue;
    const std::string content = read_file(entry.path());
    if (is_monthly_file_as_written(files, entry.path(), content)) continue;
    if (!ends_with_complete_line(content)) {
      return "value file '" + entry.path().filename().string() + "' (" +
             std::to_string(content.size()) + " bytes) does not end with a complete line";
    }
  }
  const std::string output = read_file(scratch.standard_output());
  if (ends_with_complete_line(output)) return {};
  return "standard output (" + std::to_string(output.size()) +
         " bytes) does not end with a complete line";
}

std::string run_fault(const RunFiles& files) {
  const ScratchDirectory scratch;
  for (const auto& [name, content] : files.monthly) write_file(scratch.work() / name, content);
  write_file(scratch.standard_input(), files.period_table);

  shared_counters()[0] = 0;
  const pid_t child = fork();
  FUZZ_CHECK(child >= 0, "fork failed: %s", std::strerror(errno));
  if (child == 0) run_in_child(scratch);
  std::string fault = child_fault(child, scratch);
  if (!fault.empty()) return fault;
  take_counters_from_child();
  return output_fault(files, scratch);
}

}  // namespace

// The call-frame listing of a fatal error loads its unwinder on first use; loading it here, in
// the parent, keeps the dynamic loader out of every forked child.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  void* frames[4];
  backtrace(frames, 4);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const RunFiles files = fuzz_run::split_input({reinterpret_cast<const char*>(data), size});
  const std::string fault = run_fault(files);
  FUZZ_CHECK(fault.empty(), "%s", fault.c_str());
  return 0;
}
