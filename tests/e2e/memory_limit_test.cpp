// A run that cannot have all the memory it would like either gives exactly the output of a run
// without a limit or ends with the operating-system error report and exit status 1: never a
// crash, never a different table. Swept over address-space limits from too small for the store
// to plenty, so that every allocation of the run (the store, the worker threads and their
// buffers, the chunks of records, the writer's batches) fails at one limit or another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "built_binary.h"

namespace gridexposure::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path& binary = gridexposure_binary;

struct Outcome {
  int status = -1;
  std::string averages;
  std::string values;
  std::string report;
};

// Runs the binary in `dir` under an address-space limit (0: none).
Outcome run_limited(const fs::path& dir, rlim_t limit_bytes) {
  fs::remove(dir / "pm25.csv");
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(open("periods.in", O_RDONLY), 0);
    dup2(open("averages.out", O_WRONLY | O_CREAT | O_TRUNC, 0666), 1);
    dup2(open("report.out", O_WRONLY | O_CREAT | O_TRUNC, 0666), 2);
    if (limit_bytes > 0) {
      struct rlimit limit = {limit_bytes, limit_bytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execl(binary.c_str(), "gridexposure", static_cast<char*>(nullptr));
    _exit(127);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  Outcome outcome;
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  outcome.averages = read_bytes(dir / "averages.out");
  outcome.values = read_bytes(dir / "pm25.csv");
  outcome.report = read_bytes(dir / "report.out");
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
  std::string pattern = (fs::temp_directory_path() / "memory_limit_XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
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
  fs::remove_all(dir);
}

}  // namespace
}  // namespace gridexposure::e2e
