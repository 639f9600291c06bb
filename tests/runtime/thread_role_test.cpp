/*
 * Checks the role that a WorkingAhead guard gives its thread: while it lives, stream writes go to
 * a StatementCapture instead of the file, and a stop throws without writing its report. When the
 * guard goes, by scope end or by exception, the thread gets its former role and capture back.
 */
#include "runtime/thread_role.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "runtime/background_writer.h"
#include "runtime/output_stream.h"
#include "runtime/termination.h"
#include "scratch_file.h"

namespace gridexposure::runtime {
namespace {

namespace fs = std::filesystem;
using testing_files::file_contents;

TEST(WorkingAhead, CapturesWritesUntilTheRunHandsThemOver) {
  const fs::path file = fs::temp_directory_path() / ("thread_role_" + std::to_string(getpid()));
  OutputStream& stream = open_for_writing(1, 31, file.string());
  StatementCapture capture;
  {
    const WorkingAhead role(capture);
    EXPECT_TRUE(is_working_ahead_on_this_thread());
    stream.write(2, "ahead");
  }
  EXPECT_FALSE(is_working_ahead_on_this_thread());
  stream.write(3, "first");
  // The captured "ahead" reaches the stream only now, after the direct "first", so the file
  // follows the order of hand-over and not that of the write calls.
  capture.hand_over(capture.mark());
  close_stream(4, 31);
  EXPECT_EQ(file_contents(file), "first\r\nahead\r\n");
  fs::remove(file);
}

TEST(WorkingAhead, AStopThrowsWithoutAReportAndTheThrowRestoresTheRole) {
  StatementCapture capture;
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    // The guard is declared inside the try block, so unwinding destroys it before the handler
    // runs.
    const WorkingAhead role(capture);
    stop("log_average_marker3");
  } catch (const RunEnded& ended) {
    status = ended.exit_status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(status, exit_stop);
  EXPECT_FALSE(is_working_ahead_on_this_thread());
  EXPECT_EQ(writes_capture_of_this_thread(), nullptr);
}

TEST(WorkingAhead, AnInnerGuardGivesBackTheOuterCapture) {
  StatementCapture outer;
  StatementCapture inner;
  const WorkingAhead outer_role(outer);
  {
    const WorkingAhead inner_role(inner);
    EXPECT_EQ(writes_capture_of_this_thread(), &inner);
  }
  EXPECT_EQ(writes_capture_of_this_thread(), &outer);
}

}  // namespace
}  // namespace gridexposure::runtime
