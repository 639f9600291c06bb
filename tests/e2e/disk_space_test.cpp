// The disk space of the files the tools write: each write-out takes exactly its own space just
// before it goes out, so that no file holds space beyond its end, whether the tool ends
// normally, meets a full disk or is ended by SIGINT or SIGTERM in the middle of its work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/small_disk.h"
#include "gridcheck_tool.h"

namespace gridexposure::gridcheck_e2e {
namespace {

// The block the end lies in, and one of the file system's own.
constexpr std::uintmax_t slack_bytes = 2 * 4096;
const std::string monthly_bytes = "x,y,pm25\n57,53,1.5\n";

// Records of 36 months on the one cell: 36 rows of the long table each, about 1.5 kB.
std::string records(int count) {
  std::string table;
  for (int i = 1; i <= count; ++i) table += std::to_string(i) + ",2014,1,2016,12,37,-120.5\n";
  return table;
}
constexpr std::string_view period_header =
    "idnumber,year.in,month.in,year.out,month.out,latitude,longitude\n";

struct ToolCase {
  std::string program;
  std::vector<std::string> args;
  std::string written_file;  // the file whose space is looked at
};

const std::vector<ToolCase>& tool_cases() {
  static const std::vector<ToolCase> cases = {
      {"gridcheck", {"--long", "long.csv", "--averages", "averages.csv"}, "long.csv"},
      {"gridexposure", {}, "pm25.csv"},
  };
  return cases;
}

// A tool running in `dir` with its standard input a pipe and its standard output a file, its
// ending signals at their default action, as a shell starts it in the foreground.
class RunningTool {
 public:
  RunningTool(const ToolCase& tool, const fs::path& dir) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
    const std::string program = e2e::built_program(tool.program).string();
    std::vector<std::string> words = {program};
    words.insert(words.end(), tool.args.begin(), tool.args.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(ends[0], 0);
      const int out = ::open((dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      const int err = ::open("/dev/null", O_WRONLY);
      ::dup2(err, 2);
      for (int fd = 3; fd < 64; ++fd) ::close(fd);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(ends[0]);
    input_ = ends[1];
  }
  ~RunningTool() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0 && !is_waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

  void write(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t count = ::write(input_, bytes.data(), bytes.size());
      if (count <= 0) throw std::runtime_error("the tool took no more input");
      bytes.remove_prefix(static_cast<std::size_t>(count));
    }
  }
  // The wait status once `signal_number` has ended the tool.
  int end_with(int signal_number) {
    ::kill(pid_, signal_number);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    is_waited_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool is_waited_ = false;
};

// Waits until `path` holds at least `bytes`, for up to 20 s.
bool grows_to(const fs::path& path, std::uintmax_t bytes) {
  for (int i = 0; i < 2000; ++i) {
    std::error_code error;
    if (fs::file_size(path, error) >= bytes && !error) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(DiskSpace, ASignalInTheMiddleOfTheWorkLeavesNoSpaceBeyondAnyFilesEnd) {
  for (const ToolCase& tool : tool_cases()) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(tool.program + " ended by signal " + std::to_string(signal_number));
      const e2e::ScratchDirectory scratch("disk_space_signal");
      write_file(scratch.path() / monthly_name(2014, 1, "NORTH"), monthly_bytes);
      RunningTool running(tool, scratch.path());
      running.write(period_header);
      running.write(records(60000));
      // The input stays open: the tool has written out what it could and waits for more.
      ASSERT_TRUE(grows_to(scratch.path() / tool.written_file, std::uintmax_t{4} << 20));
      const int status = running.end_with(signal_number);
      ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
      EXPECT_EQ(WTERMSIG(status), signal_number);
      for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path())) {
        EXPECT_LE(e2e::allocated_bytes(entry.path()), entry.file_size() + slack_bytes)
            << entry.path().filename();
      }
    }
  }
}

// gridcheck's tables on a disk that fills up: the table that met it is named, and none keeps
// space beyond its end.
TEST(DiskSpace, ATableRefusedByAFullDiskKeepsNoSpaceBeyondItsEnd) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const e2e::ScratchDirectory scratch("disk_space_full");
  write_file(scratch.path() / monthly_name(2014, 1, "NORTH"), monthly_bytes);
  const e2e::SmallDisk disk(scratch.path() / "disk", "2m");
  if (!disk.is_mounted()) GTEST_SKIP() << "no tmpfs could be mounted: " << disk.error();
  const Outcome outcome =
      check_in(scratch.path(), {"--long", "disk/long.csv", "--averages", "disk/averages.csv"},
               std::string(period_header) + records(4000));
  EXPECT_EQ(outcome.status, 2);
  EXPECT_TRUE(outcome.err.starts_with("gridcheck: cannot write disk/long.csv: No space left"))
      << outcome.err;
  for (const char* name : {"long.csv", "averages.csv"}) {
    const fs::path path = scratch.path() / "disk" / name;
    EXPECT_LE(e2e::allocated_bytes(path), fs::file_size(path) + slack_bytes) << name;
  }
}

}  // namespace
}  // namespace gridexposure::gridcheck_e2e
