// A run that cannot have all the memory it would like either gives exactly the output of a run
// without a limit or ends with the operating-system error report and exit status 1: never a
// crash, never a different table. Swept over address-space limits from too small for the store
// to plenty, so that every allocation of the run (the store, the worker threads and their
// buffers, the chunks of records, the writer's batches) fails at one limit or another.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/harness/run_binary.h"

namespace gridexposure::e2e {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string averages;
  std::string values;
  std::string report;
};

// Runs the binary in `dir` under an address-space limit (0: none).
Outcome run_limited(const fs::path& dir, rlim_t limit_bytes) {
  fs::remove(dir / "pm25.csv");
  RunRequest request;
  request.work_dir = dir;
  request.stdin_from = Input::from_path("periods.in");
  if (limit_bytes > 0) request.address_space_bytes = limit_bytes;
  const RunResult result = run_binary(request);
  Outcome outcome;
  outcome.status = result.has_exited() ? result.exit_status() : 128 + WTERMSIG(result.wait_status);
  outcome.averages = result.stdout_bytes;
  outcome.values = read_bytes(dir / "pm25.csv");
  outcome.report = result.stderr_bytes;
  return outcome;
}

// Every month of 2014 and 2015 for a block of North cells, and 20,000 records on them.
void write_inputs(const fs::path& dir) {
  for (int year : {2014, 2015}) {
    for (int month = 1; month <= 12; ++month) {
      std::ofstream file(dir / ("PM_Zuvo_NORTHCA4KM." + std::to_string(year) +
                                (month < 10 ? "0" : "") + std::to_string(month) + ".csv"));
      file << "x,y,pm25\n";
      for (int x = 40; x <= 80; ++x) {
        for (int y = 40; y <= 70; ++y)
          file << x << ',' << y << ',' << (x * y + month) % 97 << ".25\n";
      }
    }
  }
  std::ofstream periods(dir / "periods.in");
  periods << "idnumber,year.in,month.in,year.out,month.out,latitude,longitude\n";
  for (int i = 0; i < 20000; ++i) {
    periods << i << ",2014," << i % 12 + 1 << ",2015," << (i * 7) % 12 + 1 << ",37." << i % 90
            << ",-120." << (i * 13) % 90 << "\n";
  }
}

TEST(MemoryLimit, EveryLimitGivesTheFullOutputOrTheOperatingSystemError) {
  if (std::getenv("GRIDEXPOSURE_SANITIZED") != nullptr) {
    GTEST_SKIP() << "the sanitizers need far more address space than any limit here";
  }
  const ScratchDirectory scratch("memory_limit");
  const fs::path& dir = scratch.path();
  write_inputs(dir);
  const Outcome unlimited = run_limited(dir, 0);
  ASSERT_EQ(unlimited.status, 0) << unlimited.report;
  int failed_runs = 0;
  for (rlim_t limit_kib = 8000; limit_kib <= 120000; limit_kib += 1500) {
    SCOPED_TRACE("limit " + std::to_string(limit_kib) + " KiB");
    const Outcome limited = run_limited(dir, limit_kib * 1024);
    if (limited.status == 1) {
      ++failed_runs;
      EXPECT_EQ(limited.report.substr(0, limited.report.find("\n\n")),
                "Operating system error: Cannot allocate memory\n"
                "Allocation would exceed memory limit");
      continue;
    }
    ASSERT_EQ(limited.status, 0) << limited.report;
    EXPECT_TRUE(limited.averages == unlimited.averages) << "the averages table differs";
    EXPECT_TRUE(limited.values == unlimited.values) << "the value file differs";
    EXPECT_EQ(limited.report, "");
  }
  EXPECT_GT(failed_runs, 0) << "the smallest limits must leave too little for the store";
}

}  // namespace
}  // namespace gridexposure::e2e
