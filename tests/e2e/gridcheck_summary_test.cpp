// The lines of gridcheck's summary that tell a study lead what matters: partial and missing
// monthly files with the records they touch, values raised to 1e-30 per value column, value files
// the run would replace, tables with latitude and longitude swapped or longitudes without their
// minus sign, and trailing blank lines.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gridcheck_tool.h"

namespace gridexposure::gridcheck_e2e {
namespace {

constexpr std::string_view header =
    "idnumber,year.in,month.in,year.out,month.out,latitude,longitude\n";

// Every month of both domains holds North cells (57, 53) and (58, 53), and South cell (65, 38).
std::string monthly_bytes(const std::string& domain_word) {
  // North has two cells so that a file can be partial, holding 1 of 2. The values here are all
  // above 0, so a count of values raised to 1e-30 comes from the files a case writes over these.
  return domain_word == "NORTH" ? "x,y,pm25,no2\n57,53,10,20\n58,53,11,21\n"
                                : "x,y,pm25,no2\n65,38,10,20\n";
}

// One scenario: the 72 monthly files (36 months, two domains), changed by removals and overwrites,
// and a period table put together from the header and `records`. `files` may also name a file
// outside the monthly set, as pm25.csv of an earlier run.
struct SummaryCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // written over the full set
  std::vector<std::string> missing;                        // monthly files removed
  std::string records;
  std::vector<std::string> args;
  // Compared as whole lines, so the leading blanks and the full text count, and an expected line
  // cannot be the first one on standard error. `absent` is looser: its texts may not occur
  // anywhere, not even inside a longer line.
  std::vector<std::string> lines;   // each must be a line of the summary
  std::vector<std::string> absent;  // none of these may be in it
};

// March 2015 lies inside the window of January to June 2015 that many cases use, so a change to
// this file touches their records.
const std::string north_march_2015 = monthly_name(2015, 3, "NORTH");
// 37, -120.5 is North cell (57, 53); 37.001, -120.45 is (58, 53).
const std::string on_57_53 = ",37,-120.5\n";
// The tail of a record: it begins with a comma and ends the line, so a case writes just the id and
// the four date fields before it.
const std::string on_58_53 = ",37.001,-120.45\n";

// The partial-file case shows how records are counted. The March 2015 North file keeps (57, 53)
// and lacks (58, 53). Record 1 (January to June) and record 2 (February to March) hold March, and
// record 3 starts in April, so 2 records have the month. Of these, record 2 is on (58, 53), which
// gives the 1 on a cell left out.
TEST(GridcheckSummary, EachLineSaysWhatMattersInAStudy) {
  // For the missing months, record 1 (January to March) and record 2 (April to June) each hold
  // part of the gap 2015-03 to 2015-04. Record 3 starts in May and record 4 is in the South, so
  // the count is 2. No window reaches 2016-01, which still gets its line, with 0. The absent text
  // ends in a semicolon because a full domain has no list of missing months after its count.
  const std::vector<SummaryCase> cases = {
      {"a partial file and the records it touches",
       {{north_march_2015, "x,y,pm25,no2\n57,53,10,20\n"}},
       {},
       "1,2015,1,2015,6" + on_57_53 + "2,2015,2,2015,3" + on_58_53 + "3,2015,4,2015,5" + on_58_53,
       {},
       {"  warning: " + north_march_2015 +
        " holds 1 of the 2 cells the other North files hold: 2 placed records have the month in "
        "their window, 1 of them on a cell it leaves out (the month counts as 0 for them)"},
       {}},
      {"missing months and the records whose window holds them",
       {},
       {monthly_name(2015, 3, "NORTH"), monthly_name(2015, 4, "NORTH"),
        monthly_name(2016, 1, "NORTH")},
       "1,2015,1,2015,3" + on_57_53 + "2,2015,4,2015,6" + on_58_53 + "3,2015,5,2015,6" + on_58_53 +
           "4,2015,1,2015,2,34,-118\n",
       {},
       {"  North: 33 of 36 found; missing 2015-03 to 2015-04, 2016-01 (those months count as 0)",
        "    2015-03 to 2015-04 missing: in the window of 2 placed records",
        "    2016-01 missing: in the window of 0 placed records"},
       {"  South: 36 of 36 found;"}},
      {"values raised to 1e-30: a line per value column, per file with --verbose",
       {{north_march_2015, "x,y,pm25,no2\n57,53,-999,20\n58,53,-999,-999\n"},
        {monthly_name(2016, 2, "SOUTH"), "x,y,pm25,no2\n65,38,0,20\n"}},
       {},
       "1,2015,1,2015,6" + on_57_53,
       {"--verbose"},
       {"  warning: pm25: 3 values at or below 0 raised to 1e-30 in 2 files (often a "
        "missing-value code)",
        "  warning: no2: 1 value at or below 0 raised to 1e-30 in 1 file (often a missing-value "
        "code)",
        "  warning: " + north_march_2015 +
            ": 3 values at or below 0 raised to 1e-30 (often a missing-value code)"},
       {}},
      {"values raised to 1e-30, without --verbose",
       {{north_march_2015, "x,y,pm25,no2\n57,53,-999,20\n58,53,11,21\n"}},
       {},
       "1,2015,1,2015,6" + on_57_53,
       {},
       {"  warning: pm25: 1 value at or below 0 raised to 1e-30 in 1 file (often a missing-value "
        "code); --verbose names the files"},
       {north_march_2015 + ": 1 value"}},
      {"value files of an earlier run",
       {{"pm25.csv", "id,YY_in\r\n   1,2014\r\n   2,2014\r\n"}},
       {},
       "1,2015,1,2015,6" + on_57_53,
       {},
       {"  would replace pm25.csv (2 rows)", "  no2.csv: can be created"},
       {}},
      {"latitude and longitude swapped throughout",
       {},
       {},
       "1,2015,1,2015,6,-120.5,37\n2,2015,1,2015,6,-118,34\n",
       {},
       {"  outside-grids: 2 (passed over: beyond both grids or between them)",
        "  2 of 2 records outside the grids would lie on them with latitude and longitude "
        "swapped"},
       {"minus sign"}},
      {"longitudes without their minus sign",
       {},
       {},
       "1,2015,1,2015,6,37,120.5\n2,2015,1,2015,6,45,-100\n" + std::string("3,2015,1,2015,6") +
           on_57_53,
       {},
       {"  1 of 2 records outside the grids would lie on them with a minus sign before the "
        "longitude"},
       {"swapped"}},
      {"placed never counts the records of an empty window",
       {},
       {},
       "1,2015,1,2015,6" + on_57_53 + "2,2010,1,2013,6" + on_57_53,
       {},
       {"records: 2", "  placed: 1 (rows in the value files and a line in the averages table)",
        "  empty-window: 1 (a line of NaN averages and a one-blank value-file row: no month in "
        "2014 to 2016)",
        "period table header (7 columns): records located by latitude and longitude"},
       {"placed: 2"}},
      {"a trailing blank line in the period table",
       {},
       {},
       "1,2015,1,2015,6" + on_57_53 + "\n",
       {},
       {"  note: the last line, 3, is blank (a trailing blank line): the run stops at it",
        "verdict: the run would stop at line 3 with code log_average_marker3 (a trailing blank "
        "line)"},
       {}},
      {"blank lines inside the period table",
       {},
       {},
       "1,2015,1,2015,6" + on_57_53 + "\n \n" + "4,2015,1,2015,6" + on_57_53,
       {},
       {"  note: 2 blank lines, the first at line 3: the run stops at a blank line",
        "verdict: the run would stop at line 3 with code log_average_marker3"},
       {"trailing"}},
      {"a trailing blank line in a monthly file",
       {{north_march_2015, "x,y,pm25,no2\n57,53,10,20\n58,53,11,21\n\n"}},
       {},
       "1,2015,1,2015,6" + on_57_53,
       {},
       {"  fault: " + north_march_2015 +
            " line 4 (the blank last line): log_average_marker0b: corrupt line in data file. # "
            "fields wrong / ****",
        "verdict: the run would stop in " + north_march_2015 +
            " line 4 with code log_average_marker0b (a trailing blank line)"},
       {}},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so its lifetime is one case. A directory shared by the cases would
    // carry a removed month or a pm25.csv into the next one and change its summary. `dir` refers
    // into this object and must not outlive it.
    const e2e::ScratchDirectory scratch("gridcheck_summary");
    const fs::path& dir = scratch.path();
    for (int year = 2014; year <= 2016; ++year) {
      for (int month = 1; month <= 12; ++month) {
        for (const std::string word : {"NORTH", "SOUTH"}) {
          write_file(dir / monthly_name(year, month, word), monthly_bytes(word));
        }
      }
    }
    // Removals and overwrites come after the full set is written, or the set would undo them. A
    // name in both lists would end up present, since the overwrite is last.
    for (const std::string& name : c.missing) fs::remove(dir / name);
    for (const auto& [name, bytes] : c.files) write_file(dir / name, bytes);
    const Outcome outcome = check_in(dir, c.args, std::string(header) + c.records);
    // The line breaks on both sides force a match of the whole line. Without them "records: 2"
    // would also be found in "records: 21".
    for (const std::string& expected : c.lines) {
      EXPECT_NE(outcome.err.find("\n" + expected + "\n"), std::string::npos) << expected << "\n"
                                                                             << outcome.err;
    }
    for (const std::string& unexpected : c.absent) {
      EXPECT_EQ(outcome.err.find(unexpected), std::string::npos) << unexpected << "\n"
                                                                 << outcome.err;
    }
  }
}

}  // namespace
}  // namespace gridexposure::gridcheck_e2e
