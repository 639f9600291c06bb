// Tables of gridcheck's cases: gridcheck called in process on small monthly files and period
// tables, its audit, summary, tidy tables and exit status checked, and the built run beside it
// where its end is compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gridcheck_tool.h"

namespace gridexposure::gridcheck_e2e {
namespace {

// Order matters to the records below: year and month of the start, then year and month of the end.
// This is also what tells the two kinds of table apart where a test picks a matching good record.
constexpr std::string_view latlon_header =
    "idnumber,year.in,month.in,year.out,month.out,latitude,longitude\n";
// Here the two years come before the two months, and the id is the fourth field.
// "57,53,North,1,2015,2015,3,5" is therefore record 1 on North cell (57, 53) from March to May
// 2015.
constexpr std::string_view cell_header =
    "GridX,GridY,which.bb,idnumber,year.in,year.out,month.in,month.out\n";

// Monthly files of every month of both domains: North cell (57, 53) and South cell (65, 38)
// have rows, pm25 = 10 + month number of the store (1 to 36) and no2 = 20.5.
std::string monthly_rows(int store_month, const std::string& domain_word) {
  // Any word other than NORTH gives the South cell. The result is a data row without a header:
  // month 15 (March 2015) in the North gives "57,53,25,20.5".
  const std::string cell = domain_word == "NORTH" ? "57,53" : "65,38";
  return cell + "," + std::to_string(10 + store_month) + ",20.5\n";
}

// GoogleTest builds a new fixture for each test, but the cases looped over inside one test share
// its directory. A test whose cases leave files behind has to clear it itself.
class Gridcheck : public ::testing::Test {
 protected:
  Gridcheck() : scratch_("gridcheck_e2e"), dir_(scratch_.path()) {}

  // Writes the monthly files of every month but those in `missing` ("2015-03 NORTH").
  void write_monthly_files(const std::vector<std::string>& missing = {},
                           const std::string& header = "x,y,pm25,no2\n") {
    // Counted for months left out as well, so a gap does not shift the values after it: without
    // April 2015 (month 16), May is still month 17 with pm25 = 27.
    int store_month = 0;
    for (int year = 2014; year <= 2016; ++year) {
      for (int month = 1; month <= 12; ++month) {
        ++store_month;
        for (const std::string word : {"NORTH", "SOUTH"}) {
          // The month is padded to two digits, so a key reads "2015-04 NORTH". A key in `missing`
          // spelled in another way matches nothing, and that month's file is written without
          // complaint.
          const std::string key =
              std::to_string(year) + (month < 10 ? "-0" : "-") + std::to_string(month) + " " + word;
          if (std::find(missing.begin(), missing.end(), key) != missing.end()) continue;
          // The rows have four fields, so a header passed in must name x, y and two value columns
          // and end with a line break.
          write_file(dir_ / monthly_name(year, month, word),
                     header + monthly_rows(store_month, word));
        }
      }
    }
  }

  // The table comes first here and the options second, the reverse of `check_in`, because most of
  // the calls give no options.
  Outcome check(const std::string& input, const std::vector<std::string>& args = {}) const {
    return check_in(dir_, args, input);
  }

  // Must stay declared before `dir_`: members are initialised in the order of their declaration,
  // and `dir_` is set from this object's path.
  e2e::ScratchDirectory scratch_;
  fs::path dir_;
};

// What one audit row must hold; "-" is not compared.
struct Expected {
  // The defaults describe a record the run reaches, with the other columns left open. An empty
  // text is not the same as "-": for domain, x, y and window it requires the column to be empty,
  // while for the reason and notes parts it matches any text.
  Expected(std::string outcome_word, std::string reached_word = "yes",
           std::string domain_word = "-", std::string x_text = "-", std::string y_text = "-",
           std::string reason = "", std::string window_text = "-", std::string notes = "")
      : outcome(std::move(outcome_word)),
        reached(std::move(reached_word)),
        domain(std::move(domain_word)),
        x(std::move(x_text)),
        y(std::move(y_text)),
        reason_part(std::move(reason)),
        window(std::move(window_text)),
        notes_part(std::move(notes)) {}
  std::string outcome;
  std::string reached;
  std::string domain;
  std::string x;
  std::string y;
  std::string reason_part;
  std::string window;  // "first last months data"
  std::string notes_part;
};

// Serves audits without --keep, whose rows have 18 fields. `at` throws on a column the audit
// lacks, so a renamed column fails the test instead of passing as an empty value.
void expect_row(const std::map<std::string, std::string>& row, const Expected& expected) {
  EXPECT_EQ(row.at("#fields"), "18");
  EXPECT_EQ(row.at("outcome"), expected.outcome);
  EXPECT_EQ(row.at("reached"), expected.reached);
  for (const auto& [column, value] : {std::pair{"domain", expected.domain},
                                      std::pair{"x", expected.x}, std::pair{"y", expected.y}}) {
    if (value != "-") {
      EXPECT_EQ(row.at(column), value) << column;
    }
  }
  // Searching for an empty part succeeds in any text, so a case without a reason part leaves the
  // reason unchecked here.
  EXPECT_NE(row.at("reason").find(expected.reason_part), std::string::npos) << row.at("reason");
  if (expected.window != "-") {  // NOLINT
    // Four columns joined by single blanks. A window of no months has empty first and last
    // columns, so it reads "  0 0" with two blanks in front; March to May 2015 with April missing
    // reads "2015-03 2015-05 3 2".
    EXPECT_EQ(row.at("window_first") + " " + row.at("window_last") + " " + row.at("window_months") +
                  " " + row.at("data_months"),
              expected.window);
  }
  EXPECT_NE(row.at("notes").find(expected.notes_part), std::string::npos) << row.at("notes");
}

// One record and what its audit row must show. `reason_code` is compared exactly, so its default
// requires the column to be empty, as it is for placed and empty-window records.
struct RecordCase {
  std::string name;
  std::string line;
  Expected expected;
  std::string reason_code = "";
};

// All cases go into one table, which shows that none of these outcomes ends the run: a record off
// the grids or without months is passed over or given an empty result, and the next one is read.
// Leaving out April 2015 in the North makes the window and data counts differ in the first case.
TEST_F(Gridcheck, EveryOutcomeByLatitudeAndLongitude) {
  write_monthly_files({"2015-04 NORTH"});
  // The last two window numbers separate similar cases. A record outside both grids has 2 window
  // months and an empty data count, as it has no cell to look up. One on cell (36, 94), which no
  // file lists, has 2 and 0. A latitude NaN is read as a number and lands outside the grids; the
  // text NA, tested further below, ends the run.
  const std::vector<RecordCase> cases = {
      {"origin of the projection, North",
       "1,2015,3,2015,5,37,-120.5",
       {"placed", "yes", "North", "57", "53", "", "2015-03 2015-05 3 2"}},
      {"South",
       "2,2014,1,2014,2,34,-118",
       {"placed", "yes", "South", "65", "38", "", "2014-01 2014-02 2 2"}},
      {"ends before 2014",
       "3,1990,1,2013,12,37,-120.5",
       {"empty-window", "yes", "North", "57", "53", "", "  0 0"}},
      {"ends before it starts",
       "4,2016,12,2014,1,34,-118",
       {"empty-window", "yes", "South", "65", "38", "", "  0 0"}},
      {"east of both grids",
       "5,2015,1,2015,2,37,-110",
       {"outside-grids", "yes", "", "", "", "outside both grids", "2015-01 2015-02 2 "},
       "outside-grids"},
      {"strip between the grids",
       "6,2015,1,2015,2,34.887,-120.5",
       {"outside-grids", "yes", "", "", "", "strip between the grids"},
       "between-grids"},
      {"North columns 1 to 6",
       "7,2015,1,2015,2,36.9707,-122.9217",
       {"outside-accepted-cells", "yes", "", "", "", "North columns 1 to 6"},
       "accepted-columns"},
      {"a cell without data",
       "8,2015,1,2015,2,38.5,-121.5",
       {"no-data-cell", "yes", "North", "36", "94", "no monthly file", "2015-01 2015-02 2 0"},
       "no-data-cell"},
      {"outside, with a year the run never checks",
       "9,1800,1,2015,2,37,-110",
       {"outside-grids", "yes", "", "", "", "", "-", "not checked by the run: log_average_marker4"},
       "outside-grids"},
      {"outside, with an id the run never reads",
       "x9,2015,1,2015,2,37,-110",
       {"outside-grids", "yes", "", "", "", "", "-", "not read by the run: Bad integer"},
       "outside-grids"},
      {"latitude and longitude swapped",
       "10,2015,1,2015,2,-120.5,37",
       {"outside-grids", "yes", "", "", "", "", "-", "swapped would lie on the grids"},
       "outside-grids"},
      {"a longitude without its minus sign",
       "11,2015,1,2015,2,37,120.5",
       {"outside-grids", "yes", "", "", "", "", "-",
        "the longitude with a minus sign would lie on the grids"},
       "outside-grids"},
      {"a latitude NaN, as pandas writes none",
       "12,2015,1,2015,2,NaN,-120.5",
       {"outside-grids", "yes", "", "", "", "outside both grids"},
       "no-location"},
  };
  std::string input(latlon_header);
  for (const RecordCase& c : cases) input += c.line + "\n";
  const Outcome outcome = check(input);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const Table audit = read_table(outcome.out);
  // Stops the test here if a row is missing or extra, since the loop below indexes the rows by
  // case.
  ASSERT_EQ(audit.rows.size(), cases.size()) << outcome.out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(audit.rows[i].at("line"), std::to_string(i + 2));
    EXPECT_EQ(audit.rows[i].at("mode"), "latlon");
    EXPECT_EQ(audit.rows[i].at("reason_code"), cases[i].reason_code);
    expect_row(audit.rows[i], cases[i].expected);
  }
  EXPECT_NE(outcome.err.find("verdict: the run would end normally"), std::string::npos);
  // One of the 36 North months was left out, so 35 are found and the gap is named.
  EXPECT_NE(outcome.err.find("North: 35 of 36 found; missing 2015-04"), std::string::npos)
      << outcome.err;
}

// The same outcomes when the table names the cell itself. Unlike a location by latitude and
// longitude, a cell that is refused still appears in the audit with its domain, x and y, because
// the record supplied them.
TEST_F(Gridcheck, EveryOutcomeByGridCell) {
  write_monthly_files();
  // "South 2" shows that text after the domain name does not matter. In the last case the fields
  // 2016, 2014, 12, 1 mean December 2016 to January 2014, so the window holds no month and the
  // record is still reached.
  const std::vector<RecordCase> cases = {
      {"North", "57,53,North,1,2015,2015,3,5", {"placed", "yes", "North", "57", "53"}},
      {"a domain name followed by more",
       "65,38,South 2,2,2015,2015,3,5",
       {"placed", "yes", "South", "65", "38"}},
      {"North columns 1 to 6",
       "3,53,North,3,2015,2015,3,5",
       {"outside-accepted-cells", "yes", "North", "3", "53", "North columns 1 to 6"},
       "accepted-columns"},
      {"South row 61",
       "65,61,South,4,2015,2015,3,5",
       {"outside-accepted-cells", "yes", "South", "65", "61", "South rows 61 to 108"},
       "accepted-rows"},
      {"beyond the North grid",
       "200,5,North,5,2015,2015,3,5",
       {"outside-grids", "yes", "North", "200", "5", "outside the North grid"},
       "beyond-grid-cells"},
      {"North rows above the South grid, without data",
       "57,100,North,6,2015,2015,3,5",
       {"no-data-cell", "yes", "North", "57", "100", "", "2015-03 2015-05 3 0"},
       "no-data-cell"},
      {"inverted period", "57,53,North,7,2016,2014,12,1", {"empty-window", "yes", "North"}},
  };
  std::string input(cell_header);
  for (const RecordCase& c : cases) input += c.line + "\n";
  const Outcome outcome = check(input);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const Table audit = read_table(outcome.out);
  ASSERT_EQ(audit.rows.size(), cases.size()) << outcome.out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(audit.rows[i].at("mode"), "cell");
    // This kind of table gives no latitude, and the audit leaves the column empty instead of
    // working one out from the cell.
    EXPECT_EQ(audit.rows[i].at("latitude"), "");
    EXPECT_EQ(audit.rows[i].at("reason_code"), cases[i].reason_code);
    expect_row(audit.rows[i], cases[i].expected);
  }
}

// Each bad record between a good one before (reached) and one after (checked, not reached).
struct EndingCase {
  std::string name;
  // A view of one of the two constants above, which live for the whole program. It also decides
  // which good record goes around the bad one.
  std::string_view header;
  std::string bad_line;
  std::string outcome;
  std::string reason_part;
  std::string verdict_part;
  std::string reason_code;
  // Left empty, it requires the notes column to be empty. Otherwise it is a part of the note about
  // a second fault, one that the run does not get to.
  std::string notes_part = "";
};

// The run would end at the bad record, but gridcheck goes on to the end of the table. A user can
// then see all the faults from one call instead of mending one and running again.
TEST_F(Gridcheck, EveryStopAndFatalErrorOfTheRecordsLeavesLaterRecordsChecked) {
  write_monthly_files();
  // March to May 2015 on North cell (57, 53), which has data, so this record is placed wherever it
  // stands. The next one is the same record in the other column order.
  const std::string good_latlon = "1,2015,3,2015,5,37,-120.5";
  const std::string good_cell = "57,53,North,1,2015,2015,3,5";
  // Seven fields and 100 more commas make 107 fields, past the limit of 100. The fault is then the
  // number of fields a line can have, not a mismatch with the header.
  const std::string many_fields = "1,2015,3,2015,5,37,-120.5" + std::string(100, ',');
  // Several cases pin the order in which faults are found. A latitude NA comes before the year
  // 2020 of the same record, bad dates before a bad domain name, and a bad GridX before a bad id.
  // The first gives the outcome and the second goes to the notes as not checked or not read. The
  // reason code can be finer than the run's own: a blank line and a short line share
  // log_average_marker3 but are "blank-line" and "field-count".
  const std::vector<EndingCase> cases = {
      {"too few fields", latlon_header, "1001,2015,3", "stop",
       "log_average_marker3: corrupt line in data file. # fields wrong / **1001,2015,3**",
       "stop at line 3 with code log_average_marker3", "field-count"},
      {"a blank line", latlon_header, "", "stop", "log_average_marker3: corrupt line",
       "stop at line 3 with code log_average_marker3", "blank-line"},
      {"a year after 2016", latlon_header, "2,2020,1,2020,2,37,-120.5", "stop",
       "log_average_marker4: bad dates in record. / iyear_in,imonth_in:        2020           1",
       "stop at line 3 with code log_average_marker4", "bad-dates"},
      {"month 13", latlon_header, "2,2015,13,2015,12,37,-120.5", "stop", "log_average_marker4",
       "stop at line 3 with code log_average_marker4", "bad-dates"},
      {"a latitude NA", latlon_header, "2,2015,1,2015,2,NA,-120.5", "error",
       "Bad real number in item 1 of list input; column 6 (latitude): 'NA'",
       "fail at line 3 with message Bad real number", "no-location"},
      {"a latitude NA and a year the run never reads", latlon_header, "2,2015,1,2020,2,NA,-120.5",
       "error", "column 6 (latitude): 'NA'", "fail at line 3 with message Bad real number",
       "no-location", "not checked by the run: log_average_marker4"},
      {"an id beyond 32 bits", latlon_header, "9999999999,2015,1,2015,2,37,-120.5", "error",
       "column 1 (idnumber): '9999999999'", "fail at line 3", "bad-number"},
      {"a year 2014.5", latlon_header, "2,2014.5,1,2015,2,37,-120.5", "error",
       "column 2 (year.in): '2014.5'", "fail at line 3", "bad-number"},
      {"an id in double quotes, as R writes it", latlon_header,
       "\"0520058\",2015,1,2015,2,37,-120.5", "error", "column 1 (idnumber): '\"0520058\"'",
       "fail at line 3", "quoted-field"},
      {"an empty longitude", latlon_header, "2,2015,1,2015,2,37,", "error",
       "End of file; column 7 (longitude): ''", "fail at line 3", "no-location"},
      {"an empty id", latlon_header, ",2015,1,2015,2,37,-120.5", "error",
       "End of file; column 1 (idnumber): ''", "fail at line 3", "empty-field"},
      {"more than 100 fields", latlon_header, many_fields, "error", "Line has more than 100 fields",
       "fail at line 3", "too-many-fields"},
      {"a domain name in lower case", cell_header, "57,53,north,2,2015,2015,3,5", "stop",
       "log_average_marker5: bad domain in record. / bounding_box:north   ",
       "stop at line 3 with code log_average_marker5", "bad-domain"},
      {"bad dates before a bad domain name", cell_header, "57,53,Nord,2,2015,2020,3,5", "stop",
       "log_average_marker4", "stop at line 3 with code log_average_marker4", "bad-dates",
       "not checked by the run: log_average_marker5: bad domain in record. / bounding_box:Nord   "
       " "},
      {"a GridX that is not a number", cell_header, "x,53,North,2,2015,2015,3,5", "error",
       "column 1 (GridX): 'x'", "fail at line 3", "bad-number"},
      {"a GridX that is not a number and an id the run never reads", cell_header,
       "x,53,North,a2,2015,2015,3,5", "error", "column 1 (GridX): 'x'", "fail at line 3",
       "bad-number",
       "not read by the run: Bad integer for item 1 in list input; column 4 (idnumber): 'a2'"},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The good record has to follow the column order of the case's header, or it would be a bad
    // record itself.
    const std::string& good = c.header == latlon_header ? good_latlon : good_cell;
    const Outcome outcome =
        check(std::string(c.header) + good + "\n" + c.bad_line + "\n" + good + "\n");
    // Status 1 says that the run would end early. It differs from 2, which the tests below expect
    // when gridcheck itself cannot do its work.
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    const Table audit = read_table(outcome.out);
    ASSERT_EQ(audit.rows.size(), 3u) << outcome.out;
    expect_row(audit.rows[0], {"placed", "yes"});
    expect_row(audit.rows[1], {c.outcome, "yes", "-", "-", "-", c.reason_part, "-", c.notes_part});
    // The outcome is what the record would get on its own, so it is still "placed"; `reached`
    // tells that the run has ended before it.
    expect_row(audit.rows[2], {"placed", "no"});
    EXPECT_EQ(audit.rows[1].at("reason_code"), c.reason_code);
    // `expect_row` accepts any note when the part is empty, so the absence of notes needs a check
    // of its own.
    if (c.notes_part.empty()) {
      EXPECT_EQ(audit.rows[1].at("notes"), "");
    }
    EXPECT_NE(outcome.err.find("verdict: the run would " + c.verdict_part), std::string::npos)
        << outcome.err;
  }
}

TEST_F(Gridcheck, AHeaderThatEndsTheRunLeavesNoRecordReached) {
  write_monthly_files();
  struct HeaderCase {
    std::string name;
    std::string header;
    std::string verdict_part;
  };
  // Each header lacks one thing: a location, the end month, or a name containing "idnumber". The
  // codes are compared as the run spells them, the first with a blank before "marker1" and the
  // others with an underscore.
  const std::vector<HeaderCase> cases = {
      {"no location columns", "idnumber,year.in,month.in,year.out,month.out\n",
       "stop at line 1 with code log_average marker1"},
      {"no end month", "idnumber,year.in,month.in,year.out,latitude,longitude\n",
       "stop at line 1 with code log_average_marker2"},
      {"no id", "id,year.in,month.in,year.out,month.out,latitude,longitude\n",
       "stop at line 1 with code log_average_marker3"},
      {"an empty input", "", "fail at line 1 with message End of file"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // For the empty input the record is left out too, so that standard input has no bytes at all.
    // With a record, that line would be taken as the header.
    const std::string records = c.header.empty() ? "" : "1,2015,3,2015,5,37,-120.5\n";
    const Outcome outcome = check(c.header + records);
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    const Table audit = read_table(outcome.out);
    // An input without a header gives an audit without rows; the others keep their one record.
    ASSERT_EQ(audit.rows.size(), records.empty() ? 0u : 1u);
    if (!records.empty()) {
      EXPECT_EQ(audit.rows[0].at("reached"), "no");
    }
    EXPECT_NE(outcome.err.find("verdict: the run would " + c.verdict_part), std::string::npos)
        << outcome.err;
  }
}

// "mother.idnumber" contains the tag "idnumber", so columns 1 and 8 both match. The last one wins,
// and the id is 77 from column 8, not 1. This draws a warning and does not end the run.
TEST_F(Gridcheck, ARoleTagMatchedTwiceIsTakenFromTheLastColumn) {
  write_monthly_files();
  const Outcome outcome = check(
      "idnumber,year.in,month.in,year.out,month.out,latitude,longitude,mother.idnumber\n"
      "1,2015,3,2015,5,37,-120.5,77\n");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("'idnumber' matched by columns 1 (idnumber) and 8 "
                             "(mother.idnumber): the run takes column 8"),
            std::string::npos)
      << outcome.err;
  // `at` throws when the audit has no row, where an index would be undefined behaviour.
  EXPECT_EQ(read_table(outcome.out).rows.at(0).at("id"), "77");
}

// The id column holds the id field's text, not the number read from it: leading zeros and a
// "-0" stay, in the common columns and with the id after other fields.
TEST_F(Gridcheck, TheAuditIdIsTheIdFieldAsItStands) {
  write_monthly_files();
  struct IdCase {
    std::string name;
    std::string header;
    std::string line;
    std::string id;
  };
  // Read as numbers, these ids would come out as 42, 0, 7 and 99. The third record lies on a cell
  // without data, so the id is also kept for a record that is not placed, and the last one has its
  // id in the eighth field.
  const std::vector<IdCase> cases = {
      {"leading zeros", std::string(latlon_header), "0042,2015,3,2015,5,37,-120.5", "0042"},
      {"minus zero", std::string(latlon_header), "-0,2015,3,2015,5,37,-120.5", "-0"},
      {"on a cell without data", std::string(latlon_header), "007,2015,1,2015,2,38.5,-121.5",
       "007"},
      {"id after the location",
       "year.in,month.in,year.out,month.out,latitude,longitude,note,idnumber\n",
       "2015,3,2015,5,37,-120.5,any text,00099", "00099"},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = check(c.header + c.line + "\n");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_table(outcome.out).rows.at(0).at("id"), c.id);
  }
}

TEST_F(Gridcheck, BothLocationSetsAreNoted) {
  write_monthly_files();
  // The cell columns hold values that could not be placed: "Nowhere" is no domain name, and x = 1
  // is among the North columns that are not accepted. An outcome of "placed" therefore proves that
  // latitude and longitude were used.
  const Outcome outcome = check(
      "idnumber,year.in,month.in,year.out,month.out,latitude,longitude,GridX,GridY,which.bb\n"
      "1,2015,3,2015,5,37,-120.5,1,1,Nowhere\n");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("both latitude/longitude and GridX/GridY/which.bb are present"),
            std::string::npos);
  EXPECT_EQ(read_table(outcome.out).rows.at(0).at("outcome"), "placed");
}

// How the run itself ended: "normal", "stop <code>" or "error".
std::string run_end(const Outcome& run) {
  // Reduces a run to a short text that can be compared with the verdict. The status decides first,
  // so text on standard error does not make a run with status 0 anything but normal.
  if (run.status == 0) return "normal";
  const std::size_t stop = run.err.find("STOP ");
  // Both the status 3 and the word are needed for a stop; any other end that is not normal counts
  // as an error.
  if (run.status == 3 && stop != std::string::npos) {
    // The 5 is the length of "STOP ", so "STOP log_average_marker0b" gives "stop
    // log_average_marker0b". With no line break after it the length is huge and `substr` takes the
    // rest of the text.
    return "stop " + run.err.substr(stop + 5, run.err.find('\n', stop) - stop - 5);
  }
  return "error";
}

// The same, from gridcheck's verdict and exit status.
std::string verdict_end(const Outcome& check) {
  // Gives the same words as `run_end`, so the two can be compared directly.
  if (check.status == 0) return "normal";
  const std::string code_word = " with code ";
  const std::size_t verdict = check.err.find("verdict: the run would stop");
  // A verdict that says "fail" has no code and becomes "error", without its message. The
  // comparison with the run is then about the kind of end, not the wording.
  if (verdict == std::string::npos) return "error";
  // Searched from the verdict on, so that fault lines printed earlier cannot supply the code.
  // Everything up to the end of the line is taken, which fits verdicts that end with their code.
  const std::size_t code = check.err.find(code_word, verdict) + code_word.size();
  return "stop " + check.err.substr(code, check.err.find('\n', code) - code);
}

// One change to the full set of files and what it does to the summary, the verdict and the run.
struct MonthlyCase {
  std::string name;
  // Files written over the full set of every month: name -> content ("" with `is_directory`).
  std::vector<std::pair<std::string, std::string>> files;
  // May span several lines: the missing-value case holds the end of one warning, a line break and
  // the start of the next.
  std::string summary_part;
  std::string verdict_part;  // empty: the run ends normally
  // Applies to all names of the case: each becomes an empty directory and its content is ignored.
  bool is_directory = false;
};

// Checks gridcheck's forecast against the built program: each case is first judged by gridcheck
// and then run for real in the same directory, and both must end in the same way.
TEST_F(Gridcheck, MonthlyFileFaultsAndWarningsAgreeWithTheRun) {
  const std::string march = monthly_name(2015, 3, "NORTH");
  // January 2014 in the North is the first file opened, and its header sets the number of columns
  // the later files must have.
  const std::string first = monthly_name(2014, 1, "NORTH");
  std::string many_bad_rows = "x,y,pm25,no2\n57,53,1,2\n";
  for (int i = 0; i < 8; ++i) many_bad_rows += "57,53,1\n";
  // In the missing-value case pm25 has -999 and 0, so 2 values are raised, and no2 has -999 and 1,
  // so just 1. Where two files have faults, the earlier month ends the run, whether its fault is a
  // stop or an error, and the later fault is still reported. The South file of December 2016 is
  // the last one read and gives the value columns their names, so renaming them there makes the
  // March file the one that differs.
  const std::vector<MonthlyCase> cases = {
      {"a row of too few fields",
       {{march, "x,y,pm25,no2\n57,53,1,2\n57,54,1\n"}},
       "fault: " + march +
           " line 3: log_average_marker0b: corrupt line in data file. # fields "
           "wrong / **57,54,1**",
       "stop in " + march + " line 3 with code log_average_marker0b"},
      {"a value that is no number",
       {{march, "x,y,pm25,no2\n57,53,abc,2\n"}},
       "line 2: Bad real number in item 1 of list input; column 3 (pm25): 'abc'",
       "fail in " + march + " line 2"},
      {"a first file of two columns",
       {{first, "x,y\n57,53\n"}},
       "line 1: average marker0: need more than two fields in data file",
       "stop in " + first + " line 1 with code average marker0"},
      {"an empty file", {{march, ""}}, "line 1: End of file", "fail in " + march + " line 1"},
      {"a later file with another column count",
       {{march, "x,y,pm25\n57,53,1\n"}},
       "Header has 3 fields, but the first monthly file opened has 4",
       "fail in " + march},
      {"a cell outside the store",
       {{march, "x,y,pm25,no2\n200,53,1,2\n"}},
       "names cell x = 200, y = 53 outside the grid",
       "fail in " + march + " line 2"},
      {"a directory of a monthly file's name",
       {{march, ""}},
       "Is a directory",
       "fail in " + march,
       true},
      {"many bad rows",
       {{march, many_bad_rows}},
       march + ": 3 more rows that would end the run",
       "stop in " + march + " line 3"},
      {"a missing-value code",
       {{march, "x,y,pm25,no2\n57,53,-999,-999\n65,38,0,1\n"}},
       "pm25: 2 values at or below 0 raised to 1e-30 in 1 file (often a missing-value code); "
       "--verbose names the files\n  warning: no2: 1 value at or below 0",
       ""},
      {"a cell listed twice",
       {{march, "x,y,pm25,no2\n57,53,1,2\n57,53,3,4\n"}},
       march + ": 1 cells listed twice (the later row counts)",
       ""},
      {"value columns named otherwise",
       {{march, "x,y,pm2.5,no2\n57,53,1,2\n"}},
       march + ": value columns 'pm2.5,no2', but the run pairs columns by position and names "
               "them from the last file read: 'pm25,no2'",
       ""},
      {"a value column name holding '/'",
       {{monthly_name(2016, 12, "SOUTH"), "x,y,pm/25,no2\n65,38,1,2\n"}},
       "pm/25.csv: Value column name 'pm/25' cannot name a value file",
       "fail at the output set-up with message Value column name 'pm/25'"},
      {"a value column name taken twice",
       {{monthly_name(2016, 12, "SOUTH"), "x,y,pm25,pm25\n65,38,1,2\n"}},
       "pm25.csv: the name is taken by an earlier value column",
       "fail at the output set-up with message File already opened in another unit"},
      {"faults in two files: the earlier month's ends the run",
       {{march, "x,y,pm25,no2\n57,53,1,2\n57,54,1\n"},
        {monthly_name(2016, 11, "NORTH"), "x,y,pm25,no2\n57,53,abc,2\n"}},
       monthly_name(2016, 11, "NORTH") + " line 2: Bad real number",
       "stop in " + march + " line 3 with code log_average_marker0b"},
      {"faults in two files: an earlier fatal error before a later stop",
       {{march, "x,y,pm25,no2\n57,53,abc,2\n"},
        {monthly_name(2016, 11, "NORTH"), "x,y,pm25,no2\n57,53,1,2\n57,54,1\n"}},
       monthly_name(2016, 11, "NORTH") + " line 3: log_average_marker0b",
       "fail in " + march + " line 2"},
      {"the last file read names the value columns",
       {{monthly_name(2016, 12, "SOUTH"), "x,y,a,b\n65,38,1,2\n"}},
       march + ": value columns 'pm25,no2', but the run pairs columns by position and names "
               "them from the last file read: 'a,b'",
       ""},
      {"a directory of a value file's name",
       {{"no2.csv", ""}},
       "no2.csv: a directory of that name is in the way",
       "fail at the output set-up with message Cannot open file 'no2.csv': Is a directory",
       true},
  };
  // A single good record, so that any early end comes from the monthly files or the output set-up
  // and not from the table.
  const std::string input = std::string(latlon_header) + "1,2015,3,2015,5,37,-120.5\n";
  for (const MonthlyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the fixture's directory. The previous case may have left a changed month, a
    // directory, or value files from its run, so `remove_all` is used, which also takes
    // directories.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) fs::remove_all(entry);
    write_monthly_files();
    for (const auto& [name, content] : c.files) {
      // The full set has just put a file there, and a directory cannot be created over a file.
      // Removing a name that does not exist, as no2.csv, is no error.
      fs::remove(dir_ / name);
      if (c.is_directory) {
        fs::create_directory(dir_ / name);
      } else {
        write_file(dir_ / name, content);
      }
    }
    // Comes before the run below, which writes value files into the same directory; afterwards
    // gridcheck would be looking at different contents.
    const Outcome checked = check(input);
    EXPECT_NE(checked.err.find(c.summary_part), std::string::npos) << checked.err;
    const std::string verdict = c.verdict_part.empty() ? "end normally" : c.verdict_part;
    EXPECT_NE(checked.err.find("verdict: the run would " + verdict), std::string::npos)
        << checked.err;
    EXPECT_EQ(checked.status, c.verdict_part.empty() ? 0 : 1);
    const Table audit = read_table(checked.out);
    ASSERT_EQ(audit.rows.size(), 1u);
    // Monthly files are read and the outputs set up before the first record, so a fault in either
    // leaves the record unreached.
    EXPECT_EQ(audit.rows[0].at("reached"), c.verdict_part.empty() ? "yes" : "no");
    // The real run gets the same input and directory. Just "normal", "error" or the stop code is
    // compared; the messages are checked against the summary above.
    EXPECT_EQ(run_end(run_in(dir_, "gridexposure", {}, input)), verdict_end(checked));
  }
}

// The directory is left empty on purpose: no monthly files are written. All 36 months form one
// gap, so they are shown as a single range.
TEST_F(Gridcheck, NoMonthlyFileAtAll) {
  const Outcome checked = check(std::string(latlon_header) + "1,2015,3,2015,5,37,-120.5\n");
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.err.find("North: 0 of 36 found; missing 2014-01 to 2016-12"),
            std::string::npos);
  EXPECT_NE(
      checked.err.find(
          "fail in the monthly files with message No monthly concentration file could be opened"),
      std::string::npos)
      << checked.err;
  // The record lies on North cell (57, 53), which is placed in other tests. Without files no cell
  // has data, and the record is checked even though the run would not get to it.
  EXPECT_EQ(read_table(checked.out).rows.at(0).at("outcome"), "no-data-cell");
}

TEST_F(Gridcheck, TidyTablesHoldEveryMonthAndTheAveragesOfTheRecordsTheRunPlaces) {
  // The missing April makes the two averages differ: one counts the month as 0, the other leaves
  // it out.
  write_monthly_files({"2015-04 NORTH"});
  // The longest id, and months of two digits, make the longest rows' prefixes.
  const Outcome outcome = check(std::string(latlon_header) +
                                    "1,2015,3,2015,5,37,-120.5\n"
                                    "-2147483648,2014,11,2015,1,37,-120.5\n"
                                    "3,1990,1,2013,12,37,-120.5\n"
                                    "4,2015,1,2015,2,37,-110\n"
                                    "5,2015\n"
                                    "6,2015,3,2015,5,37,-120.5\n",
                                {"--long", "long.csv", "--averages=averages.csv"});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  // pm25 is 10 + the month of the store (March 2015 is its 15th), no2 20.5; April is missing.
  EXPECT_EQ(e2e::read_bytes(dir_ / "long.csv"),
            "line,id,domain,x,y,year,month,has_data,pm25,no2\n"
            "2,1,North,57,53,2015,3,1,25,20.5\n"
            "2,1,North,57,53,2015,4,0,0,0\n"
            "2,1,North,57,53,2015,5,1,27,20.5\n"
            "3,-2147483648,North,57,53,2014,11,1,21,20.5\n"
            "3,-2147483648,North,57,53,2014,12,1,22,20.5\n"
            "3,-2147483648,North,57,53,2015,1,1,23,20.5\n");
  EXPECT_EQ(e2e::read_bytes(dir_ / "averages.csv"),
            "line,id,domain,x,y,window_months,data_months,pm25,pm25_data_mean,no2,"
            "no2_data_mean\n"
            "2,1,North,57,53,3,2,17.333334,26,13.666667,20.5\n"
            "3,-2147483648,North,57,53,3,3,22,22,20.5,20.5\n"
            "4,3,North,57,53,0,0,NA,NA,NA,NA\n");
}

// The tidy tables write the id as the audit does, leading zeros kept, and --keep carries the
// user's columns into all three after line and id: found by their names without the quotes R
// writes around them, the rightmost of two columns of one name (as the run takes roles), their
// fields without quotes, a comma inside quotes kept in the field.
TEST_F(Gridcheck, TheTablesCarryTheIdAsItStandsAndTheKeptColumns) {
  write_monthly_files();
  // The kept columns are asked for as visit, then name, the reverse of their order in the table,
  // and come out in the order asked for. The header has ten columns, with "visit" as the ninth and
  // the tenth.
  const Outcome outcome = check(
      "\"idnumber\",\"year.in\",\"month.in\",\"year.out\",\"month.out\",\"latitude\","
      "\"longitude\",\"name\",\"visit\",\"visit\"\n"
      "0042,2015,3,2015,4,37,-120.5,\"Smith J\",1,2\n"
      "7,2015,1,2015,1,34,-118,Doe,3,\"4\"\n"
      "8,2015,1,2015,1,38.5,-121.5,\"Roe, R\",5,6\n",
      {"--keep", "visit,name", "--long", "long.csv", "--averages", "averages.csv"});
  // The choice between the two columns is reported as a warning, and the tables are written all
  // the same.
  EXPECT_NE(outcome.err.find("warning: --keep 'visit' is the name of columns 9 and 10: the "
                             "tables carry column 10"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(e2e::read_bytes(dir_ / "long.csv"),
            "line,id,visit,name,domain,x,y,year,month,has_data,pm25,no2\n"
            "2,0042,2,Smith J,North,57,53,2015,3,1,25,20.5\n"
            "2,0042,2,Smith J,North,57,53,2015,4,1,26,20.5\n"
            "3,7,4,Doe,South,65,38,2015,1,1,23,20.5\n");
  EXPECT_EQ(e2e::read_bytes(dir_ / "averages.csv"),
            "line,id,visit,name,domain,x,y,window_months,data_months,pm25,pm25_data_mean,no2,"
            "no2_data_mean\n"
            "2,0042,2,Smith J,North,57,53,2,2,25.5,25.5,20.5,20.5\n"
            "3,7,4,Doe,South,65,38,1,1,23,23,20.5,20.5\n");
  const Table audit = read_table(outcome.out);
  ASSERT_EQ(audit.rows.size(), 3u);
  // The audit's first two columns are line and id, so the kept ones start at index 2. They make
  // its rows longer than the 18 fields `expect_row` requires, and the values are checked here one
  // by one.
  EXPECT_EQ(audit.columns[2], "visit");
  EXPECT_EQ(audit.columns[3], "name");
  // The run cuts the line at the comma inside the quotes and stops; the field is carried whole.
  EXPECT_EQ(audit.rows[2].at("name"), "Roe, R");
  EXPECT_EQ(audit.rows[2].at("visit"), "6");
  // Split at each comma the line has 11 fields against the header's 10. The kept values are still
  // right, because they are cut with the quotes respected.
  EXPECT_EQ(audit.rows[2].at("reason_code"), "field-count");

  struct KeepCase {
    std::string name;
    std::vector<std::string> args;
    std::string err_part;
  };
  // The first of these can be found only once the header has been read. The other two are faults
  // of the option's own value: "name," has an empty second name.
  const std::vector<KeepCase> refusals = {
      {"a name the header lacks",
       {"--keep", "visits"},
       "gridcheck: --keep: the period table header has no column 'visits'"},
      {"a name given twice", {"--keep", "name,name"}, "--keep names 'name' twice"},
      {"an empty name", {"--keep", "name,"}, "--keep has an empty column name"},
  };
  for (const KeepCase& c : refusals) {
    SCOPED_TRACE(c.name);
    const Outcome refused =
        check(std::string(latlon_header) + "1,2015,3,2015,5,37,-120.5\n", c.args);
    // Status 2 although the record itself is good and the run would take it: the fault is in how
    // gridcheck was called.
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find(c.err_part), std::string::npos) << refused.err;
  }
}

// One command line and its result. An empty `out_part` or `err_part` matches any text, so it
// leaves that stream open.
struct OptionCase {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string out_part;
  std::string err_part;
};

TEST_F(Gridcheck, OptionsAndUsageErrors) {
  // The version case joins the macro to the text around it while compiling, so it has to expand to
  // a string literal. The last case names a directory that does not exist, which makes creating
  // the file fail.
  const std::vector<OptionCase> cases = {
      {"help", {"--help"}, 0, "Usage: gridcheck [OPTIONS] < periods.csv > audit.csv", ""},
      {"version", {"--version"}, 0, "gridcheck " GRIDEXPOSURE_VERSION "\n", ""},
      {"unknown option", {"--map-everything"}, 2, "", "unknown option '--map-everything'"},
      {"an argument that is no option", {"periods.csv"}, 2, "", "unexpected argument"},
      {"a value missing", {"--long"}, 2, "", "--long needs FILE"},
      {"an option twice", {"--long", "a.csv", "--long=b.csv"}, 2, "", "--long is given twice"},
      {"a value given to a switch", {"--help=yes"}, 2, "", "--help takes no value"},
      {"a file that cannot be created",
       {"--averages", "no/such/dir.csv"},
       2,
       "",
       "gridcheck: cannot create no/such/dir.csv"},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Standard input is empty and no monthly files are written, so nothing but the options can
    // produce these results.
    const Outcome outcome = check("", c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.out.find(c.out_part), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find(c.err_part), std::string::npos) << outcome.err;
    // A call that is refused must leave standard output empty, so that no half-written audit ends
    // up in the user's file.
    if (c.status == 2) {
      EXPECT_EQ(outcome.out, "");
    }
  }
}

TEST_F(Gridcheck, AnUnreadableStandardInputIsGridchecksOwnFailure) {
  write_monthly_files();
  // A directory can be opened for reading but not read, so the failure comes at the first read,
  // after an open that succeeded. The full set of monthly files rules out any other cause.
  fs::create_directory(dir_ / "periods.csv");
  e2e::RunRequest request;
  request.work_dir = dir_;
  // `check` passes its input as bytes, so the request is built by hand to give a path instead,
  // relative to the working directory.
  request.stdin_from = e2e::Input::from_path("periods.csv");
  const e2e::RunResult result = run_gridcheck_here(request);
  EXPECT_EQ(result.exit_status(), 2);
  // Compared in full: the message must be all there is on standard error, with no summary or
  // verdict about a table that was not read.
  EXPECT_EQ(result.stderr_bytes, "gridcheck: cannot read standard input: Is a directory\n");
}

TEST_F(Gridcheck, AFullStandardOutputIsGridchecksOwnFailure) {
  write_monthly_files();
  e2e::RunRequest request;
  request.work_dir = dir_;
  request.stdin_from =
      e2e::Input::bytes(std::string(latlon_header) + "1,2015,3,2015,5,37,-120.5\n");
  // On Linux each write to this device fails as if the disk were full. Output may be buffered, so
  // the failure can show as late as the final flush, and gridcheck has to notice it there too.
  request.stdout_to = e2e::Output::to_path("/dev/full");
  const e2e::RunResult result = run_gridcheck_here(request);
  // The table and the files are good and would give status 0, so the 2 comes from the failed
  // output alone.
  EXPECT_EQ(result.exit_status(), 2);
  EXPECT_NE(result.stderr_bytes.find("gridcheck: cannot write standard output"), std::string::npos)
      << result.stderr_bytes;
}

}  // namespace
}  // namespace gridexposure::gridcheck_e2e
