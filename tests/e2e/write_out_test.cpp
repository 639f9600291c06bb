// A disk that takes part of the run's output and then refuses more (a small tmpfs): the run ends
// with the failure reported on the stream that met it and a non-zero status, and every output
// holds a prefix of what the run writes where there is room. Both ways of writing the records:
// worked on ahead and written out in large blocks (standard output a regular file), and one by
// one (standard output a pipe).
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness/run_binary.h"
#include "e2e/harness/small_disk.h"

namespace gridexposure::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* monthly_file_name = "PM_Zuvo_NORTHCA4KM.201401.csv";
constexpr const char* monthly_file = "x,y,v1,v2,v3\n57,53,1.5,2.5,3.5\n36,94,2.5,3.5,4.5\n";
constexpr const char* disk_size = "1m";
constexpr std::uintmax_t disk_bytes = 1 << 20;

// Records of 36 months on the one cell: rows of about 500 bytes.
std::string long_rows_table(int count) {
  std::string table = "idnumber,year.in,month.in,year.out,month.out,latitude,longitude\n";
  for (int i = 1; i <= count; ++i) table += std::to_string(i) + ",2014,1,2016,12,37,-120.5\n";
  return table;
}

struct Outcome {
  RunResult result;
  std::map<std::string, std::string> value_files;
};

Outcome run_in(const fs::path& dir, const std::string& table, bool is_stdout_piped) {
  std::ofstream(dir / monthly_file_name, std::ios::binary) << monthly_file;
  RunRequest request;
  request.work_dir = dir;
  request.stdin_from = Input::bytes(table);
  request.stdout_to = is_stdout_piped ? Output::captured_pipe() : Output::captured_file();
  Outcome outcome{run_binary(request), {}};
  for (const char* name : {"v1.csv", "v2.csv", "v3.csv"}) {
    if (fs::exists(dir / name)) outcome.value_files[name] = read_bytes(dir / name);
  }
  return outcome;
}

// The report's locus names a statement on one of the value files, and its error the full disk.
bool is_failure_on_a_value_file(const std::string& report) {
  const std::size_t locus_end = report.find('\n');
  if (!report.starts_with("At line ") || locus_end == std::string::npos) return false;
  const std::string locus = report.substr(0, locus_end);
  bool names_a_value_file = false;
  for (const char* stream : {"(unit = 23, file = 'v1.csv')", "(unit = 24, file = 'v2.csv')",
                             "(unit = 25, file = 'v3.csv')"}) {
    names_a_value_file =
        names_a_value_file || locus.ends_with(std::string(" of file gridexposure ") + stream);
  }
  return names_a_value_file &&
         report.substr(locus_end + 1)
             .starts_with("gridexposure runtime error: No space left on device\n");
}

TEST(WriteOut, ADiskThatFillsUpLeavesPrefixesAndTheFailureOnItsStream) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string table = long_rows_table(6000);
  const ScratchDirectory room("write_out_room");
  const Outcome full = run_in(room.path(), table, false);
  ASSERT_EQ(full.result.exit_status(), 0) << full.result.stderr_bytes;
  ASSERT_EQ(full.value_files.size(), 3u);
  ASSERT_GT(full.value_files.at("v1.csv").size(), disk_bytes) << "the rows must not fit the disk";
  // The space each large write-out takes just before it is written is exactly its own: no file
  // keeps space beyond its end (but the block its end lies in and one of the file system's own).
  for (const auto& [name, bytes] : full.value_files) {
    EXPECT_LE(allocated_bytes(room.path() / name), bytes.size() + 2 * 4096) << name;
  }

  for (bool is_stdout_piped : {false, true}) {
    SCOPED_TRACE(is_stdout_piped ? "standard output a pipe" : "standard output a file");
    const ScratchDirectory scratch("write_out_disk");
    const SmallDisk disk(scratch.path() / "disk", disk_size);
    if (!disk.is_mounted()) GTEST_SKIP() << "no tmpfs could be mounted: " << disk.error();
    const Outcome cut = run_in(scratch.path() / "disk", table, is_stdout_piped);

    EXPECT_EQ(cut.result.exit_status(), 2);
    EXPECT_TRUE(is_failure_on_a_value_file(cut.result.stderr_bytes)) << cut.result.stderr_bytes;
    EXPECT_TRUE(full.result.stdout_bytes.starts_with(cut.result.stdout_bytes))
        << "standard output is not a prefix of the full run's";
    std::uintmax_t value_bytes = 0;
    for (const auto& [name, bytes] : cut.value_files) {
      EXPECT_TRUE(full.value_files.at(name).starts_with(bytes)) << name << " is not a prefix";
      value_bytes += bytes.size();
    }
    EXPECT_EQ(cut.value_files.size(), 3u);
    EXPECT_GT(value_bytes, disk_bytes / 2) << "the disk took part of the output";
  }
}

// The value files that the report names as refused by a full disk, in the order named.
std::vector<std::string> refused_files(const std::string& report) {
  std::vector<std::string> names;
  const std::string refusal = "')\ngridexposure runtime error: No space left on device\n";
  for (std::size_t at = report.find(refusal); at != std::string::npos;
       at = report.find(refusal, at + 1)) {
    const std::size_t name_start = report.rfind("file = '", at) + 8;
    names.push_back(report.substr(name_start, at - name_start));
  }
  return names;
}

unsigned cores_of_the_tests() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
}

// Two value files, each on a small disk of its own and taking the same bytes, fill up at the
// same point of their output, inside one block. Written side by side (on more cores than the
// record stage keeps busy), both shares are refused and both files are named; written in turn,
// the first refusal ends the run before the second file is written to. Either way each file
// holds a prefix of its output.
TEST(WriteOut, EveryStreamRefusedInsideABlockIsNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const ScratchDirectory scratch("write_out_two_disks");
  const fs::path& dir = scratch.path();
  const SmallDisk first_disk(dir / "disk1", disk_size);
  const SmallDisk second_disk(dir / "disk2", disk_size);
  if (!first_disk.is_mounted() || !second_disk.is_mounted()) {
    GTEST_SKIP() << "no tmpfs could be mounted: " << first_disk.error() << second_disk.error();
  }
  const std::string monthly_file_of_two = "x,y,v1,v2\n57,53,1.5,2.5\n36,94,2.5,3.5\n";
  const std::string table = long_rows_table(6000);
  RunRequest request;
  request.stdin_from = Input::bytes(table);
  const ScratchDirectory room("write_out_two_room");
  std::ofstream(room.path() / monthly_file_name, std::ios::binary) << monthly_file_of_two;
  request.work_dir = room.path();
  ASSERT_EQ(run_binary(request).exit_status(), 0);

  fs::create_symlink("disk1/v1.csv", dir / "v1.csv");
  fs::create_symlink("disk2/v2.csv", dir / "v2.csv");
  std::ofstream(dir / monthly_file_name, std::ios::binary) << monthly_file_of_two;
  request.work_dir = dir;
  const RunResult result = run_binary(request);

  EXPECT_EQ(result.exit_status(), 2);
  const std::vector<std::string> named = refused_files(result.stderr_bytes);
  constexpr unsigned cores_busy_beside_the_writer = 8;
  if (cores_of_the_tests() > cores_busy_beside_the_writer) {
    EXPECT_EQ(named, (std::vector<std::string>{"v1.csv", "v2.csv"})) << result.stderr_bytes;
  } else {
    EXPECT_EQ(named, std::vector<std::string>{"v1.csv"}) << result.stderr_bytes;
  }
  for (const char* name : {"v1.csv", "v2.csv"}) {
    const std::string cut = read_bytes(dir / name);
    EXPECT_TRUE(read_bytes(room.path() / name).starts_with(cut)) << name << " is not a prefix";
  }
  EXPECT_GT(read_bytes(dir / "v1.csv").size(), disk_bytes / 2) << "the disk took part of it";
}

}  // namespace
}  // namespace gridexposure::e2e
