// The record stage gives the same result whether standard output is a regular file (the records
// are worked on ahead of the run by worker threads, their output written in the background; on
// two cores by one worker, with the run's own thread judging part of each chunk) or a pipe
// (every record read, placed and written one by one): standard output, standard error, exit
// status and every value file, for tables long enough to span many chunks of records, and for
// each way a record can end the run deep inside such a table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness/run_binary.h"
#include "runtime/run_context.h"

namespace gridexposure::e2e {
namespace {

namespace fs = std::filesystem;

// The report without its call frames, which differ between the two ways; the line after them
// that says what the run was reading is kept.
std::string without_call_frames(const std::string& report) {
  std::size_t heading = report.find("Error termination. Backtrace:\n");
  if (heading == std::string::npos) return report;
  std::size_t last_line = report.rfind("\nwhile ");
  std::string tail = last_line == std::string::npos ? "" : report.substr(last_line + 1);
  return report.substr(0, heading) + tail;
}

struct Outcome {
  int status = -1;
  std::string stdout_bytes;
  std::string stderr_bytes;
  std::map<std::string, std::string> files;
};

// Runs the binary in a copy of `inputs`; standard output to a file or through a pipe; on the
// first `core_count` cores, or on all with 0.
Outcome run(const std::map<std::string, std::string>& inputs, const std::string& table,
            bool is_stdout_piped, const std::function<void(const fs::path&)>& setup,
            unsigned core_count = 0) {
  const ScratchDirectory scratch("record_stage");
  const fs::path& dir = scratch.path();
  for (const auto& [name, bytes] : inputs) std::ofstream(dir / name, std::ios::binary) << bytes;
  if (setup) setup(dir);
  RunRequest request;
  request.work_dir = dir;
  request.stdin_from = Input::bytes(table);
  request.stdout_to = is_stdout_piped ? Output::captured_pipe() : Output::captured_file();
  request.core_count = core_count;
  const RunResult result = run_binary(request);
  Outcome outcome;
  outcome.status = result.exit_status();
  outcome.stdout_bytes = result.stdout_bytes;
  outcome.stderr_bytes = without_call_frames(result.stderr_bytes);
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.ends_with(".csv") && !inputs.contains(name)) {
      outcome.files[name] = read_bytes(entry.path());
    }
  }
  return outcome;
}

// Three months of two value columns for a block of cells around the projection's origin (North
// 50..64, 46..60) and in the South grid (60..70, 30..40).
std::map<std::string, std::string> monthly_files() {
  std::map<std::string, std::string> files;
  uint32_t seed = 1;
  for (int month = 1; month <= 3; ++month) {
    for (const char* domain : {"NORTH", "SOUTH"}) {
      std::string text = "x,y,pm25,no2\r\n";
      bool is_north = std::string(domain) == "NORTH";
      for (int x = is_north ? 50 : 60; x <= (is_north ? 64 : 70); ++x) {
        for (int y = is_north ? 46 : 30; y <= (is_north ? 60 : 40); ++y) {
          seed = seed * 1103515245 + 12345;
          int value = static_cast<int>((seed >> 8) & 0xffff);
          text += std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(value % 400) +
                  "." + std::to_string(value % 97) + "," + std::to_string(value % 13) + "e-" +
                  std::to_string(value % 5) + "\n";
        }
      }
      files[std::string("PM_Zuvo_") + domain + "CA4KM.20140" + std::to_string(month) + ".csv"] =
          text;
    }
  }
  return files;
}

// `count` records by latitude and longitude, placed, passed over and with empty windows;
// `replace` puts a given line at a given record number (from 1).
std::string lat_lon_table(int count, const std::map<int, std::string>& replace) {
  std::string table = "idnumber,year.in,month.in,year.out,month.out,latitude,longitude\n";
  const char* places[] = {"37,-120.5",   "37.1,-120.4", "36.9,-120.6", "34,-118",
                          "34.1,-118.2", "45,-100",     "35,-119",     "37.05,-120.45"};
  const char* periods[] = {"2014,1,2014,3", "2013,6,2014,2",  "1990,1,2013,12",
                           "2014,2,2014,2", "2016,12,2014,1", "2000,1,2016,12"};
  for (int i = 1; i <= count; ++i) {
    if (auto found = replace.find(i); found != replace.end()) {
      table += found->second + "\n";
      continue;
    }
    table += std::to_string(100000 + i) + "," + periods[i % 6] + "," + places[i % 8] + "\n";
  }
  return table;
}

struct Scenario {
  const char* name;
  std::string table;
  std::function<void(const fs::path&)> setup;
  int status;
  // The report's last line, when a fatal error names the record's line (the header is line 1).
  const char* last_line = nullptr;
};

// `count` records of seventeen years on one cell, `replace` as for lat_lon_table: rows so long
// that every block of them is written out by several threads side by side, a file each.
std::string long_rows_table(int count, const std::map<int, std::string>& replace) {
  std::string table = "idnumber,year.in,month.in,year.out,month.out,latitude,longitude\n";
  for (int i = 1; i <= count; ++i) {
    auto found = replace.find(i);
    table += found != replace.end() ? found->second
                                    : std::to_string(100000 + i) + ",2000,1,2016,12,37,-120.5";
    table += "\n";
  }
  return table;
}

constexpr const char* infinite_latitude = "8,2000,1,2016,12,Infinity,-120.5";

std::string hundred_and_one_fields() {
  std::string line = "1,2014,1,2014,1,37,-120.5";
  for (int i = 0; i < 94; ++i) line += ",x";
  return line;
}

// The records of a chunk that the run works on ahead: with several workers, and with the one
// worker of two cores.
constexpr int chunk_records = static_cast<int>(runtime::default_records_per_chunk);
constexpr int one_worker_chunk_records = static_cast<int>(runtime::one_worker_records_per_chunk);
static_assert(one_worker_chunk_records % chunk_records == 0);

// `line` as the last record of every chunk.
std::map<int, std::string> every_chunk_ending_with(const std::string& line, int count) {
  std::map<int, std::string> replace;
  for (int i = chunk_records; i <= count; i += chunk_records) replace[i] = line;
  return replace;
}

TEST(RecordStage, WorkingAheadGivesTheSameRunAsOneRecordAtATime) {
  const int records = 6000;
  const std::vector<Scenario> scenarios = {
      {"normal end", lat_lon_table(records, {}), nullptr, 0},
      {"bad dates deep inside", lat_lon_table(records, {{3777, "9,2017,1,2017,2,37,-120.5"}}),
       nullptr, 3},
      {"bad dates first of a chunk",
       lat_lon_table(records, {{chunk_records + 1, "9,2014,13,2014,1,37,-120.5"}}), nullptr, 3},
      {"bad dates last of a chunk",
       lat_lon_table(records, {{2 * chunk_records, "9,1915,1,2014,1,37,-120.5"}}), nullptr, 3},
      {"bad dates first of a one-worker chunk",
       lat_lon_table(records, {{one_worker_chunk_records + 1, "9,2014,13,2014,1,37,-120.5"}}),
       nullptr, 3},
      {"bad dates last of a one-worker chunk",
       lat_lon_table(records, {{2 * one_worker_chunk_records, "9,1915,1,2014,1,37,-120.5"}}),
       nullptr, 3},
      {"field count", lat_lon_table(records, {{2500, "9,2014,1,2014,1,37"}}), nullptr, 3},
      {"blank line", lat_lon_table(records, {{4100, ""}}), nullptr, 3},
      {"bad integer", lat_lon_table(records, {{2049, "9,2014,abc,2014,1,37,-120.5"}}), nullptr, 2,
       "while reading line 2050 of standard input: field month.in (column 3) holds 'abc'\n"},
      {"bad real", lat_lon_table(records, {{5999, "9,2014,1,2014,1,n/a,-120.5"}}), nullptr, 2,
       "while reading line 6000 of standard input: field latitude (column 6) holds 'n/a'\n"},
      {"no value", lat_lon_table(records, {{1500, "9,2014,1,2014,/,37,-120.5"}}), nullptr, 2,
       "while reading line 1501 of standard input: field month.out (column 5) holds '/'\n"},
      {"more than 100 fields", lat_lon_table(records, {{3000, hundred_and_one_fields()}}), nullptr,
       2, "while reading line 3001 of standard input\n"},
      {"two stops, the first wins",
       lat_lon_table(records, {{1200, "9,2014,1,2014,1,37"}, {1100, "9,2017,1,2017,1,37,-120.5"}}),
       nullptr, 3},
      {"value file on a full disk", lat_lon_table(records, {}),
       [](const fs::path& dir) { fs::create_symlink("/dev/full", dir / "no2.csv"); }, 2},
      {"full disk before a later stop",
       lat_lon_table(records, {{5000, "9,2017,1,2017,2,37,-120.5"}}),
       [](const fs::path& dir) { fs::create_symlink("/dev/full", dir / "pm25.csv"); }, 2},
      {"long rows", long_rows_table(3000, {}), nullptr, 0},
      {"long rows, bad dates deep inside",
       long_rows_table(3000, {{2222, "9,2017,1,2017,2,37,-120.5"}}), nullptr, 3},
      // A record whose latitude raises the invalid flag: before the stop it shows in the stop's
      // note; after it, in the same chunk or the next, which are judged ahead, it does not.
      {"invalid flag before a stop",
       long_rows_table(3000, {{1100, infinite_latitude}, {2500, "9,2017,1,2017,2,37,-120.5"}}),
       nullptr, 3,
       "Note: The following floating-point exceptions are signalling: IEEE_INVALID_FLAG\n"
       "STOP log_average_marker4\n"},
      {"invalid flag after a stop",
       long_rows_table(3000, {{1100, "9,2017,1,2017,2,37,-120.5"},
                              {1200, infinite_latitude},
                              {2100, infinite_latitude}}),
       nullptr, 3, "STOP log_average_marker4\n"},
      // The workers meet their stops while the run tears down the writer that failed.
      {"full disk, every chunk ending in a stop",
       lat_lon_table(records, every_chunk_ending_with("9,2017,1,2017,2,37,-120.5", records)),
       [](const fs::path& dir) { fs::create_symlink("/dev/full", dir / "pm25.csv"); }, 2},
  };
  const std::map<std::string, std::string> inputs = monthly_files();
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    Outcome one_by_one = run(inputs, scenario.table, true, scenario.setup);
    EXPECT_EQ(one_by_one.status, scenario.status);
    for (const unsigned core_count : {0u, 2u}) {
      SCOPED_TRACE(core_count == 0 ? "ahead on every core" : "ahead on two cores");
      Outcome ahead = run(inputs, scenario.table, false, scenario.setup, core_count);
      EXPECT_EQ(ahead.status, scenario.status);
      EXPECT_TRUE(ahead.stdout_bytes == one_by_one.stdout_bytes) << "standard output differs";
      EXPECT_EQ(ahead.stderr_bytes, one_by_one.stderr_bytes);
      if (scenario.last_line) {
        EXPECT_TRUE(ahead.stderr_bytes.ends_with(scenario.last_line)) << ahead.stderr_bytes;
      }
      EXPECT_TRUE(ahead.files == one_by_one.files) << "value files differ";
      if (!scenario.setup) {
        EXPECT_GT(ahead.stdout_bytes.size(), 10000u) << "the table must span many chunks";
      }
    }
  }
}

}  // namespace
}  // namespace gridexposure::e2e
