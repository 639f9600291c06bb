// Running a built program of this tree from a test, the way a shell or a scheduler would: one
// fork and exec with the standard streams, working directory, environment and limits a test
// asks for, and the wait status and captured streams back.
//
//   RunRequest request;
//   request.program = "gridproj";
//   request.args = {"cell"};
//   request.stdin_from = Input::bytes("37 -120.5\n");
//   RunResult result = run_binary(request);   // result.exit_status(), result.stdout_bytes, ...
//
// The programs are found in one place: the build directory compiled into the tests, or the one
// the environment variable GRIDEXPOSURE_BUILD names. When GRIDEXPOSURE_E2E_WRAPPER is set (for
// example "valgrind --error-exitcode=99 -q"), its words run the program, the first found on the
// PATH, unless the request says `is_wrapped = false`. A run that does not end within its time limit
// is ended by SIGALRM.
//
// The program starts with exactly its three standard descriptors (fewer when one is asked
// closed): every other descriptor, the harness's own and those the tests inherited, is closed. A
// setup that fails (a file that cannot be opened, no fork) throws std::runtime_error, which fails
// the test that called it.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gridexposure::e2e {

// The path of the built program `name` ("gridexposure", "gridproj", ...).
std::filesystem::path built_program(std::string_view name);

// The top of the source tree the tests were built from (fixture folders live there).
const std::filesystem::path& source_root();

// The bytes of a file; empty when it cannot be read.
std::string read_bytes(const std::filesystem::path& path);

// A fresh directory under the temporary directory, removed with all it holds when it goes, or
// kept to look at when GRIDEXPOSURE_E2E_KEEP is set.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view prefix = "gridexposure_e2e");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Where the program's standard input comes from.
struct Input {
  enum class Kind { empty, path, bytes, piped_bytes, script, closed };
  Kind kind = Kind::empty;
  std::filesystem::path path;  // path: opened read-only (a directory too); script: run with sh
  std::string text;            // bytes, piped_bytes

  // /dev/null.
  static Input empty() { return {}; }
  // A file (or directory) opened read-only; relative to the working directory.
  static Input from_path(std::filesystem::path path) { return {Kind::path, std::move(path), {}}; }
  // These bytes, from a regular file.
  static Input bytes(std::string text) { return {Kind::bytes, {}, std::move(text)}; }
  // These bytes, through a pipe the harness writes into while the program runs.
  static Input piped_bytes(std::string text) { return {Kind::piped_bytes, {}, std::move(text)}; }
  // What `sh script` writes, run in the working directory, through a pipe.
  static Input script(std::filesystem::path script) {
    return {Kind::script, std::move(script), {}};
  }
  // Descriptor 0 closed.
  static Input closed() { return {Kind::closed, {}, {}}; }
};

// Where standard output or standard error goes.
struct Output {
  enum class Kind { captured_file, captured_pipe, path, closed };
  Kind kind = Kind::captured_file;
  std::filesystem::path path;

  // A fresh regular file, read back into the result.
  static Output captured_file() { return {}; }
  // A pipe, read into the result while the program runs.
  static Output captured_pipe() { return {Kind::captured_pipe, {}}; }
  // This path, created or truncated (relative to the working directory), not read back: for
  // /dev/full or a file the test reads itself.
  static Output to_path(std::filesystem::path path) { return {Kind::path, std::move(path)}; }
  // The descriptor closed.
  static Output closed() { return {Kind::closed, {}}; }
};

struct RunRequest {
  std::string program = "gridexposure";  // a built program's name, or a path holding a '/'
  std::vector<std::string> args;
  // Variables set in the program's environment, on top of the test's own.
  std::vector<std::pair<std::string, std::string>> env;
  std::filesystem::path work_dir;  // empty: the test's working directory
  Input stdin_from;
  Output stdout_to;
  Output stderr_to;
  std::optional<rlim_t> address_space_bytes;  // RLIMIT_AS, as `ulimit -v` sets it
  // When the tests run as root, the program runs as user and group 65534 (root may write to any
  // file); it is copied where that user can reach it. Elsewhere the tests' user is unprivileged
  // already.
  bool is_unprivileged = false;
  bool is_wrapped = true;  // runs under GRIDEXPOSURE_E2E_WRAPPER when that is set
  // The program may run on this many cores only (the first the tests may run on), as `taskset
  // -c` would start it; 0 leaves it every core. On one core it takes its single-core ways, on
  // two it works ahead with one worker.
  unsigned core_count = 0;
  unsigned time_limit_s = 60;
};

struct RunResult {
  int wait_status = 0;
  std::string stdout_bytes;  // for a captured standard output
  std::string stderr_bytes;  // for a captured standard error

  bool has_exited() const;
  // The exit status, or -1 when the program did not exit (a signal ended it).
  int exit_status() const;
  // "exit status 2", "killed by signal 14 (no end within the time limit)", ...
  std::string describe() const;
};

RunResult run_binary(const RunRequest& request);

// The exit status, or 128 + the signal that ended the program, as a shell gives it.
int shell_status(const RunResult& result);
// Standard output as captured, then each of `files` in `dir` as the program left it.
std::vector<std::string> outputs_of(const RunResult& result, const std::filesystem::path& dir,
                                    const std::vector<std::string>& files);

// Whether GRIDEXPOSURE_E2E_WRAPPER names a wrapper the programs run under.
bool is_run_under_wrapper();

// The cores this process may run on (0 when they cannot be read).
int allowed_core_count();

}  // namespace gridexposure::e2e
