/*
 * Drives output streams through real files and checks the bytes, the file sizes and the error
 * reports they leave. Streams are opened by number and outlive the reference a test holds, so
 * whatever a test leaves open has to be closed before its directory goes. Writes gather in a
 * buffer, which is why several tests look at the file size before the close and at the contents
 * after it. A fatal error first puts its report on standard error and then throws RunEnded, and
 * links to /dev/full bring about the failures of a full disk.
 */
#include "runtime/output_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/termination.h"

namespace gridexposure::runtime {
namespace {

namespace fs = std::filesystem;

class OutputStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests running side by side out of each other's
    // files.
    directory_ =
        fs::temp_directory_path() / ("output_stream_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory_);
  }
  void TearDown() override {
    // Closing writes out what is still buffered, which may fail and report once more for a stream
    // over a full disk. The capture keeps that report out of the test's output, and the files must
    // still exist while this happens.
    testing::internal::CaptureStderr();
    close_all_streams();
    testing::internal::GetCapturedStderr();
    fs::remove_all(directory_);
  }
  std::string path(const std::string& name) const { return (directory_ / name).string(); }
  // Gives the bytes unchanged, CR included. A file that cannot be opened gives an empty string,
  // just as an empty file does.
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // Runs `action`, which must end the run with a runtime error; returns the report without its
  // call frames.
  template <typename Action>
  static std::string fatal_report(Action action) {
    testing::internal::CaptureStderr();
    try {
      action();
      // A fatal assertion would return from here with the capture still running, so the failure is
      // only recorded.
      ADD_FAILURE() << "the run must end";
    } catch (const RunEnded& ended) {
      EXPECT_EQ(ended.exit_status, exit_runtime_error);
    }
    std::string report = testing::internal::GetCapturedStderr();
    return report.substr(0, report.find("\n\n"));
  }

  fs::path directory_;
};

TEST_F(OutputStreamTest, EndsLinesWithCrLfAndContinuesAnOpenLine) {
  OutputStream& file = open_for_writing(1, 23, path("v1.csv"));
  file.write(2, "id,");
  file.write(3, "a", false);
  EXPECT_TRUE(file.is_open_line());
  file.write(3, ",b", false);
  // The false passed before leaves a line open and later writes go on in it; this one, without it,
  // adds its blank and then the CR LF.
  file.write(4, " ");
  EXPECT_FALSE(file.is_open_line());
  file.write(5, "open", false);
  close_stream(6, 23);
  EXPECT_EQ(contents(path("v1.csv")), "id,\r\na,b \r\nopen\r\n") << "close ends the open line";
}

TEST_F(OutputStreamTest, BuffersFilesInBlocksOf8192Bytes) {
  OutputStream& file = open_for_writing(1, 23, path("v1.csv"));
  file.write(2, std::string(8000, 'x'), false);
  EXPECT_EQ(fs::file_size(path("v1.csv")), 0u) << "nothing is written before the buffer fills";
  // 8000 + 500 = 8500 bytes: 8192 go out and 308 stay buffered until the close, which adds the 2
  // bytes of the open line's CR LF.
  file.write(2, std::string(500, 'y'), false);
  EXPECT_EQ(fs::file_size(path("v1.csv")), 8192u) << "a full buffer is written out whole";
  close_stream(3, 23);
  EXPECT_EQ(fs::file_size(path("v1.csv")), 8500u + 2u);
}

TEST_F(OutputStreamTest, AnExistingFileHoldsOnlyThisRunsLines) {
  // The old 101 bytes are longer than the 5 written now, so anything left of them would show after
  // the new line.
  std::ofstream(path("v1.csv")) << std::string(100, 'o') << "\n";
  OutputStream& file = open_for_writing(1, 23, path("v1.csv"));
  file.write(2, "new");
  close_stream(3, 23);
  EXPECT_EQ(contents(path("v1.csv")), "new\r\n");
}

TEST_F(OutputStreamTest, TrailingBlanksOfTheNameAreIgnored) {
  open_for_writing(1, 23, path("v1.csv") + "   ").write(2, "x");
  close_stream(3, 23);
  EXPECT_EQ(contents(path("v1.csv")), "x\r\n");
}

TEST_F(OutputStreamTest, TheSameFileOnTwoStreamsIsRefused) {
  open_for_writing(1, 23, path("v1.csv"));
  // The link has another name but leads to the same file, so comparing names would not be enough
  // to refuse it.
  fs::create_symlink(path("v1.csv"), path("link.csv"));
  for (const std::string& name : {path("v1.csv"), path("link.csv")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fatal_report([&] { open_for_writing(9, 24, name); }),
              "At line 9 of file gridexposure (unit = 24)\n"
              "gridexposure runtime error: File already opened in another unit");
  }
}

TEST_F(OutputStreamTest, ADirectoryCannotBeOpened) {
  fs::create_directory(path("v1.csv"));
  EXPECT_EQ(fatal_report([&] { open_for_writing(4, 23, path("v1.csv")); }),
            "At line 4 of file gridexposure (unit = 23)\n"
            "gridexposure runtime error: Cannot open file '" +
                path("v1.csv") + "': Is a directory");
}

TEST_F(OutputStreamTest, AReadOnlyFileFailsAtItsFirstWrite) {
  // Permission bits do not hold root back, so the write below would succeed.
  if (geteuid() == 0) GTEST_SKIP() << "root may write to any file";
  std::ofstream(path("v1.csv")) << "old\n";
  fs::permissions(path("v1.csv"), fs::perms::owner_read);
  OutputStream& file = open_for_writing(1, 23, path("v1.csv"));
  // Three bytes are far from filling the buffer, so the refusal belongs to the write statement
  // itself and not to a later write-out. The open before it succeeds and must leave the old
  // contents alone.
  EXPECT_EQ(fatal_report([&] { file.write(5, "row"); }),
            "At line 5 of file gridexposure (unit = 23, file = '" + path("v1.csv") +
                "')\ngridexposure runtime error: Cannot write to file opened for READ");
  EXPECT_EQ(contents(path("v1.csv")), "old\n");
}

TEST_F(OutputStreamTest, AFullDiskIsReportedWhenTheBufferIsWrittenOut) {
  fs::create_symlink("/dev/full", path("v1.csv"));
  OutputStream& file = open_for_writing(1, 23, path("v1.csv"));
  file.write(2, "header");
  EXPECT_EQ(fatal_report([&] { file.write(7, std::string(9000, 'x')); }),
            "At line 7 of file gridexposure (unit = 23, file = '" + path("v1.csv") +
                "')\ngridexposure runtime error: No space left on device");
}

TEST_F(OutputStreamTest, AFullDiskAtTheEndIsReportedNotPassedOver) {
  fs::create_symlink("/dev/full", path("v1.csv"));
  open_for_writing(1, 23, path("v1.csv")).write(2, "header");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(close_all_streams());
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(report.substr(0, report.find("\n\n")),
            "At line 1 of file gridexposure (unit = 23, file = '" + path("v1.csv") +
                "')\ngridexposure runtime error: No space left on device");
  EXPECT_EQ(finish_run(exit_normal), exit_normal) << "every stream is closed by now";
}

// Whole lines written as one block give the bytes of their statements; what goes out before the
// close is whole buffers only, so the stream goes on exactly where those statements leave it.
TEST_F(OutputStreamTest, LinesWrittenWholeGoOutInWholeBuffers) {
  struct Case {
    std::size_t buffered;
    std::size_t line_count;
  };
  // As 97 shares no factor with 8192, the buffer's edge falls at changing places in a line,
  // between CR and LF among them.
  const std::string line = std::string(95, 'r') + "\r\n";  // 97 bytes, prime to 8192
  int32_t number = 30;
  // With 8000 bytes buffered, one line gives 8097 and stays in the buffer, while two give 8194 and
  // leave 2 bytes behind. 8095 + 97 fills the buffer exactly, and 8192 lines make exactly 97
  // buffers.
  for (const Case& c :
       {Case{0, 1}, Case{8000, 1}, Case{8000, 2}, Case{8095, 1}, Case{100, 300}, Case{0, 8192}}) {
    SCOPED_TRACE(std::to_string(c.buffered) + " bytes buffered, " + std::to_string(c.line_count) +
                 " lines");
    const std::string by_statements = path("statements" + std::to_string(number) + ".csv");
    const std::string whole = path("whole" + std::to_string(number) + ".csv");
    OutputStream& reference = open_for_writing(1, number, by_statements);
    OutputStream& stream = open_for_writing(1, number + 1, whole);
    std::string lines;
    for (std::size_t i = 0; i < c.line_count; ++i) lines += line;
    for (OutputStream* s : {&reference, &stream}) s->write(2, std::string(c.buffered, 'h'), false);
    // write adds the CR LF itself, so it gets the 95 characters alone; write_lines takes lines
    // that already carry theirs.
    for (std::size_t i = 0; i < c.line_count; ++i) reference.write(3, line.substr(0, 95));
    stream.write_lines(3, lines);
    const std::size_t total = c.buffered + lines.size();
    EXPECT_EQ(fs::file_size(whole), total - total % output_buffer_bytes);
    EXPECT_EQ(fs::file_size(whole), fs::file_size(by_statements));
    EXPECT_FALSE(stream.is_open_line());
    close_stream(4, number);
    close_stream(4, number + 1);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both files, up to 794,624 bytes
    // each.
    EXPECT_TRUE(contents(whole) == contents(by_statements));
    // Each case uses two stream numbers, one per file.
    number += 2;
  }
}

// A block may go out whole on a stream that has taken a write-out, or that it does not fill; a
// stream that has taken none may be one that refuses every write, whose first write-out must be
// the statement's own.
TEST_F(OutputStreamTest, WholeBlocksWaitForTheFirstWriteOut) {
  OutputStream& file = open_for_writing(1, 23, path("v1.csv"));
  file.write(2, std::string(8000, 'x'), false);
  // 8000 + 191 = 8191 leaves one byte free, while 192 would make the full 8192 and so cause the
  // first write-out.
  EXPECT_TRUE(file.takes_whole(191));
  EXPECT_FALSE(file.takes_whole(192)) << "it would fill the buffer";
  file.write(2, std::string(192, 'x'), false);
  EXPECT_TRUE(file.takes_whole(100000)) << "the buffer went out";

  std::ofstream(path("old.csv")) << "old\n";
  fs::permissions(path("old.csv"), fs::perms::owner_read);
  if (geteuid() != 0) {
    EXPECT_FALSE(open_for_writing(1, 24, path("old.csv")).takes_whole(1))
        << "a file opened for reading takes no write";
  }
}

TEST_F(OutputStreamTest, AFullDiskMeetingABlockIsReportedOnItsStream) {
  fs::create_symlink("/dev/full", path("v1.csv"));
  OutputStream& file = open_for_writing(1, 23, path("v1.csv"));
  EXPECT_EQ(fatal_report([&] { file.write_lines(8, std::string(9000, 'x')); }),
            "At line 8 of file gridexposure (unit = 23, file = '" + path("v1.csv") +
                "')\ngridexposure runtime error: No space left on device");
  EXPECT_FALSE(file.takes_whole(1)) << "a stream that failed takes nothing more";
}

TEST(FinishRun, AWriteFailureTurnsEveryEndIntoAFailure) {
  struct Case {
    int status_before;
    int status_after;
  };
  const Case cases[] = {{exit_normal, exit_runtime_error},
                        {exit_stop, exit_runtime_error},
                        {exit_runtime_error, exit_runtime_error},
                        {exit_os_error, exit_os_error}};
  fs::path link = fs::temp_directory_path() / ("finish_run_" + std::to_string(getpid()));
  fs::create_symlink("/dev/full", link);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status_before);
    // The row is only buffered here, so finish_run is the first to meet the full disk. It also
    // closes the stream, which lets the next case open number 23 again.
    open_for_writing(1, 23, link.string()).write(2, "row");
    testing::internal::CaptureStderr();
    EXPECT_EQ(finish_run(c.status_before), c.status_after);
    testing::internal::GetCapturedStderr();
  }
  fs::remove(link);
}

// A line starts with a blank, and a further blank separates an integer from the item before or
// after it, but two texts get none. Thus 5 after a text takes 12 places: the blank and a field of
// 11.
TEST(ListDirectedLine, WritesTextsBackToBackAndIntegersInEleven) {
  EXPECT_EQ(list_directed_line({"could not identify idnumber"}), " could not identify idnumber");
  EXPECT_EQ(list_directed_line({"nfield3:", 5}), " nfield3:           5");
  EXPECT_EQ(list_directed_line({"iyear_in,imonth_in:", 2020, 1}),
            " iyear_in,imonth_in:        2020           1");
  EXPECT_EQ(list_directed_line({"bounding_box:", "north   "}), " bounding_box:north   ");
  EXPECT_EQ(list_directed_line({"reading file:", "PM_Zuvo_NORTHCA4KM.201401.csv"}),
            " reading file:PM_Zuvo_NORTHCA4KM.201401.csv");
  // The lowest 32-bit value fills all 11 places. It is written as a subtraction because 2147483648
  // does not fit an int.
  EXPECT_EQ(list_directed_line({-2147483647 - 1}), " -2147483648");
  EXPECT_EQ(list_directed_line({1, "a", 2}), "           1 a           2");
}

}  // namespace
}  // namespace gridexposure::runtime
