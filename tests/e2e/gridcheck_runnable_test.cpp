// gridcheck --runnable: the period table as saved by R, pandas and spreadsheets, made one the run
// takes. Each change is proven by running the written table through gridexposure: it ends
// normally, and where the run took the original table, the kept records' rows are the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gridcheck_tool.h"

namespace gridexposure::gridcheck_e2e {
namespace {

constexpr std::string_view header =
    "idnumber,year.in,month.in,year.out,month.out,latitude,longitude\n";

// North cell (57, 53) at 37, -120.5 and South cell (65, 38) at 34, -118 have rows in every
// month: pm25 = 10 + the month of the store, no2 = 20.5.
void write_monthly_files(const fs::path& dir) {
  int store_month = 0;
  for (int year = 2014; year <= 2016; ++year) {
    for (int month = 1; month <= 12; ++month) {
      ++store_month;
      write_file(dir / monthly_name(year, month, "NORTH"),
                 "x,y,pm25,no2\n57,53," + std::to_string(10 + store_month) + ",20.5\n");
      write_file(dir / monthly_name(year, month, "SOUTH"),
                 "x,y,pm25,no2\n65,38," + std::to_string(store_month) + ",20.5\n");
    }
  }
}

// The lines of the averages table on the run's standard output, after its header.
std::vector<std::string> average_lines(const std::string& out) {
  std::vector<std::string> lines;
  const std::size_t header_at = out.find("idnumber,");
  if (header_at == std::string::npos) return lines;
  for (std::size_t at = out.find('\n', header_at) + 1; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    // A table line is the id, x and y in widths 16, 4 and 4; a stop's diagnostic lines follow.
    const bool is_table_line =
        line.size() > 27 && line[16] == ',' && line[21] == ',' && line[26] == ',';
    if (!is_table_line) break;
    lines.push_back(line);
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

std::vector<std::string> file_lines(const fs::path& path) {
  std::vector<std::string> lines;
  if (!fs::exists(path)) return lines;
  const std::string bytes = e2e::read_bytes(path);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\n', at);
    lines.push_back(bytes.substr(at, end - at));
    at = end == std::string::npos ? bytes.size() : end + 1;
  }
  return lines;
}

void expect_prefix(const std::vector<std::string>& prefix, const std::vector<std::string>& whole,
                   const std::string& what) {
  ASSERT_LE(prefix.size(), whole.size()) << what;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    EXPECT_EQ(prefix[i], whole[i]) << what << " " << i;
}

struct RunnableCase {
  std::string name;
  std::string table;                 // as the user's tool saved it
  std::string runnable;              // what --runnable writes
  std::vector<std::string> changes;  // the audit's `changes`, record by record
  std::string summary_part;
};

class GridcheckRunnable : public ::testing::Test {
 protected:
  GridcheckRunnable()
      : original_("runnable_original"), mended_("runnable_mended"), checked_("runnable_check") {
    for (const auto* scratch : {&original_, &mended_, &checked_})
      write_monthly_files(scratch->path());
  }

  e2e::ScratchDirectory original_;  // where the run takes the table as saved
  e2e::ScratchDirectory mended_;    // where it takes the written table
  e2e::ScratchDirectory checked_;   // where gridcheck works
};

const std::string good_north = "1,2014,1,2014,3,37,-120.5\n";
const std::string good_south = "3,2015,6,2016,2,34,-118\n";

TEST_F(GridcheckRunnable, EveryChangeGivesATableTheRunTakesWithTheRowsItGaveWhereItRan) {
  const std::vector<RunnableCase> cases = {
      {"R's write.csv quotes every field",
       "\"idnumber\",\"year.in\",\"month.in\",\"year.out\",\"month.out\",\"latitude\","
       "\"longitude\"\n\"0520058\",2014,1,2014,3,37,-120.5\n\"2\",2015,1,2015,2,34,-118\n",
       std::string(header) + "0520058,2014,1,2014,3,37,-120.5\n2,2015,1,2015,2,34,-118\n",
       {"unquoted", "unquoted"},
       "one pair of double quotes removed around fields: header and 2 records"},
      {"a byte order mark",
       "\xEF\xBB\xBF" + std::string(header) + good_north + good_south,
       std::string(header) + good_north + good_south,
       {"", ""},
       "byte order mark removed: header"},
      {"blank lines, one of them the last",
       std::string(header) + good_north + "\n" + good_south + "   \n",
       std::string(header) + good_north + good_south,
       {"", "dropped-blank-line", "", "dropped-blank-line"},
       "blank line dropped: 2 records"},
      {"an end after 2016",
       std::string(header) + good_north + "2,2016,6,2017,3,37,-120.5\n" + good_south +
           "4,2015,1,2017,3,45,-100\n",
       std::string(header) + good_north + "2,2016,6,2016,12,37,-120.5\n" + good_south +
           "4,2015,1,2016,12,45,-100\n",
       {"", "end-clipped", "", "end-clipped"},
       "end after 2016-12 clipped to 2016-12: 2 records"},
      {"a start after 2016",
       std::string(header) + good_north + "2,2017,2,2018,1,37,-120.5\n" + good_south,
       std::string(header) + good_north + good_south,
       {"", "dropped-late-start", ""},
       "dropped: starts after 2016-12 (empty window): 1 record"},
      {"locations NA, NaN and empty",
       std::string(header) + good_north + "2,2014,1,2014,3,NA,-120.5\n" +
           "4,2014,1,2014,3,37,NaN\n" + "5,2014,1,2014,3,,\n" + good_south,
       std::string(header) + good_north + good_south,
       {"", "dropped-no-location", "dropped-no-location", "dropped-no-location", ""},
       "dropped: location empty, NA or NaN: 3 records"},
      {"a spreadsheet's CR LF lines, byte order mark and blank last line",
       "\xEF\xBB\xBFidnumber,year.in,month.in,year.out,month.out,latitude,longitude\r\n"
       "1,2014,1,2014,3,37,-120.5\r\n3,2015,6,2016,2,34,-118\r\n\r\n",
       std::string(header) + good_north + good_south,
       {"", "", "dropped-blank-line"},
       "blank line dropped: 1 record"},
      {"a spreadsheet's empty row",
       std::string(header) + good_north + ",,,,,,\n" + good_south,
       std::string(header) + good_north + good_south,
       {"", "dropped-no-location", ""},
       "dropped: location empty, NA or NaN: 1 record"},
  };
  for (const RunnableCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome checked = check_in(checked_.path(), {"--runnable", "runnable.csv"}, c.table);
    ASSERT_EQ(e2e::read_bytes(checked_.path() / "runnable.csv"), c.runnable) << checked.err;
    const Table audit = read_table(checked.out);
    ASSERT_EQ(audit.rows.size(), c.changes.size());
    for (std::size_t i = 0; i < c.changes.size(); ++i) {
      EXPECT_EQ(audit.rows[i].at("changes"), c.changes[i]) << "record " << i;
    }
    EXPECT_NE(checked.err.find(c.summary_part), std::string::npos) << checked.err;
    EXPECT_NE(checked.err.find("the run would take runnable.csv to its end"), std::string::npos)
        << checked.err;

    const Outcome original = run_in(original_.path(), "gridexposure", {}, c.table);
    const Outcome mended = run_in(mended_.path(), "gridexposure", {}, c.runnable);
    EXPECT_EQ(mended.status, 0) << mended.err;
    const std::vector<std::string> mended_lines = average_lines(mended.out);
    EXPECT_FALSE(mended_lines.empty());
    expect_prefix(average_lines(original.out), mended_lines, "averages");
    for (const std::string name : {"pm25.csv", "no2.csv"}) {
      expect_prefix(file_lines(original_.path() / name), file_lines(mended_.path() / name), name);
      fs::remove(original_.path() / name);
      fs::remove(mended_.path() / name);
    }
  }
}

// A fault --runnable does not mend stays as it is: the record is kept, flagged, and the summary
// says where the run would still end in the written table.
TEST_F(GridcheckRunnable, ARecordThatWouldStillEndTheRunIsKeptAndFlagged) {
  const std::string table = std::string(header) + good_north + "\"2\",2014,13,2017,3,37,-120.5\n" +
                            "3,2014,1,2014,3,37,x\n" + "\"Smith, J\",2014,1,2014,3,37,-120.5\n";
  const Outcome checked = check_in(checked_.path(), {"--runnable=runnable.csv"}, table);
  EXPECT_EQ(e2e::read_bytes(checked_.path() / "runnable.csv"),
            std::string(header) + good_north + "2,2014,13,2016,12,37,-120.5\n" +
                "3,2014,1,2014,3,37,x\n" + "\"Smith, J\",2014,1,2014,3,37,-120.5\n");
  const Table audit = read_table(checked.out);
  ASSERT_EQ(audit.rows.size(), 4u);
  EXPECT_EQ(audit.rows[0].at("changes"), "");
  EXPECT_EQ(audit.rows[1].at("changes"), "unquoted;end-clipped;still-ends-run");
  EXPECT_EQ(audit.rows[2].at("changes"), "still-ends-run");
  EXPECT_EQ(audit.rows[3].at("changes"), "still-ends-run");
  EXPECT_NE(checked.err.find("3 kept records would still end the run, the first at line 3"),
            std::string::npos)
      << checked.err;
  const Outcome mended =
      run_in(mended_.path(), "gridexposure", {}, e2e::read_bytes(checked_.path() / "runnable.csv"));
  EXPECT_EQ(mended.status, 3);
}

// Without --runnable the audit says all the same what it would change, and no file is written.
TEST_F(GridcheckRunnable, TheChangesAreInTheAuditWithoutTheOption) {
  const Outcome checked =
      check_in(checked_.path(), {}, std::string(header) + "\"1\",2014,1,2017,3,37,-120.5\n");
  const Table audit = read_table(checked.out);
  ASSERT_EQ(audit.rows.size(), 1u);
  EXPECT_EQ(audit.rows[0].at("changes"), "unquoted;end-clipped");
  EXPECT_NE(checked.err.find("--runnable FILE would write a table"), std::string::npos)
      << checked.err;
}

}  // namespace
}  // namespace gridexposure::gridcheck_e2e
