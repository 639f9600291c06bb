// The harness every end-to-end test runs programs through: a fault in it would hide faults of the
// programs, so each way it plumbs a run is checked here with the shell as the program.
#include "e2e/harness/run_binary.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace gridexposure::e2e {
namespace {

namespace fs = std::filesystem;

// Wraps a command line in a request for /bin/sh, so a test can state in shell terms what the
// program should do with its descriptors, directory, environment or limits. The tests that run
// something start from this request, set only the fields under check and pass it to run_binary.
// They then compare the returned status and captured bytes, or a file the run wrote, with what the
// command must have produced.
RunRequest shell(const std::string& command) {
  RunRequest request;
  request.program = "/bin/sh";
  request.args = {"-c", command};
  request.is_wrapped = false;
  return request;
}

class RunBinary : public testing::Test {
 protected:
  ScratchDirectory scratch_{"run_binary_test"};
  // Must stay declared after scratch_: members are initialised in declaration order, and this one
  // calls scratch_.path().
  const fs::path& dir_ = scratch_.path();
};

// More than a pipe holds in both directions at once: a harness that wrote all of standard input
// before reading standard output would hang here.
TEST_F(RunBinary, PipesMoreThanAPipeHoldsBothWays) {
  std::string text;
  // Builds just over 4 MiB of numbered lines (0, 1, 2, ...), so a lost, repeated or reordered
  // chunk changes the text, and the CR shows any line-end translation.
  for (int i = 0; text.size() < (4u << 20); ++i) text += std::to_string(i) + "\r\n";
  for (const Input& input : {Input::piped_bytes(text), Input::bytes(text)}) {
    for (const Output& output : {Output::captured_pipe(), Output::captured_file()}) {
      RunRequest request = shell("cat; echo done >&2");
      request.stdin_from = input;
      request.stdout_to = output;
      request.stderr_to = output;
      const RunResult result = run_binary(request);
      EXPECT_EQ(result.exit_status(), 0) << result.describe();
      // A plain truth check keeps a failure from printing megabytes of text; the size alone is
      // reported.
      EXPECT_TRUE(result.stdout_bytes == text) << result.stdout_bytes.size() << " bytes";
      EXPECT_EQ(result.stderr_bytes, "done\n");
    }
  }
}

TEST_F(RunBinary, AProgramThatStopsReadingEndsNormally) {
  // The shell closes its own standard input without reading it, so the 1 MiB cannot all be
  // delivered. The broken pipe this gives the writing side must not count as a failure of the run.
  RunRequest request = shell("exec 0<&-; echo closed");
  request.stdin_from = Input::piped_bytes(std::string(1 << 20, 'x'));
  request.stdout_to = Output::captured_pipe();
  const RunResult result = run_binary(request);
  EXPECT_EQ(result.exit_status(), 0) << result.describe();
  EXPECT_EQ(result.stdout_bytes, "closed\n");
}

// The program starts with its three standard descriptors and nothing else, or fewer when one is
// asked closed.
TEST_F(RunBinary, StartsWithExactlyTheStandardDescriptorsAsked) {
  // $$ is the shell's own process, so the loop lists the shell's descriptors. The list goes to
  // standard error because one case closes standard output. The final colon sets status 0, since
  // the loop ends with a failed test when descriptor 9 is not open.
  const std::string listing =
      "for fd in 0 1 2 3 4 5 6 7 8 9; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd >&2; done; :";
  struct DescriptorCase {
    const char* name;
    Input input;
    Output output;
    std::string listed;
  };
  const DescriptorCase cases[] = {
      {"all three", Input::empty(), Output::captured_pipe(), "0 1 2 "},
      {"standard input closed", Input::closed(), Output::captured_file(), "1 2 "},
      {"standard output closed", Input::piped_bytes("x"), Output::closed(), "0 2 "},
  };
  for (const DescriptorCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunRequest request = shell(listing);
    request.stdin_from = c.input;
    request.stdout_to = c.output;
    const RunResult result = run_binary(request);
    EXPECT_EQ(result.exit_status(), 0) << result.describe();
    EXPECT_EQ(result.stderr_bytes, c.listed);
  }
}

TEST_F(RunBinary, RunsInTheWorkingDirectoryWithItsPathsAndEnvironment) {
  std::ofstream(dir_ / "table") << "from a file\n";
  std::ofstream(dir_ / "make_table.sh") << "pwd; echo from a script\n";
  RunRequest request = shell("cat; echo \"$GRIDEXPOSURE_TEST_WORD $HOME\"");
  request.work_dir = dir_;
  request.env = {{"GRIDEXPOSURE_TEST_WORD", "set"}, {"HOME", "/nowhere"}};
  // Both relative names, "table" here and "out" below, must resolve in work_dir, not in the test's
  // own directory.
  request.stdin_from = Input::from_path("table");
  request.stdout_to = Output::to_path("out");
  EXPECT_EQ(run_binary(request).exit_status(), 0);
  EXPECT_EQ(read_bytes(dir_ / "out"), "from a file\nset /nowhere\n");

  // The request is reused, so work_dir and env still apply; the script's pwd shows that it runs in
  // work_dir too.
  request.stdin_from = Input::script(dir_ / "make_table.sh");
  request.stdout_to = Output::captured_file();
  const RunResult result = run_binary(request);
  EXPECT_EQ(result.stdout_bytes, fs::canonical(dir_).string() + "\nfrom a script\nset /nowhere\n");
}

TEST_F(RunBinary, LimitsTimeAndAddressSpace) {
  RunRequest slow = shell("sleep 10");
  slow.time_limit_s = 1;
  const RunResult stopped = run_binary(slow);
  // Fatal on failure, because WTERMSIG means something only for a process ended by a signal.
  ASSERT_TRUE(WIFSIGNALED(stopped.wait_status)) << stopped.describe();
  EXPECT_EQ(WTERMSIG(stopped.wait_status), SIGALRM);
  EXPECT_EQ(stopped.exit_status(), -1);
  EXPECT_EQ(stopped.describe(), "killed by signal 14 (no end within the time limit)");

  RunRequest limited = shell("ulimit -v");
  // The shell reports this limit in KiB, so 123456 * 1024 bytes must read back as 123456.
  limited.address_space_bytes = 123456 * 1024;
  const RunResult result = run_binary(limited);
  EXPECT_EQ(result.stdout_bytes, "123456\n");
}

TEST_F(RunBinary, DropsToAnUnprivilegedUserWhenRunAsRoot) {
  RunRequest request = shell("id -u");
  request.is_unprivileged = true;
  const RunResult result = run_binary(request);
  EXPECT_EQ(result.exit_status(), 0) << result.describe() << result.stderr_bytes;
  EXPECT_EQ(result.stdout_bytes, geteuid() == 0 ? "65534\n" : std::to_string(geteuid()) + "\n");
}

TEST_F(RunBinary, FindsTheBuiltPrograms) {
  EXPECT_TRUE(fs::exists(built_program("gridexposure"))) << built_program("gridexposure");
  // case_names() turns an unreadable folder into an empty list, so a wrong source root is reported
  // here by its path.
  EXPECT_TRUE(fs::exists(source_root() / "tests" / "e2e" / "cases")) << source_root();
}

}  // namespace
}  // namespace gridexposure::e2e
