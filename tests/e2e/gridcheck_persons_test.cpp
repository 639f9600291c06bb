// gridcheck's person tables, called in process: --windows, --persons and --history on small
// fixtures worked out by hand, the windows file's faults, and, over generated cohorts, the person
// table against one computed independently from --long, as a study would compute it by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gridcheck_tool.h"

namespace gridexposure::gridcheck_e2e {
namespace {

constexpr std::string_view cell_header =
    "GridX,GridY,which.bb,idnumber,year.in,year.out,month.in,month.out\n";

std::string month_key(int year, int month) {
  return std::to_string(year) + (month < 10 ? "-0" : "-") + std::to_string(month);
}

class GridcheckPersons : public ::testing::Test {
 protected:
  GridcheckPersons() : scratch_("gridcheck_persons"), dir_(scratch_.path()) {}

  // Every month of both domains but those of `missing` ("2014-03 NORTH"): North cell (57, 53)
  // and South cell (65, 38), pm25 = 10 + the store month (1 to 36), no2 = 20.5.
  void write_monthly_files(const std::vector<std::string>& missing) const {
    int store_month = 0;
    for (int year = 2014; year <= 2016; ++year) {
      for (int month = 1; month <= 12; ++month) {
        ++store_month;
        for (const std::string word : {"NORTH", "SOUTH"}) {
          const std::string key = month_key(year, month) + " " + word;
          if (std::find(missing.begin(), missing.end(), key) != missing.end()) continue;
          const std::string cell = word == "NORTH" ? "57,53" : "65,38";
          write_file(dir_ / monthly_name(year, month, word),
                     "x,y,pm25,no2\n" + cell + "," + std::to_string(10 + store_month) + ",20.5\n");
        }
      }
    }
  }

  Outcome check(const std::string& input, const std::vector<std::string>& args,
                bool is_on_one_core = false) const {
    return check_in(dir_, args, input, is_on_one_core);
  }
  std::string read(const std::string& name) const { return e2e::read_bytes(dir_ / name); }

  e2e::ScratchDirectory scratch_;
  fs::path dir_;
};

// A cohort of five: a move within a month onto a month without its North file, a history with a
// shared start and a gap, a record outside the accepted cells overlapping a placed one, a record
// on a cell without data, an id without records, and a record of too few fields that stops the
// run and counts in no window.
const std::string cohort_table = std::string(cell_header) +
                                 "57,53,North,0101,2014,2014,1,4\n"  // line 2
                                 "65,38,South,101,2014,2014,4,8\n"   // line 3
                                 "57,53,North,202,2014,2014,6,12\n"  // line 4
                                 "57,53,North,202,2015,2015,3,6\n"   // line 5
                                 "5,95,North,303,2014,2014,1,6\n"    // line 6
                                 "57,53,North,303,2014,2014,5,9\n"   // line 7
                                 "60,60,North,404,2014,2014,1,3\n"   // line 8
                                 "57,53,North,202,2014,2014,6,8\n"   // line 9
                                 "57,53,North,101,2014,2014,1\n";    // line 10
const std::string cohort_windows =
    "idnumber,window,first,last,note\r\n"
    "101,pregnancy,2014-02-10,2014-06-01,x\r\n"
    "0202,\"T1, \"\"late\"\"\",2014-11,2015-04,\r\n"
    "303,\"pregnancy\",2014-04,2014-07,\r\n"
    "404,w,2013-12,2014-02,\r\n"
    "505,w,2016-12,2017-01,\r\n";

TEST_F(GridcheckPersons, PersonAndHistoryTablesOfAHandWorkedCohort) {
  write_monthly_files({"2014-03 NORTH"});
  write_file(dir_ / "windows.csv", cohort_windows);
  const Outcome outcome = check(
      cohort_table, {"--windows", "windows.csv", "--persons", "persons.csv", "--history", "h.csv"});
  // The record of too few fields stops the run; the tables count every record all the same.
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_EQ(read("persons.csv"),
            "idnumber,window,first,last,months_in_window,months_with_data,pm25_mean,no2_mean,"
            "lost_outside_years,lost_no_residence,lost_not_placed,lost_no_data,months_shared,"
            "records,notes\n"
            // 2014-02 12, 2014-03 no North file, 2014-04 North 14 and South 14 (a move within the
            // month, shared but no overlap), 05 15, 06 16.
            "101,pregnancy,2014-02,2014-06,5,4,14.25,20.5,0,0,0,1,1,2,line 10 not counted: its "
            "field count is not the header's\n"
            // 2014-11 21, 12 22, 2015-01 and 02 between the addresses, 03 25, 04 26.
            "0202,\"T1, \"\"late\"\"\",2014-11,2015-04,6,4,23.5,20.5,0,2,0,0,0,2,\n"
            // 2014-04 outside the accepted cells only, 05 to 07 15, 16 and 17.
            "303,pregnancy,2014-04,2014-07,4,3,16,20.5,0,0,1,0,0,2,2 records overlap in 2014-05 "
            "to 2014-06\n"
            "404,w,2013-12,2014-02,3,0,NA,NA,1,0,2,0,0,1,\n"
            "505,w,2016-12,2017-01,2,0,NA,NA,1,1,0,0,0,0,no record of this id\n");
  EXPECT_EQ(read("h.csv"),
            "idnumber,kind,line_a,line_b,first,last,months\n"
            "202,same-start,4,9,2014-06,2014-08,3\n"
            "202,gap,4,5,2015-01,2015-02,2\n"
            "303,overlap,6,7,2014-05,2014-06,2\n");
  EXPECT_NE(outcome.err.find("windows: 5 read, 5 persons\n"
                             "  with data in every month: 0\n"
                             "  with no month of data: 2\n"
                             "  months lost: 2 outside the years, 3 with no residence, 3 not "
                             "placed, 1 with no data\n"
                             "verdict: the run would stop at line 10"),
            std::string::npos)
      << outcome.err;
}

TEST_F(GridcheckPersons, CalendarYearsGiveEachIdOfTheTableItsThreeYears) {
  write_monthly_files({"2014-03 NORTH"});
  const Outcome outcome =
      check(cohort_table, {"--windows", "calendar-years", "--persons", "persons.csv"}, true);
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  const Table persons = read_table(read("persons.csv"));
  ASSERT_EQ(persons.rows.size(), 12u);
  // The ids in the order they first appear, as the table first spells them.
  const std::vector<std::string> ids = {"0101", "202", "303", "404"};
  for (std::size_t i = 0; i < persons.rows.size(); ++i) {
    const auto& row = persons.rows[i];
    const std::string year = std::to_string(2014 + static_cast<int>(i % 3));
    EXPECT_EQ(row.at("idnumber"), ids[i / 3]);
    EXPECT_EQ(row.at("window"), year);
    EXPECT_EQ(row.at("first"), year + "-01");
    EXPECT_EQ(row.at("last"), year + "-12");
    EXPECT_EQ(row.at("months_in_window"), "12");
  }
  // 0101 in 2014: January to August, all with data but March; April shared.
  const auto& first = persons.rows[0];
  EXPECT_EQ(first.at("months_with_data"), "7");
  EXPECT_EQ(first.at("lost_no_residence"), "4");
  EXPECT_EQ(first.at("lost_no_data"), "1");
  EXPECT_EQ(first.at("months_shared"), "1");
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(103.0 / 7));
  EXPECT_EQ(first.at("pm25_mean"), std::string(text, end.ptr));
  EXPECT_EQ(persons.rows[1].at("lost_no_residence"), "12");
  EXPECT_EQ(persons.rows[1].at("pm25_mean"), "NA");
  EXPECT_NE(outcome.err.find("windows: 12 read, 4 persons"), std::string::npos) << outcome.err;
}

TEST_F(GridcheckPersons, ABadWindowsFileIsRefusedBeforeAnyFileIsWritten) {
  write_monthly_files({});
  const std::string input = std::string(cell_header) + "57,53,North,1,2014,2014,1,4\n";
  write_file(dir_ / "persons.csv", "an earlier table\n");
  struct Case {
    std::string name;
    std::string windows;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a month that is none",
       "idnumber,first,last\r\n1,2014-01,2014-02\r\n1,2014-1,2014-02\r\n",
       {"--windows", "w.csv", "--persons", "persons.csv"},
       "gridcheck: w.csv line 3: field first holds '2014-1': not a month (YYYY-MM or "
       "YYYY-MM-DD)\n"},
      {"last before first",
       "idnumber,first,last\n1,2014-05,2014-04-30\n",
       {"--windows", "w.csv", "--persons", "persons.csv"},
       "gridcheck: w.csv line 2: field last holds '2014-04-30', a month before that of first, "
       "'2014-05'\n"},
      {"no id",
       "idnumber,first,last\n,2014-05,2014-06\n",
       {"--windows", "w.csv", "--persons", "persons.csv"},
       "gridcheck: w.csv line 2: field idnumber is empty: the window names no id\n"},
      {"no such file",
       "",
       {"--windows", "nowhere.csv", "--persons", "persons.csv"},
       "gridcheck: cannot read nowhere.csv: No such file or directory\n"},
      {"the persons table over the windows file",
       "idnumber,first,last\n1,2014-05,2014-06\n",
       {"--windows", "w.csv", "--persons", "./w.csv"},
       "gridcheck: --persons ./w.csv is the windows file; name a file of its own\n"},
      // The windows file is read while the monthly files load: its faults still come after
      // those of the option files.
      {"the persons table over a bad windows file",
       "idnumber,first,last\n1,2014-1,2014-06\n",
       {"--windows", "w.csv", "--persons", "./w.csv"},
       "gridcheck: --persons ./w.csv is the windows file; name a file of its own\n"},
      {"the history over the persons table",
       "idnumber,first,last\n1,2014-05,2014-06\n",
       {"--windows", "w.csv", "--persons", "persons.csv", "--history", "persons.csv"},
       "gridcheck: --history persons.csv is the file of --persons persons.csv; name a file of its "
       "own\n"},
      {"the windows from standard input, which brings the period table",
       "",
       {"--windows", "/dev/stdin", "--persons", "persons.csv"},
       "gridcheck: --windows /dev/stdin is standard input, which brings the period table; name a "
       "file of its own\n"},
      {"persons without windows",
       "",
       {"--persons", "persons.csv"},
       "gridcheck: --persons needs --windows FILE or --windows calendar-years\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.windows.empty()) write_file(dir_ / "w.csv", c.windows);
    // /dev/stdin is the standard input of the process: the program is run where a case names it.
    const bool is_stdin_named =
        std::find(c.args.begin(), c.args.end(), "/dev/stdin") != c.args.end();
    const Outcome outcome =
        is_stdin_named ? run_in(dir_, "gridcheck", c.args, input) : check(input, c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.substr(0, c.message.size()), c.message) << outcome.err;
    EXPECT_EQ(read("persons.csv"), "an earlier table\n");
    if (!c.windows.empty()) {
      EXPECT_EQ(read("w.csv"), c.windows);
    }
  }
}

// A cohort large enough for the person tables to be made in many pieces on several threads: the
// same tables on one core as on all of them, in the windows file's order and the ids' first order.
TEST_F(GridcheckPersons, ALargeCohortGivesTheSameTablesOnOneCoreAsOnMany) {
  write_monthly_files({"2015-06 SOUTH"});
  std::string table(cell_header);
  std::string windows = "idnumber,window,first,last\n";
  constexpr int persons = 30000;
  for (int id = persons; id > 0; --id) {  // ids falling, so that the first order is not the ids'
    const int start = 1 + id % 30;
    const std::string cell = id % 3 == 0 ? "65,38,South," : "57,53,North,";
    const std::string dates =
        std::to_string(2014 + (start - 1) / 12) + "," + std::to_string(2014 + (start + 5) / 12) +
        "," + std::to_string((start - 1) % 12 + 1) + "," + std::to_string((start + 5) % 12 + 1);
    table += cell + std::to_string(id) + "," + dates + "\n";
    if (id % 4 == 0) table += "5,95,North," + std::to_string(id) + "," + dates + "\n";
    windows += std::to_string(id) + ",pregnancy,2014-" + (id % 2 == 0 ? "03" : "09") + ",2015-0" +
               std::to_string(1 + id % 9) + "\n";
  }
  write_file(dir_ / "windows.csv", windows);
  const std::vector<std::string> args = {"--windows",   "windows.csv", "--persons",
                                         "persons.csv", "--history",   "history.csv"};
  const Outcome many = check(table, args);
  ASSERT_EQ(many.status, 0) << many.err;
  const std::string persons_on_many = read("persons.csv");
  const std::string history_on_many = read("history.csv");
  const Outcome one = check(table, args, true);
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(read("persons.csv"), persons_on_many);
  EXPECT_EQ(read("history.csv"), history_on_many);
  const Table rows = read_table(persons_on_many);
  ASSERT_EQ(rows.rows.size(), static_cast<std::size_t>(persons));
  EXPECT_EQ(rows.rows.front().at("idnumber"), std::to_string(persons));
  EXPECT_EQ(rows.rows.back().at("idnumber"), "1");
  // Every fourth person's second record lies outside the accepted cells over the same months.
  const Table history = read_table(history_on_many);
  EXPECT_EQ(history.rows.size(), static_cast<std::size_t>(persons / 4));
  EXPECT_EQ(history.rows.front().at("idnumber"), std::to_string(persons));
  EXPECT_EQ(history.rows.front().at("kind"), "same-start");
}

// --- The property over generated cohorts ---------------------------------------------------

int month_index(int year, int month) {
  return year * 12 + month;
}
int year_of(int index) {
  return (index - 1) / 12;
}
int month_of(int index) {
  return (index - 1) % 12 + 1;
}

struct Place {
  int x;
  int y;
  std::string domain;
};
// Cells with rows in the monthly files, one the files never name, one outside the accepted
// cells, one beyond the North grid, and a domain the run stops at.
const std::vector<Place> data_cells = {
    {40, 50, "North"}, {41, 50, "North"}, {42, 50, "North"}, {60, 40, "South"}, {61, 40, "South"}};
const Place no_data_cell{43, 50, "North"};
const Place outside_accepted_cell{3, 50, "North"};
const Place outside_grid_cell{200, 5, "North"};
const Place bad_domain_cell{40, 50, "East"};

struct GeneratedRecord {
  int id;
  int first;
  int last;
  Place place;
  bool counts = true;  // a record of trusted fields whose dates name months
  std::string line;    // the period table's line, when it is not made from the fields
};

GeneratedRecord generated(int id, int first, int last, const Place& place, bool counts = true,
                          std::string line = {}) {
  return {id, first, last, place, counts, std::move(line)};
}

std::string record_line(const GeneratedRecord& r) {
  if (!r.line.empty()) return r.line;
  return std::to_string(r.place.x) + "," + std::to_string(r.place.y) + "," + r.place.domain + "," +
         std::to_string(r.id) + "," + std::to_string(year_of(r.first)) + "," +
         std::to_string(year_of(r.last)) + "," + std::to_string(month_of(r.first)) + "," +
         std::to_string(month_of(r.last));
}

struct GeneratedWindow {
  std::string id_text;
  int id;
  int first;
  int last;
};

struct Cohort {
  std::vector<GeneratedRecord> records;  // in the table's order, line = index + 2
  std::vector<GeneratedWindow> windows;
};

// Monthly files of both domains, some missing, each naming only some of its cells; now and then
// a value at or below 0, which the run raises to 1e-30.
void write_generated_monthly_files(const fs::path& dir, std::mt19937& random) {
  std::uniform_real_distribution<double> value(1.0, 60.0);
  std::bernoulli_distribution is_missing(0.1);
  std::bernoulli_distribution has_row(0.85);
  std::bernoulli_distribution is_floored(0.03);
  for (int year = 2014; year <= 2016; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (const std::string word : {"NORTH", "SOUTH"}) {
        if (is_missing(random)) continue;
        std::string bytes = "x,y,pm25,no2\n";
        for (const Place& cell : data_cells) {
          if ((cell.domain == "North") != (word == "NORTH") || !has_row(random)) continue;
          const std::string pm25 = is_floored(random) ? "-9" : std::to_string(value(random));
          bytes += std::to_string(cell.x) + "," + std::to_string(cell.y) + "," + pm25 + "," +
                   std::to_string(value(random)) + "\n";
        }
        write_file(dir / monthly_name(year, month, word), bytes);
      }
    }
  }
}

Cohort generate_cohort(std::mt19937& random) {
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  Cohort cohort;
  const int persons = pick(20, 40);
  const int earliest = month_index(2013, 6);
  const int latest = month_index(2016, 12);
  for (int id = 1; id <= persons; ++id) {
    int start = pick(earliest, month_index(2016, 6));
    const int count = pick(2, 4);
    for (int k = 0; k < count && start <= latest; ++k) {
      const int end = std::min(latest, start + pick(0, 14));
      const int kind = pick(0, 19);
      const Place place = kind == 0   ? no_data_cell
                          : kind == 1 ? outside_accepted_cell
                          : kind == 2 ? outside_grid_cell
                                      : data_cells[static_cast<std::size_t>(pick(0, 4))];
      cohort.records.push_back(generated(id, start, end, place));
      // The next address: an overlap, a move within the month, the month after, or a gap.
      start = end + pick(-3, 3);
    }
    if (pick(0, 9) == 0) {  // a record that ends before it starts: placed, with no months
      cohort.records.push_back(
          generated(id, month_index(2015, 6), month_index(2015, 2), data_cells[0]));
    }
  }
  std::shuffle(cohort.records.begin(), cohort.records.end(), random);
  // Records the run ends at come last, so that --long holds every placed record before them:
  // a domain the run stops at and a year after the store's cover their months as not placed; a
  // line of too few fields and a month 13 count in no window.
  for (int k = 0; k < 3; ++k) {
    const int id = pick(1, persons);
    const int start = pick(earliest, month_index(2016, 6));
    cohort.records.push_back(generated(id, start, start + pick(0, 6), bad_domain_cell));
    cohort.records.push_back(
        generated(id, pick(month_index(2016, 1), latest), month_index(2017, 3), data_cells[1]));
    const std::string cell = "40,50,North," + std::to_string(id);
    cohort.records.push_back(generated(id, 0, 0, data_cells[0], false, cell + ",2014,2014,1"));
    cohort.records.push_back(generated(id, 0, 0, data_cells[0], false, cell + ",2014,2014,13,2"));
  }
  for (int id = 1; id <= persons + 1; ++id) {  // the last id has no records
    for (int k = pick(1, 2); k > 0; --k) {
      const int first = pick(month_index(2013, 6), month_index(2016, 10));
      const std::string text = (pick(0, 3) == 0 ? "00" : "") + std::to_string(id);
      cohort.windows.push_back({text, id, first, first + pick(0, 11)});
    }
  }
  return cohort;
}

struct LongMonth {
  bool has_data;
  std::vector<float> values;
};

float read_float(const std::string& text) {
  float value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string float_text(float value) {
  if (value != value) return "NA";
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The person table as a study computes it by hand from --long: each window's months joined to
// the residences covering them and to the long rows of those residences.
std::vector<std::map<std::string, std::string>> persons_from_long(const Cohort& cohort,
                                                                  const Table& long_table) {
  std::map<std::pair<int, int>, LongMonth> months;  // (line, month index)
  for (const auto& row : long_table.rows) {
    const int m = month_index(std::stoi(row.at("year")), std::stoi(row.at("month")));
    months[{std::stoi(row.at("line")), m}] = {
        row.at("has_data") == "1", {read_float(row.at("pm25")), read_float(row.at("no2"))}};
  }
  std::vector<std::map<std::string, std::string>> rows;
  for (const GeneratedWindow& w : cohort.windows) {
    int with_data = 0, outside = 0, no_residence = 0, not_placed = 0, no_data = 0, shared = 0;
    int overlapping = 0;
    std::vector<double> sums(2, 0.0);
    for (std::size_t i = 0; i < cohort.records.size(); ++i) {
      const GeneratedRecord& r = cohort.records[i];
      if (r.id == w.id && r.counts && r.first <= r.last && r.first <= w.last && r.last >= w.first)
        ++overlapping;
    }
    for (int m = w.first; m <= w.last; ++m) {
      if (m < month_index(2014, 1) || m > month_index(2016, 12)) {
        ++outside;
        continue;
      }
      int covering = 0, placed = 0, data = 0;
      std::vector<double> month_sums(2, 0.0);
      for (std::size_t i = 0; i < cohort.records.size(); ++i) {
        const GeneratedRecord& r = cohort.records[i];
        if (r.id != w.id || !r.counts || m < r.first || m > r.last) continue;
        ++covering;
        const auto found = months.find({static_cast<int>(i) + 2, m});
        if (found == months.end()) continue;
        ++placed;
        if (!found->second.has_data) continue;
        ++data;
        for (std::size_t v = 0; v < 2; ++v) month_sums[v] += found->second.values[v];
      }
      if (covering == 0) {
        ++no_residence;
      } else if (placed == 0) {
        ++not_placed;
      } else if (data == 0) {
        ++no_data;
      } else {
        ++with_data;
        shared += data >= 2 ? 1 : 0;
        for (std::size_t v = 0; v < 2; ++v) sums[v] += month_sums[v] / data;
      }
    }
    auto mean = [&](std::size_t v) {
      return float_text(with_data == 0 ? std::nanf("") : static_cast<float>(sums[v] / with_data));
    };
    rows.push_back({{"idnumber", w.id_text},
                    {"first", month_key(year_of(w.first), month_of(w.first))},
                    {"last", month_key(year_of(w.last), month_of(w.last))},
                    {"months_in_window", std::to_string(w.last - w.first + 1)},
                    {"months_with_data", std::to_string(with_data)},
                    {"pm25_mean", mean(0)},
                    {"no2_mean", mean(1)},
                    {"lost_outside_years", std::to_string(outside)},
                    {"lost_no_residence", std::to_string(no_residence)},
                    {"lost_not_placed", std::to_string(not_placed)},
                    {"lost_no_data", std::to_string(no_data)},
                    {"months_shared", std::to_string(shared)},
                    {"records", std::to_string(overlapping)}});
  }
  return rows;
}

bool is_sanitized() {
  return std::getenv("GRIDEXPOSURE_SANITIZED") != nullptr;
}

class GeneratedCohorts : public GridcheckPersons, public ::testing::WithParamInterface<int> {};

TEST_P(GeneratedCohorts, PersonTableIsTheOneComputedFromLong) {
  std::mt19937 random(static_cast<uint32_t>(GetParam()));
  write_generated_monthly_files(dir_, random);
  const Cohort cohort = generate_cohort(random);
  std::string table(cell_header);
  for (const GeneratedRecord& r : cohort.records) table += record_line(r) + "\n";
  std::string windows = "idnumber,first,last\n";
  for (const GeneratedWindow& w : cohort.windows) {
    windows += w.id_text + "," + month_key(year_of(w.first), month_of(w.first)) + "," +
               month_key(year_of(w.last), month_of(w.last)) + "-01\n";
  }
  write_file(dir_ / "windows.csv", windows);
  // Odd trials on one core, where no worker threads judge ahead.
  const Outcome outcome =
      check(table, {"--long", "long.csv", "--windows", "windows.csv", "--persons", "persons.csv"},
            GetParam() % 2 == 1);
  ASSERT_EQ(outcome.status, 1) << outcome.err;  // the records the run ends at come last
  const Table persons = read_table(read("persons.csv"));
  const std::vector<std::map<std::string, std::string>> expected =
      persons_from_long(cohort, read_table(read("long.csv")));
  ASSERT_EQ(persons.rows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("window " + std::to_string(i + 2) + " of windows.csv");
    const auto& row = persons.rows[i];
    for (const auto& [column, value] : expected[i]) EXPECT_EQ(row.at(column), value) << column;
    int parts = std::stoi(row.at("months_with_data"));
    for (const char* lost :
         {"lost_outside_years", "lost_no_residence", "lost_not_placed", "lost_no_data"}) {
      parts += std::stoi(row.at(lost));
    }
    EXPECT_EQ(parts, std::stoi(row.at("months_in_window")));
  }
}

INSTANTIATE_TEST_SUITE_P(Trials, GeneratedCohorts, ::testing::Range(1, is_sanitized() ? 4 : 13));

}  // namespace
}  // namespace gridexposure::gridcheck_e2e
