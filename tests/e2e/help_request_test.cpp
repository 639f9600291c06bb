// `gridexposure --version` answers with the version line and touches nothing: an earlier result
// in the working directory is left as it was and no file is created. (A lone `--help` and an
// argument list that holds it among others are fixture cases; the version line is here because
// it follows the project's version.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "e2e/harness/run_binary.h"

namespace gridexposure::e2e {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(VersionRequest, WritesTheVersionLineAndLeavesTheWorkingDirectoryAlone) {
  const ScratchDirectory scratch("gridexposure_version");
  const std::string earlier = "id,YY_in,earlier result\r\n";
  std::ofstream(scratch.path() / "v1.csv", std::ios::binary) << earlier;
  std::ofstream(scratch.path() / "PM_Zuvo_NORTHCA4KM.201401.csv", std::ios::binary)
      << "x,y,v1\n57,53,1.5\n";
  const std::set<std::string> before = names_in(scratch.path());

  RunRequest request;
  request.args = {"--version"};
  request.work_dir = scratch.path();
  request.stdin_from = Input::bytes("idnumber,year.in\n");
  const RunResult result = run_binary(request);

  EXPECT_EQ(result.exit_status(), 0) << result.describe();
  EXPECT_EQ(result.stdout_bytes, "gridexposure " GRIDEXPOSURE_VERSION "\n");
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(names_in(scratch.path()), before);
  EXPECT_EQ(read_bytes(scratch.path() / "v1.csv"), earlier);
}

}  // namespace
}  // namespace gridexposure::e2e
