// End-to-end cases of the gridexposure run. Every folder under tests/e2e/cases is one run of the
// built binary in a fresh temporary working directory, checked on its exit status, standard
// output, standard error and every file it leaves behind, byte for byte.
//
// A case folder holds:
//   about             one line saying which rule or fault the case pins (every case has one;
//                     the run never sees it)
//   input/            files copied into the working directory (may be absent)
//   arguments         the run's command-line arguments, one a line (none when absent)
//   setup.sh          run with sh in the working directory after the copy and before the run
//                     (symbolic links, directories, permissions); exit status 77 means the case
//                     cannot be set up here and marks it skipped
//   stdin             the period table given on standard input, or
//   stdin.sh          a shell script whose output is piped into standard input (generated or
//                     huge tables); with neither, standard input is empty
//   stdin_from        a path in the working directory opened as standard input instead (for
//                     example a directory)
//   heavy             when present, the case is left out under a wrapper such as valgrind (huge
//                     inputs that would take minutes there)
//   stdout_to         a path that standard output is written to instead of being captured
//                     (for example /dev/full); expected/stdout is then not compared
//   address_space_kib the run's address-space limit in KiB (as `ulimit -v`); such a case is
//                     skipped in sanitizer builds and under a wrapper, which need far more
//   closed_descriptors the standard descriptors (0, 1, 2) the run starts with closed, one number a
//                     line; a closed standard output is not captured (expected/stdout is then
//                     not compared), a closed standard error leaves nothing to compare but empty
//   run_unprivileged  when present and the suite runs as root, the run drops to user and group
//                     65534 (root may write to any file, so permission cases need another user)
//   expected/status   the exit status, one number
//   expected/stdout   standard output
//   expected/stderr   standard error; when it holds the line "Error termination. Backtrace:" the
//                     run's standard error must begin with the bytes up to that line and hold at
//                     least one further non-empty line (the call frames differ from build to
//                     build), and end with the lines the file holds after it, if any
//   expected/files/   every file that must exist in the working directory after the run. Any
//                     other file the run leaves behind fails the case, and an input file that is
//                     not listed here must come out unchanged.
//
// Every case runs twice: with standard output a regular file (written through its buffer, the
// record stage writing in the background) and with standard output a pipe (every statement
// handed over as it ends). A third time, the run is called inside the test's own process on
// descriptors the test opened, after a first run of the same case there (cases that need a
// closed descriptor, arguments, another user, an address-space limit or a huge input are left
// out).
//
// Set GRIDEXPOSURE_E2E_KEEP=1 to keep the working directory of every case after its run, and
// GRIDEXPOSURE_E2E_WRAPPER to a command that runs the binary (for example
// "valgrind --error-exitcode=99 -q"): an error it reports fails the case through the status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "e2e/harness/run_binary.h"

namespace gridexposure::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path cases_root = source_root() / "tests" / "e2e" / "cases";

constexpr int setup_skip_status = 77;
constexpr std::string_view backtrace_heading = "Error termination. Backtrace:\n";

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(cases_root, error)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Control characters and bytes above 126 shown as escapes, so CR, LF and blanks are visible.
std::string shown(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c > 126) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Lines with their LF kept, so a missing or extra line end is a difference of its own.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

std::string first_difference(std::string_view expected, std::string_view actual) {
  std::vector<std::string_view> want = lines_of(expected);
  std::vector<std::string_view> got = lines_of(actual);
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  std::ostringstream message;
  message << "first difference at line " << i + 1 << " (expected " << want.size() << " lines, got "
          << got.size()
          << "):\n  expected: " << (i < want.size() ? shown(want[i]) : "<no more lines>")
          << "\n  actual:   " << (i < got.size() ? shown(got[i]) : "<no more lines>");
  return message.str();
}

testing::AssertionResult same_bytes(std::string_view what, std::string_view expected,
                                    std::string_view actual) {
  if (expected == actual) return testing::AssertionSuccess();
  return testing::AssertionFailure() << what << " differs; " << first_difference(expected, actual);
}

// A report holding the backtrace heading: its fixed part, up to the heading, must match exactly,
// and at least one call-frame line must follow. What the expected report holds after the heading
// (the line that says what the run was doing) must be the report's last lines, after the frames.
testing::AssertionResult matches_standard_error(std::string_view expected,
                                                std::string_view actual) {
  const std::size_t heading = expected.find(backtrace_heading);
  if (heading == std::string_view::npos) return same_bytes("standard error", expected, actual);
  const std::string_view fixed = expected.substr(0, heading + backtrace_heading.size());
  const std::string_view last_lines = expected.substr(fixed.size());
  if (!actual.starts_with(fixed)) {
    std::size_t expected_lines = lines_of(fixed).size();
    std::vector<std::string_view> got = lines_of(actual);
    std::string head;
    for (std::size_t i = 0; i < got.size() && i < expected_lines; ++i) head += got[i];
    return same_bytes("standard error", fixed, head);
  }
  std::string_view after_heading = actual.substr(fixed.size());
  if (!after_heading.ends_with(last_lines)) {
    return testing::AssertionFailure()
           << "standard error does not end, after its call frames, with " << shown(last_lines)
           << ":\n"
           << shown(actual);
  }
  after_heading.remove_suffix(last_lines.size());
  for (std::string_view line : lines_of(after_heading)) {
    if (line.find_first_not_of(" \n") != std::string_view::npos) {
      return testing::AssertionSuccess();
    }
  }
  return testing::AssertionFailure()
         << "standard error has no call-frame line after " << shown(backtrace_heading) << ":\n"
         << shown(actual);
}

// Every entry under `root` (files, links, directories), by its path relative to `root`, without
// following symbolic links.
std::set<std::string> entries_under(const fs::path& root) {
  std::set<std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    entries.insert(fs::relative(entry.path(), root).generic_string());
  }
  return entries;
}

std::map<std::string, std::string> regular_files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(root)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), root).generic_string()] = *read_file(entry.path());
  }
  return files;
}

std::optional<int> expected_status(const fs::path& case_dir) {
  std::optional<std::string> text = read_file(case_dir / "expected" / "status");
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  int status = -1;
  if (!(in >> status)) return std::nullopt;
  return status;
}

std::string without_trailing_white_space(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

class RunCase : public testing::TestWithParam<std::string> {
 protected:
  virtual bool is_stdout_piped() const { return false; }

  void SetUp() override {
    case_dir_ = cases_root / GetParam();
    ASSERT_TRUE(fs::exists(built_program("gridexposure")))
        << "no binary at " << built_program("gridexposure");
    work_dir_ = scratch_.path() / "work";
    fs::create_directory(work_dir_);
    if (fs::is_directory(case_dir_ / "input")) {
      fs::copy(case_dir_ / "input", work_dir_,
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    inputs_ = regular_files_under(case_dir_ / "input");
  }

  void run_setup_script() {
    fs::path script = case_dir_ / "setup.sh";
    if (!fs::exists(script)) return;
    RunRequest setup;
    setup.program = "/bin/sh";
    setup.args = {script.string()};
    setup.work_dir = work_dir_;
    setup.is_wrapped = false;
    const RunResult result = run_binary(setup);
    if (result.exit_status() == setup_skip_status) {
      GTEST_SKIP() << "setup.sh: this case cannot be set up here";
    }
    ASSERT_EQ(result.exit_status(), 0) << "setup.sh failed: " << result.describe() << "\n"
                                       << result.stderr_bytes;
  }

  // The run as the case folder describes it; standard output to a file in the scratch
  // directory, through a pipe, or where stdout_to says.
  RunRequest plan_run() {
    RunRequest request;
    if (std::optional<std::string> kib = read_file(case_dir_ / "address_space_kib")) {
      request.address_space_bytes = std::stoull(*kib) * 1024;
    }
    if (fs::exists(case_dir_ / "run_unprivileged") && geteuid() == 0) {
      request.is_unprivileged = true;
      fs::permissions(scratch_.path(), fs::perms::all);
      fs::permissions(work_dir_, fs::perms::all);
    }
    std::istringstream arguments(read_file(case_dir_ / "arguments").value_or(""));
    for (std::string argument; std::getline(arguments, argument);) request.args.push_back(argument);
    request.work_dir = work_dir_;
    if (fs::exists(case_dir_ / "stdin")) request.stdin_from = Input::from_path(case_dir_ / "stdin");
    if (fs::exists(case_dir_ / "stdin.sh"))
      request.stdin_from = Input::script(case_dir_ / "stdin.sh");
    if (std::optional<std::string> from = read_file(case_dir_ / "stdin_from")) {
      request.stdin_from = Input::from_path(work_dir_ / without_trailing_white_space(*from));
    }
    request.stdout_to = Output::to_path(scratch_.path() / "stdout");
    request.stderr_to = Output::to_path(scratch_.path() / "stderr");
    is_stdout_captured_ = true;
    if (std::optional<std::string> target = read_file(case_dir_ / "stdout_to")) {
      request.stdout_to = Output::to_path(without_trailing_white_space(*target));
      is_stdout_captured_ = false;
    } else if (is_stdout_piped()) {
      request.stdout_to = Output::captured_pipe();
    }
    close_descriptors(request);
    return request;
  }

  void close_descriptors(RunRequest& request) {
    std::istringstream closed(read_file(case_dir_ / "closed_descriptors").value_or(""));
    for (int fd; closed >> fd;) {
      if (fd == 0) request.stdin_from = Input::closed();
      if (fd == 1) request.stdout_to = Output::closed();
      if (fd == 2) request.stderr_to = Output::closed();
      if (fd == 1) is_stdout_captured_ = false;
    }
  }

  void check_files(const std::set<std::string>& before_run) {
    std::map<std::string, std::string> expected_files =
        regular_files_under(case_dir_ / "expected" / "files");
    for (const auto& [name, bytes] : expected_files) {
      std::optional<std::string> actual = read_file(work_dir_ / name);
      if (!actual) {
        ADD_FAILURE() << "file " << name << " was not left in the working directory";
        continue;
      }
      EXPECT_TRUE(same_bytes("file " + name, bytes, *actual));
    }
    for (const std::string& name : entries_under(work_dir_)) {
      if (before_run.contains(name) || expected_files.contains(name)) continue;
      ADD_FAILURE() << "the run left " << name << ", which is neither an input nor expected";
    }
    for (const auto& [name, bytes] : inputs_) {
      if (expected_files.contains(name)) continue;
      std::optional<std::string> actual = read_file(work_dir_ / name);
      if (!actual) {
        ADD_FAILURE() << "input file " << name << " is gone after the run";
        continue;
      }
      EXPECT_TRUE(same_bytes("input file " + name + " (must stay unchanged)", bytes, *actual));
    }
  }

  void run_and_check();
  virtual RunResult run(const RunRequest& request) { return run_binary(request); }

  fs::path case_dir_;
  bool is_stdout_captured_ = true;
  ScratchDirectory scratch_;
  fs::path work_dir_;
  std::map<std::string, std::string> inputs_;
};

class RunCaseThroughPipe : public RunCase {
 protected:
  bool is_stdout_piped() const override { return true; }
};

TEST_P(RunCaseThroughPipe, MatchesExpectedOutputStatusAndFiles) {
  run_and_check();
}
TEST_P(RunCase, MatchesExpectedOutputStatusAndFiles) {
  run_and_check();
}

// The lowest descriptor not open in this process: a run that leaves one open raises it.
int lowest_free_descriptor() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(fd);
  return fd;
}

// The run called in this process, as a program embedding it would: on descriptors opened here,
// in the case's working directory, with four cores and chunks of two records, so that loading
// and the records are worked ahead of the run even on a small case. Each checked run follows a
// first run of the same case in a copy of the working directory: whatever a run left behind in
// the process (an open stream, the writer, a thread's role, a descriptor) would change the
// second.
class RunCaseInProcess : public RunCase {
 protected:
  RunResult run(const RunRequest& request) override {
    const fs::path first_dir = scratch_.path() / "first_run";
    fs::copy(work_dir_, first_dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    RunRequest first = request;
    first.work_dir = first_dir;
    if (is_stdout_captured_) first.stdout_to = Output::to_path(scratch_.path() / "first_stdout");
    first.stderr_to = Output::to_path(scratch_.path() / "first_stderr");
    run_here(first);
    return run_here(request);
  }

 private:
  // The descriptor the request's standard input is read from.
  int open_standard_input(const RunRequest& request) {
    switch (request.stdin_from.kind) {
      case Input::Kind::path:
        return open(request.stdin_from.path.c_str(), O_RDONLY | O_CLOEXEC);
      case Input::Kind::script: {
        RunRequest script;
        script.program = "/bin/sh";
        script.args = {request.stdin_from.path.string()};
        script.work_dir = request.work_dir;
        script.is_wrapped = false;
        script.stdout_to = Output::to_path(scratch_.path() / "generated_stdin");
        EXPECT_EQ(run_binary(script).exit_status(), 0) << "stdin.sh failed";
        return open((scratch_.path() / "generated_stdin").c_str(), O_RDONLY | O_CLOEXEC);
      }
      default:
        return open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
  }

  RunResult run_here(const RunRequest& request) {
    const int free_before = lowest_free_descriptor();
    const runtime::StandardDescriptors descriptors{
        open_standard_input(request),
        open(request.stdout_to.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
        open(request.stderr_to.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    EXPECT_GE(descriptors.input, 0);
    EXPECT_GE(descriptors.output, 0);
    EXPECT_GE(descriptors.error, 0);
    const fs::path test_dir = fs::current_path();
    fs::current_path(request.work_dir);
    const int status = driver::run_gridexposure({descriptors, 4, 2});
    fs::current_path(test_dir);
    for (int fd : {descriptors.input, descriptors.output, descriptors.error}) close(fd);
    EXPECT_EQ(lowest_free_descriptor(), free_before) << "the run left a descriptor open";
    return RunResult{W_EXITCODE(status, 0), {}, {}};
  }
};

TEST_P(RunCaseInProcess, MatchesExpectedOutputStatusAndFiles) {
  for (const char* needs :
       {"arguments", "closed_descriptors", "run_unprivileged", "address_space_kib", "heavy"}) {
    if (fs::exists(case_dir_ / needs)) GTEST_SKIP() << needs << ": only the binary runs so";
  }
  run_and_check();
}

void RunCase::run_and_check() {
  SCOPED_TRACE("case folder " + case_dir_.string() + ", working directory " + work_dir_.string());
  if (fs::exists(case_dir_ / "address_space_kib") &&
      (std::getenv("GRIDEXPOSURE_SANITIZED") || is_run_under_wrapper())) {
    GTEST_SKIP() << "an address-space limit leaves no room for the sanitizers or a wrapper";
  }
  if (is_run_under_wrapper() && fs::exists(case_dir_ / "heavy")) {
    GTEST_SKIP() << "a huge input, left out under a wrapper";
  }
  if (is_run_under_wrapper() &&
      read_file(case_dir_ / "expected" / "stderr")
              .value_or("")
              .find("floating-point exceptions are signalling") != std::string::npos) {
    GTEST_SKIP() << "a wrapper such as valgrind does not keep the floating-point flags";
  }
  if (is_run_under_wrapper() &&
      read_file(case_dir_ / "closed_descriptors").value_or("").find('2') != std::string::npos) {
    GTEST_SKIP() << "a wrapper such as valgrind cannot start without its standard error";
  }
  run_setup_script();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_FALSE(fs::exists(case_dir_ / "stdin") && fs::exists(case_dir_ / "stdin.sh"))
      << "a case has either stdin or stdin.sh, not both";
  std::optional<int> status = expected_status(case_dir_);
  ASSERT_TRUE(status) << "expected/status is missing or holds no number";

  const std::set<std::string> before_run = entries_under(work_dir_);
  const RunRequest request = plan_run();
  const RunResult result = run(request);

  ASSERT_TRUE(result.has_exited()) << "the run ended abnormally: " << result.describe();
  EXPECT_EQ(result.exit_status(), *status) << "exit status";
  if (is_stdout_captured_) {
    const std::string actual = request.stdout_to.kind == Output::Kind::captured_pipe
                                   ? result.stdout_bytes
                                   : read_file(request.stdout_to.path).value_or("");
    EXPECT_TRUE(same_bytes("standard output",
                           read_file(case_dir_ / "expected" / "stdout").value_or(""), actual));
  }
  EXPECT_TRUE(matches_standard_error(read_file(case_dir_ / "expected" / "stderr").value_or(""),
                                     read_file(request.stderr_to.path).value_or("")));
  check_files(before_run);
}

// A misspelt control file (say "stdin_form") would be passed over in silence and the case would
// test something else; so a case folder holds only the names above, and its note.
TEST(CaseFolders, HoldOnlyKnownEntriesAndAOneLineNote) {
  const std::set<std::string> case_entries = {"about",
                                              "input",
                                              "arguments",
                                              "setup.sh",
                                              "stdin",
                                              "stdin.sh",
                                              "stdin_from",
                                              "heavy",
                                              "stdout_to",
                                              "address_space_kib",
                                              "closed_descriptors",
                                              "run_unprivileged",
                                              "expected"};
  const std::set<std::string> expected_entries = {"status", "stdout", "stderr", "files"};
  ASSERT_FALSE(case_names().empty()) << "no case folder under " << cases_root;
  for (const std::string& name : case_names()) {
    SCOPED_TRACE("case folder " + name);
    const fs::path case_dir = cases_root / name;
    for (const fs::directory_entry& entry : fs::directory_iterator(case_dir)) {
      EXPECT_TRUE(case_entries.contains(entry.path().filename().string()))
          << "unknown entry " << entry.path().filename();
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(case_dir / "expected")) {
      EXPECT_TRUE(expected_entries.contains(entry.path().filename().string()))
          << "unknown entry expected/" << entry.path().filename().string();
    }
    const std::string note = read_file(case_dir / "about").value_or("");
    EXPECT_TRUE(note.size() > 1 && note.find('\n') == note.size() - 1)
        << "about must hold one line saying what the case pins, not " << shown(note);
  }
}

// The lenient comparison of a fatal error report is itself a place where a fault could hide.
TEST(StandardErrorMatch, ComparesTheFixedPartAndDemandsACallFrame) {
  const std::string report =
      "At line 201 of file gridexposure\ngridexposure runtime error: End of file\n\n"
      "Error termination. Backtrace:\n";
  struct MatchCase {
    const char* name;
    std::string expected;
    std::string actual;
    bool is_match;
  };
  const std::vector<MatchCase> cases = {
      {"report with frames", report, report + "./gridexposure(+0x1234)\n", true},
      {"report without frames", report, report, false},
      {"report with blank lines only after it", report, report + "\n \n", false},
      {"other statement number", report,
       "At line 202 of file gridexposure\ngridexposure runtime error: End of file\n\n"
       "Error termination. Backtrace:\nframe\n",
       false},
      {"report with frames and its last line", report + "while reading line 2 of standard input\n",
       report + "#0  main\nwhile reading line 2 of standard input\n", true},
      {"report whose last line differs", report + "while reading line 2 of standard input\n",
       report + "#0  main\nwhile reading line 3 of standard input\n", false},
      {"report with its last line but no frames",
       report + "while reading line 2 of standard input\n",
       report + "while reading line 2 of standard input\n", false},
      {"plain text compared whole", "STOP log_average_marker4\n", "STOP log_average_marker4\n",
       true},
      {"plain text with more after it", "STOP log_average_marker4\n",
       "STOP log_average_marker4\nframe\n", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<bool>(matches_standard_error(c.expected, c.actual)), c.is_match);
  }
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RunCase, testing::ValuesIn(case_names()), test_name);
INSTANTIATE_TEST_SUITE_P(Cases, RunCaseThroughPipe, testing::ValuesIn(case_names()), test_name);
INSTANTIATE_TEST_SUITE_P(Cases, RunCaseInProcess, testing::ValuesIn(case_names()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RunCase);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RunCaseThroughPipe);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RunCaseInProcess);

}  // namespace
}  // namespace gridexposure::e2e
