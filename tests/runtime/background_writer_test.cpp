#include "runtime/background_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/output_stream.h"
#include "runtime/run_context.h"
#include "runtime/termination.h"
#include "scratch_file.h"

namespace gridexposure::runtime {
namespace {

namespace fs = std::filesystem;
using testing_files::file_contents;

// A run of its own, with standard output and standard error files of a scratch folder (or a
// pipe as standard output), made current for the test.
class BackgroundWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    directory_ =
        fs::temp_directory_path() / ("background_writer_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory_);
    output_fd_ = ::open(path("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    error_fd_ = ::open(path("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(output_fd_, 0);
    ASSERT_GE(error_fd_, 0);
  }
  void TearDown() override {
    ::close(output_fd_);
    ::close(error_fd_);
    fs::remove_all(directory_);
  }
  std::string path(const std::string& name) const { return (directory_ / name).string(); }
  RunSettings settings() const { return {{0, output_fd_, error_fd_}, 1, 0}; }

  fs::path directory_;
  int output_fd_ = -1;
  int error_fd_ = -1;
};

std::string numbered(std::string_view word, int i) {
  std::string text(word);
  text.append(std::to_string(i));
  return text;
}

std::string numbered_lines(std::string_view word, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines.append(numbered(word, i)).append("\r\n");
  return lines;
}

TEST_F(BackgroundWriterTest, DirectsEveryStreamWhileItLivesAndAppliesAllAtItsEnd) {
  RunContext context(settings());
  const CurrentRun entered(context);
  OutputStream& opened_before = open_for_writing(1, 21, path("a.csv"));
  constexpr int lines = 3000;  // several buffers and batches of each stream
  {
    BackgroundWriter writer(context.streams());
    ASSERT_TRUE(writer.is_running());
    OutputStream& opened_during = open_for_writing(2, 22, path("b.csv"));
    for (OutputStream* stream : {&opened_before, &opened_during, &standard_output()}) {
      EXPECT_EQ(stream->background_writer(), &writer) << stream->name();
    }
    for (int i = 0; i < lines; ++i) {
      opened_before.write(3, numbered("a", i));
      opened_during.write(4, numbered("b", i));
      standard_output().write(5, "s", false);
      standard_output().write(6, std::to_string(i));
    }
  }
  for (OutputStream* stream : {&opened_before, &open_stream(22), &standard_output()}) {
    EXPECT_EQ(stream->background_writer(), nullptr) << stream->name();
  }
  // Applied here: after everything the writer was handed, or the files would show it first.
  opened_before.write(7, "after");
  ASSERT_TRUE(close_all_streams());
  EXPECT_EQ(file_contents(path("a.csv")), numbered_lines("a", lines) + "after\r\n");
  EXPECT_EQ(file_contents(path("b.csv")), numbered_lines("b", lines));
  EXPECT_EQ(file_contents(path("stdout.txt")), numbered_lines("s", lines));
}

TEST_F(BackgroundWriterTest, StartsNoThreadWhenStandardOutputIsAPipe) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  RunSettings piped = settings();
  piped.descriptors.output = pipe_fds[1];
  RunContext context(piped);
  const CurrentRun entered(context);
  {
    BackgroundWriter writer(context.streams());
    EXPECT_FALSE(writer.is_running());
    EXPECT_FALSE(is_writing_in_background());
    EXPECT_EQ(standard_output().background_writer(), nullptr);
    // A pipe receives each statement's text as the statement ends.
    standard_output().write(1, "at once");
    char bytes[16] = {};
    EXPECT_EQ(::read(pipe_fds[0], bytes, sizeof bytes), 9);
    EXPECT_EQ(std::string(bytes, 9), "at once\r\n");
  }
  EXPECT_TRUE(close_all_streams());
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// A value file on /dev/full refuses its first write-out on the writer thread; whatever ends the
// run next on the run's own thread waits for the writer and ends with its failure instead, adding
// no report of its own, and the statements made after the failure are dropped.
TEST_F(BackgroundWriterTest, EveryEndAfterTheWriterFailedIsTheWritersFailure) {
  struct EndCase {
    std::string name;
    std::function<void(BackgroundWriter&)> end;
    std::string own_words;  // of the end's own report, which must not appear (empty: none)
  };
  const std::vector<EndCase> cases = {
      {"stop", [](BackgroundWriter&) { stop("9"); }, "STOP"},
      {"runtime error", [](BackgroundWriter&) { runtime_error(Locus::none(), "unreported"); },
       "unreported"},
      {"os error", [](BackgroundWriter&) { os_error(ENOMEM, "unreported"); }, "Operating system"},
      {"close", [](BackgroundWriter&) { close_stream(8, 22); }, "unit = 22"},
      {"settle", [](BackgroundWriter& writer) { writer.settle(); }, ""},
  };
  const std::string refused(output_buffer_bytes + 1, 'x');
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::ftruncate(error_fd_, 0), 0);
    ASSERT_EQ(::lseek(error_fd_, 0, SEEK_SET), 0);
    RunContext context(settings());
    const CurrentRun entered(context);
    open_for_writing(1, 21, "/dev/full");
    OutputStream& kept = open_for_writing(2, 22, path("kept.csv"));
    BackgroundWriter writer(context.streams());
    ASSERT_TRUE(writer.is_running());
    open_stream(21).write(3, refused);
    kept.write(4, "dropped");
    int status = -1;
    try {
      c.end(writer);
    } catch (const RunEnded& ended) {
      status = ended.exit_status;
    }
    EXPECT_EQ(status, exit_runtime_error);
    EXPECT_FALSE(writer.is_running());
    EXPECT_EQ(kept.background_writer(), nullptr);
    EXPECT_TRUE(close_all_streams());
    const std::string report = file_contents(path("stderr.txt"));
    EXPECT_EQ(report.rfind("At line 3 of file gridexposure (unit = 21, file = '/dev/full')\n"
                           "gridexposure runtime error: No space left on device\n\n",
                           0),
              0u)
        << report;
    if (!c.own_words.empty()) {
      EXPECT_EQ(report.find(c.own_words), std::string::npos) << report;
    }
    EXPECT_EQ(file_contents(path("kept.csv")), "");
  }
}

}  // namespace
}  // namespace gridexposure::runtime
