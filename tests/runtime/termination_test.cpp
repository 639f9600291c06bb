/*
 * Checks how a run ends through stop, runtime_error and os_error, by the exit status and the text
 * on standard error. Each ending call goes through ending_of, which captures standard error and
 * catches the RunEnded that the call throws. Floating-point flags stay set until something clears
 * them, so the tests that depend on them clear them first and, where they raised some, clear them
 * again at the end.
 */
#include "runtime/termination.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>
#include <limits>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace gridexposure::runtime {
namespace {

void clear_flags() {
  std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
  // Bit 0x02 of the SSE control register is the denormal-operand flag, which the standard
  // FE_ALL_EXCEPT does not cover. Left set, it would put IEEE_DENORMAL into a later note.
  _mm_setcsr(_mm_getcsr() & ~0x02u);
#endif
}

// Runs `action` and gives its exit status with all it wrote to standard error. The status stays -1
// when the action returns without throwing RunEnded, so a call that fails to end the run cannot
// pass a status check.
template <typename Action>
std::pair<int, std::string> ending_of(Action action) {
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    action();
  } catch (const RunEnded& ended) {
    status = ended.exit_status;
  }
  return {status, testing::internal::GetCapturedStderr()};
}

TEST(Stop, WritesTheStopLineAndEndsWithStatusThree) {
  for (const char* code : {"log_average marker1", "average marker0", "log_average_marker4"}) {
    SCOPED_TRACE(code);
    clear_flags();
    auto [status, report] = ending_of([&] { stop(code); });
    EXPECT_EQ(status, exit_stop);
    EXPECT_EQ(report, "STOP " + std::string(code) + "\n");
  }
}

TEST(Stop, NotesTheRaisedFloatingPointFlagsInTheirFixedOrder) {
  // `note` is null where no note line is expected. Otherwise it starts with a blank, because each
  // flag name in the line brings its own blank before it.
  struct Case {
    const char* name;
    int raised;
    const char* note;
  };
  // The third case shows that the order belongs to the report: underflow is named first in the
  // mask, yet the division by zero is written first.
  const Case cases[] = {
      {"inexact alone gives no note", FE_INEXACT, nullptr},
      {"invalid", FE_INVALID, " IEEE_INVALID_FLAG"},
      {"underflow and division by zero", FE_UNDERFLOW | FE_DIVBYZERO,
       " IEEE_DIVIDE_BY_ZERO IEEE_UNDERFLOW_FLAG"},
      {"all four", FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT,
       " IEEE_INVALID_FLAG IEEE_DIVIDE_BY_ZERO IEEE_OVERFLOW_FLAG IEEE_UNDERFLOW_FLAG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the invalid flag of the second case would still be set in the third and add
    // its name to that note.
    clear_flags();
    // Raising overflow or underflow may raise inexact as well, which does no harm here since
    // inexact gives no note.
    std::feraiseexcept(c.raised);
    auto [status, report] = ending_of([] { stop("log_average_marker5"); });
    std::string expected = "STOP log_average_marker5\n";
    if (c.note) {
      expected =
          "Note: The following floating-point exceptions are signalling:" + std::string(c.note) +
          "\n" + expected;
    }
    EXPECT_EQ(report, expected);
  }
  clear_flags();
}

TEST(Stop, NotesTheInvalidFlagOfAZeroByZeroAverage) {
  clear_flags();
  // volatile keeps the compiler from working out the division beforehand, in which case no flag
  // would be raised at run time.
  volatile float sum = 0.0f;
  volatile int month_count = 0;
  volatile float average = sum / static_cast<float>(month_count);
  // Only a NaN differs from itself, so this confirms that 0/0 was really computed.
  EXPECT_NE(average, average);
  auto [status, report] = ending_of([] { stop("log_average_marker3"); });
  EXPECT_EQ(report,
            "Note: The following floating-point exceptions are signalling: IEEE_INVALID_FLAG\n"
            "STOP log_average_marker3\n");
  clear_flags();
}

#if defined(__x86_64__) || defined(__i386__)
TEST(Stop, NotesADenormalOperand) {
  clear_flags();
  // The smallest subnormal, 2^-149, doubled is exactly 2^-148. Nothing is rounded, so neither
  // underflow nor inexact is raised and the denormal flag stands alone.
  volatile float tiny = std::numeric_limits<float>::denorm_min();
  volatile float product = tiny * 2.0f;
  (void)product;
  EXPECT_EQ(exception_note_flags(), " IEEE_DENORMAL");
  clear_flags();
}
#endif

TEST(RuntimeError, WritesEachLocusForm) {
  struct Case {
    const char* name;
    Locus locus;
    const char* locus_line;
  };
  const Case cases[] = {
      {"named stream", Locus::on_stream(241, 5, "stdin"),
       "At line 241 of file gridexposure (unit = 5, file = 'stdin')\n"},
      {"unit only", Locus::on_unit(222, 23), "At line 222 of file gridexposure (unit = 23)\n"},
      {"text field", Locus::in_text(248), "At line 248 of file gridexposure\n"},
      {"no locus", Locus::none(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [status, report] = ending_of([&] { runtime_error(c.locus, "End of file"); });
    EXPECT_EQ(status, exit_runtime_error);
    std::string head = std::string(c.locus_line) +
                       "gridexposure runtime error: End of file\n\nError termination. Backtrace:\n";
    // The call frames differ from build to build, so only the text before them is compared, and
    // the length shows that something follows.
    ASSERT_EQ(report.substr(0, head.size()), head);
    EXPECT_GT(report.size(), head.size()) << "the call frames follow";
  }
}

// The report's last line, after the call frames, says what the run was doing: as the raiser
// puts it, or for an open stream the stream and its file; nothing when neither is known.
TEST(RuntimeError, EndsWithTheLineOfWhatTheRunWasDoing) {
  // An empty `activity` leaves the last line to be made from the locus; a given one wins even over
  // an open stream, as in the second case.
  struct Case {
    const char* name;
    Locus locus;
    const char* activity;
    const char* last_line;
  };
  const Case cases[] = {
      {"given", Locus::in_text(248), "reading line 18 of standard input",
       "while reading line 18 of standard input\n"},
      {"given over the stream's", Locus::on_stream(241, 5, "stdin"),
       "reading line 3 of standard input", "while reading line 3 of standard input\n"},
      {"a value file", Locus::on_stream(229, 23, "v1.csv"), "",
       "while writing to value file v1.csv (unit 23)\n"},
      {"standard output", Locus::on_stream(226, 6, "stdout"), "",
       "while writing to standard output (unit 6)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [status, report] = ending_of([&] { runtime_error(c.locus, "No space", c.activity); });
    EXPECT_TRUE(report.ends_with(c.last_line)) << report;
    // The first and the last "while " are at the same place, so the line is written once.
    EXPECT_EQ(report.find("while "), report.rfind("while ")) << "one such line";
    const std::size_t heading = report.find("Backtrace:\n");
    // "Backtrace:\n" has 11 characters, so heading + 11 is where the call frames start. It must
    // lie before the start of the last line, which leaves at least one character of frames between
    // them.
    EXPECT_LT(heading + 11, report.size() - std::string_view(c.last_line).size())
        << "the call frames come before it";
  }
  auto [status, report] = ending_of([] { runtime_error(Locus::in_text(248), "End of file"); });
  EXPECT_EQ(report.find("\nwhile "), std::string::npos) << "no line when nothing is known";
}

TEST(OsError, WritesTheSystemsTextThenTheMessageAndEndsWithStatusOne) {
  auto [status, report] =
      ending_of([] { os_error(ENOMEM, "Allocation would exceed memory limit"); });
  EXPECT_EQ(status, exit_os_error);
  std::string head =
      "Operating system error: Cannot allocate memory\nAllocation would exceed memory limit\n\n"
      "Error termination. Backtrace:\n";
  // The comparison stops at the heading because call frames follow here too.
  EXPECT_EQ(report.substr(0, head.size()), head);
}

}  // namespace
}  // namespace gridexposure::runtime
