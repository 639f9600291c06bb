// The gridproj program: its main hands the arguments and the standard streams to
// run_gridproj(), whose behaviour tests/driver/gridproj_test.cpp covers. Here the built binary
// runs on real descriptors: pipes and a full device.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness/run_binary.h"

namespace gridexposure::e2e {
namespace {

namespace fs = std::filesystem;

TEST(GridprojProgram, HandsItsArgumentsAndStreamsOver) {
  ASSERT_TRUE(fs::exists(built_program("gridproj"))) << built_program("gridproj");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"lines answered until a bad one",
       {"ll2lam"},
       "37 -120.5\r\n37 -120.5 1\n37 -120.5\n",
       "0 0\n",
       "gridproj: line 2: expected 2 numbers (lat lon), found 3\n",
       1},
      {"options before the command",
       {"--origin", "38.5", "-121.5", "ll2lam"},
       "38.5 -121.5\n",
       "0 0\n",
       "",
       0},
      {"a bad command line",
       {"ll2lam", "--origin"},
       "",
       "",
       "gridproj: --origin needs two numbers (try 'gridproj --help')\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRequest request;
    request.program = "gridproj";
    request.args = c.args;
    request.stdin_from = Input::piped_bytes(c.input);
    request.stdout_to = Output::captured_pipe();
    const RunResult result = run_binary(request);
    EXPECT_EQ(result.stdout_bytes, c.out);
    EXPECT_EQ(result.stderr_bytes, c.err);
    EXPECT_EQ(result.exit_status(), c.status) << result.describe();
  }
}

// Standard output is buffered: a refused write shows at the latest when the program flushes it
// before its end, and is then bad input, status 1, whatever was asked.
TEST(GridprojProgram, AFullStandardOutputIsBadInput) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"cell"}, {"--help"}, {"--version"}}) {
    SCOPED_TRACE(args.front());
    RunRequest request;
    request.program = "gridproj";
    request.args = args;
    request.stdin_from = Input::bytes("37 -120.5\n");
    request.stdout_to = Output::to_path("/dev/full");
    const RunResult result = run_binary(request);
    EXPECT_EQ(result.stderr_bytes, "gridproj: error writing standard output\n");
    EXPECT_EQ(result.exit_status(), 1) << result.describe();
  }
}

}  // namespace
}  // namespace gridexposure::e2e
