// Every allocation and every write of a small run and a small gridcheck made to fail, one at a
// time ("N successes, then a failure", for every N from 1 to the number the tool makes), on one
// core, on two and on all: the tool must end with its documented report and status (memory: 1
// for the run, 2 for gridcheck; a refused write: 2), or recover and give exactly its full
// output, never a signal, a hang or a sanitizer report, and every output it leaves must be a
// prefix of the full one. The failures come from a library preloaded into the tool
// (faults/fault_injection.cpp), which counts from the tool's main() on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/run_binary.h"

namespace gridexposure::e2e {
namespace {

namespace fs = std::filesystem;

struct SweepCase {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> output_files;
  int out_of_memory_status;
  std::string out_of_memory_report;  // how standard error begins
  unsigned cores;                    // 0: all
  int records;                       // of the period table
};

const std::string run_memory_report =
    "Operating system error: Cannot allocate memory\nAllocation would exceed memory limit\n";
const std::string check_memory_report = "gridcheck: out of memory\n";

// With workers, the run's tables and gridcheck's cover a few chunks of records (of 1024 and 2048
// lines), so that failures meet the workers busy and chunks waiting; one core has a single path.
constexpr int few_records = 5;
constexpr int records_of_a_few_chunks = 2100;

std::vector<SweepCase> sweep_cases() {
  std::vector<SweepCase> cases;
  for (const unsigned cores : {1u, 2u, 0u}) {
    const std::string on = cores == 1 ? "OneCore" : cores == 2 ? "TwoCores" : "AllCores";
    const int records = cores == 1 ? few_records : records_of_a_few_chunks;
    cases.push_back({"Run" + on,
                     "gridexposure",
                     {},
                     {"pm25.csv", "no2.csv"},
                     1,
                     run_memory_report,
                     cores,
                     records});
    const auto gridcheck_case = [&](const std::string& name, const std::string& option,
                                    const std::string& file, const std::string& second_option,
                                    const std::string& second_file, int case_records) {
      cases.push_back({name + on,
                       "gridcheck",
                       {option, file, second_option, second_file},
                       {file, second_file},
                       2,
                       check_memory_report,
                       cores,
                       case_records});
    };
    gridcheck_case("GridcheckTables", "--long", "long.csv", "--averages", "averages.csv", records);
    gridcheck_case("GridcheckPictures", "--map", "map.png", "--map-months", "months.png",
                   few_records);
  }
  return cases;
}

// Two monthly files of two value columns, and records: placed, over both files, before the data,
// outside the grids, and on a cell without data; then more placed ones, up to `records`.
void write_inputs(const fs::path& dir, int records) {
  std::ofstream(dir / "PM_Zuvo_NORTHCA4KM.201401.csv")
      << "x,y,pm25,no2\n57,53,1.5,2.5\n36,94,2.5,3.5\n";
  std::ofstream(dir / "PM_Zuvo_NORTHCA4KM.201402.csv") << "x,y,pm25,no2\n57,53,4.5,0.5\n";
  std::ofstream(dir / "periods.in")
      << "idnumber,year.in,month.in,year.out,month.out,latitude,longitude\n"
         "1,2014,1,2014,3,37,-120.5\n2,2014,2,2014,12,37.1,-120.4\n3,2013,1,2013,3,37,-120.5\n"
         "4,2014,1,2014,3,10,10\n5,2014,1,2014,2,38,-121\n";
  std::ofstream periods(dir / "periods.in", std::ios::app);
  for (int i = few_records + 1; i <= records; ++i) {
    periods << i << ",2014," << i % 12 + 1 << ",2014,12,37." << i % 50 << ",-120." << i % 40
            << "\n";
  }
}

struct Outcome {
  int status = -1;  // 128 + the signal for a tool a signal ended
  std::string report;
  std::vector<std::string> outputs;  // standard output, then each output file
  uint64_t allocations = 0;
  uint64_t writes = 0;
  bool has_failed = false;  // the failure asked for was met
};

enum class Fault { none, allocation, write };

Outcome run_with_fault(const SweepCase& sweep, const fs::path& dir, Fault fault, uint64_t n) {
  for (const std::string& file : sweep.output_files) fs::remove(dir / file);
  RunRequest request;
  request.program = sweep.program;
  request.args = sweep.args;
  request.work_dir = dir;
  request.core_count = sweep.cores;
  request.stdin_from = Input::from_path("periods.in");
  request.time_limit_s = 30;
  request.is_wrapped = false;
  request.env = {
      {"LD_PRELOAD", built_program("tests/libgridexposure_fault_injection.so")},
      {"GRIDEXPOSURE_FAULT_COUNTS", (dir / "fault_counts").string()},
      // The preloaded library comes before the sanitizers' runtime.
      {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0:alloc_dealloc_mismatch=0"}};
  if (fault == Fault::allocation)
    request.env.push_back({"GRIDEXPOSURE_FAIL_ALLOCATION", std::to_string(n)});
  if (fault == Fault::write) request.env.push_back({"GRIDEXPOSURE_FAIL_WRITE", std::to_string(n)});
  const RunResult result = run_binary(request);
  Outcome outcome;
  outcome.status = shell_status(result);
  outcome.report = result.stderr_bytes;
  outcome.outputs = outputs_of(result, dir, sweep.output_files);
  std::istringstream counts(read_bytes(dir / "fault_counts"));
  int has_failed = 0;
  counts >> outcome.allocations >> outcome.writes >> has_failed;
  outcome.has_failed = has_failed != 0;
  fs::remove(dir / "fault_counts");
  return outcome;
}

// What is wrong with `faulty` against the tool's full outcome, or "" when nothing is.
std::string fault_in(const SweepCase& sweep, const Outcome& full, const Outcome& faulty,
                     Fault fault) {
  if (faulty.status >= 128) return "ended by signal " + std::to_string(faulty.status - 128);
  if (faulty.report.find("Sanitizer") != std::string::npos) return "a sanitizer report";
  const bool is_full = faulty.status == full.status && faulty.outputs == full.outputs;
  if (!faulty.has_failed || (fault == Fault::allocation && is_full)) {
    return is_full ? "" : "recovered, but not to the full output";
  }
  const int expected_status = fault == Fault::allocation ? sweep.out_of_memory_status : 2;
  if (faulty.status != expected_status) return "exit status " + std::to_string(faulty.status);
  // A refused write may be standard error's own, so only memory has a report to look for: the
  // run's opens standard error, gridcheck's line ends it (after what the summary had written).
  const std::string& report = sweep.out_of_memory_report;
  const bool has_report = sweep.program == "gridexposure"
                              ? faulty.report.starts_with(report)
                              : faulty.report == report || faulty.report.ends_with("\n" + report);
  if (fault == Fault::allocation && !has_report) return "report " + faulty.report.substr(0, 200);
  for (std::size_t i = 0; i < full.outputs.size(); ++i) {
    if (!full.outputs[i].starts_with(faulty.outputs[i])) {
      return "output " + std::to_string(i) + " is not a prefix of the full one";
    }
  }
  return "";
}

// Which n are swept: every one; under the sanitizers (each run several times slower, within the
// time of the whole check on two cores) every write but only every fourth allocation, from a
// different first one on each core count.
struct Stride {
  uint64_t first;
  uint64_t step;
};

Stride sweep_stride(const SweepCase& sweep_case, Fault fault) {
  if (fault == Fault::write || std::getenv("GRIDEXPOSURE_SANITIZED") == nullptr) return {1, 1};
  constexpr uint64_t step = 4;
  return {1 + sweep_case.cores % step, step};
}

// Runs the tool with the n-th of `fault` failing for the n of its stride up to `count`, on a few
// threads of the test, each in a working directory of its own; returns the faults found.
std::vector<std::string> sweep(const SweepCase& sweep_case, const Outcome& full, Fault fault,
                               uint64_t count, const fs::path& root) {
  const Stride stride = sweep_stride(sweep_case, fault);
  std::atomic<uint64_t> next{stride.first};
  std::mutex found_mutex;
  std::vector<std::string> found;
  auto work = [&](unsigned worker) {
    const fs::path dir = root / ("worker" + std::to_string(worker));
    fs::create_directory(dir);
    write_inputs(dir, sweep_case.records);
    for (uint64_t n; (n = next.fetch_add(stride.step)) <= count;) {
      const Outcome faulty = run_with_fault(sweep_case, dir, fault, n);
      const std::string problem = fault_in(sweep_case, full, faulty, fault);
      if (problem.empty()) continue;
      const std::lock_guard lock(found_mutex);
      found.push_back(std::string(fault == Fault::allocation ? "allocation " : "write ") +
                      std::to_string(n) + ": " + problem);
    }
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, t);
  for (std::thread& thread : pool) thread.join();
  std::sort(found.begin(), found.end());
  return found;
}

class FaultSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, EveryFailedAllocationAndWriteEndsAsDocumented) {
  const SweepCase& sweep_case = GetParam();
  // With two cores or fewer, all cores are the cores of the two-core case: the same sweep again.
  if (sweep_case.cores == 0 && allowed_core_count() <= 2) {
    GTEST_SKIP() << "all cores are the two-core case's here";
  }
  const ScratchDirectory scratch("fault_sweep");
  write_inputs(scratch.path(), sweep_case.records);
  const Outcome full = run_with_fault(sweep_case, scratch.path(), Fault::none, 0);
  ASSERT_EQ(full.status, 0) << full.report;
  ASSERT_GT(full.allocations, 0u) << "the fault-injection library was not preloaded";
  ASSERT_GT(full.writes, 0u);
  for (const Fault fault : {Fault::allocation, Fault::write}) {
    const uint64_t count = fault == Fault::allocation ? full.allocations : full.writes;
    const std::vector<std::string> found = sweep(sweep_case, full, fault, count, scratch.path());
    std::string listing;
    for (std::size_t i = 0; i < found.size() && i < 20; ++i) listing += found[i] + "\n";
    EXPECT_TRUE(found.empty()) << found.size() << " of " << count << " failed "
                               << (fault == Fault::allocation ? "allocations" : "writes")
                               << " end otherwise than documented:\n"
                               << listing;
    const Stride stride = sweep_stride(sweep_case, fault);
    const uint64_t swept = count < stride.first ? 0 : (count - stride.first) / stride.step + 1;
    RecordProperty(fault == Fault::allocation ? "allocations_failed" : "writes_failed",
                   std::to_string(swept) + " of " + std::to_string(count));
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, FaultSweep, testing::ValuesIn(sweep_cases()),
                         [](const testing::TestParamInfo<SweepCase>& info) {
                           return info.param.name;
                         });

void PrintTo(const SweepCase& sweep_case, std::ostream* out) {
  *out << sweep_case.name;
}

}  // namespace
}  // namespace gridexposure::e2e
