// A tool that cannot have all the memory it would like either gives exactly the output it gives
// without a limit or ends with its out-of-memory report and status: never a signal, never a
// different table. Swept over address-space limits from too small for the store to 512 MB, on
// two cores and on all of them, so that every allocation (the store, the worker threads and
// their buffers, the chunks of records, the writer's batches, the pictures, the person tables'
// records, persons and windows) fails at one limit or another while the workers are busy. From
// what the tool needs on one core plus a margin on, it completes at every limit, however many
// cores it has: threads take only the room there is.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness/run_binary.h"

namespace gridexposure::e2e {
namespace {

namespace fs = std::filesystem;

// How a tool is run and what it writes besides its standard streams.
struct Tool {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> output_files;
  // Below this, the dynamic loader cannot map the tool's libraries (exit status 127).
  rlim_t first_limit_kib;
  int out_of_memory_status;
  // The report of a memory that ran out, up to its first empty line.
  std::string out_of_memory_report;
};

const std::vector<Tool>& tools() {
  static const std::vector<Tool> all = {
      {"gridexposure",
       {},
       {"pm25.csv"},
       8000,
       1,
       "Operating system error: Cannot allocate memory\nAllocation would exceed memory limit"},
      {"gridcheck",
       {"--long", "long.csv", "--averages", "averages.csv", "--map", "map.png", "--windows",
        "calendar-years", "--persons", "persons.csv", "--history", "history.csv"},
       {"long.csv", "averages.csv", "map.png", "persons.csv", "history.csv"},
       24000,
       2,
       "gridcheck: out of memory\n"},
  };
  return all;
}

struct Outcome {
  int status = -1;
  std::string report;
  std::vector<std::string> outputs;  // standard output, then each output file
};

// Runs `tool` in `dir` on `cores` cores (0: all) under an address-space limit (0: none).
Outcome run_limited(const Tool& tool, const fs::path& dir, unsigned cores, rlim_t limit_bytes) {
  for (const std::string& file : tool.output_files) fs::remove(dir / file);
  RunRequest request;
  request.program = tool.name;
  request.args = tool.args;
  request.work_dir = dir;
  request.core_count = cores;
  request.stdin_from = Input::from_path("periods.in");
  if (limit_bytes > 0) request.address_space_bytes = limit_bytes;
  const RunResult result = run_binary(request);
  return {shell_status(result), result.stderr_bytes, outputs_of(result, dir, tool.output_files)};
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

// The limits swept, in KiB: finely where the store and the first buffers stop fitting, then
// coarsely up to 512 MB, where the threads' reservations would otherwise be refused.
std::vector<rlim_t> swept_limits_kib(rlim_t first_kib) {
  std::vector<rlim_t> limits;
  for (rlim_t kib = first_kib; kib < 120000; kib += 2000) limits.push_back(kib);
  for (rlim_t kib = 120000; kib <= 512000; kib += 16000) limits.push_back(kib);
  return limits;
}

struct Sweep {
  const Tool& tool;
  unsigned cores;
};

void PrintTo(const Sweep& sweep, std::ostream* out) {
  *out << sweep.tool.name << " on " << (sweep.cores == 0 ? "all" : "two") << " cores";
}

class MemoryLimit : public testing::TestWithParam<Sweep> {};

// What the threads may take beyond the one-core need under a limit: the stacks of the loading
// threads and the writer, and what the workers leave of the room they measured.
constexpr rlim_t margin_kib = 24 * 1024;

// The smallest limit, to 500 KiB, at which `tool` completes on one core.
rlim_t one_core_need_kib(const Tool& tool, const fs::path& dir) {
  rlim_t too_small = tool.first_limit_kib;
  rlim_t enough = 512000;
  while (enough - too_small > 500) {
    const rlim_t middle = (too_small + enough) / 2;
    (run_limited(tool, dir, 1, middle * 1024).status == 0 ? enough : too_small) = middle;
  }
  return enough;
}

TEST_P(MemoryLimit, EveryLimitGivesTheFullOutputOrTheOutOfMemoryReport) {
  if (std::getenv("GRIDEXPOSURE_SANITIZED") != nullptr) {
    GTEST_SKIP() << "the sanitizers need far more address space than any limit here";
  }
  // With two cores or fewer, all cores are the two-core case's cores: the same sweep again.
  if (GetParam().cores == 0 && allowed_core_count() <= 2) {
    GTEST_SKIP() << "all cores are the two-core case's here";
  }
  const Tool& tool = GetParam().tool;
  const ScratchDirectory scratch("memory_limit");
  const fs::path& dir = scratch.path();
  write_inputs(dir);
  const Outcome unlimited = run_limited(tool, dir, GetParam().cores, 0);
  ASSERT_EQ(unlimited.status, 0) << unlimited.report;
  const rlim_t enough_kib = one_core_need_kib(tool, dir) + margin_kib;
  int failed_runs = 0;
  for (const rlim_t limit_kib : swept_limits_kib(tool.first_limit_kib)) {
    SCOPED_TRACE("limit " + std::to_string(limit_kib) + " KiB");
    const Outcome limited = run_limited(tool, dir, GetParam().cores, limit_kib * 1024);
    if (limited.status == tool.out_of_memory_status) {
      ++failed_runs;
      EXPECT_LT(limit_kib, enough_kib) << "more than the one-core need and the margin";
      EXPECT_EQ(limited.report.substr(0, limited.report.find("\n\n")), tool.out_of_memory_report);
      continue;
    }
    ASSERT_EQ(limited.status, 0) << limited.report;
    for (std::size_t i = 0; i < unlimited.outputs.size(); ++i) {
      EXPECT_TRUE(limited.outputs[i] == unlimited.outputs[i]) << "output " << i << " differs";
    }
    EXPECT_EQ(limited.report, unlimited.report);
  }
  EXPECT_GT(failed_runs, 0) << "the smallest limits must leave too little for the store";
}

std::string sweep_name(const testing::TestParamInfo<Sweep>& info) {
  return info.param.tool.name + (info.param.cores == 0 ? "_AllCores" : "_TwoCores");
}

INSTANTIATE_TEST_SUITE_P(BothTools, MemoryLimit,
                         testing::Values(Sweep{tools()[0], 2}, Sweep{tools()[0], 0},
                                         Sweep{tools()[1], 2}, Sweep{tools()[1], 0}),
                         sweep_name);

}  // namespace
}  // namespace gridexposure::e2e
