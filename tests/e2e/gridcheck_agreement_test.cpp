// gridcheck agrees with the run, as a property over generated inputs: the benchmark's data
// generator makes the monthly files and a period table, each trial drops monthly files and mixes
// in bad records (and now and then a bad data row), then both programs run on the same inputs.
//
// Per trial: the run's end (normal, its stop code, or its fatal message) is gridcheck's verdict
// and exit status; the audit's reached `placed` and `empty-window` rows, in order, are the run's
// averages lines (id, x, y); the --averages values, in the run's exponent form, are the averages
// table; the --long values, month by month, are the value files' values. Every third trial runs
// on one core, so that the ways without threads are held to the same.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gridcheck_tool.h"
#include "text/exponent_form.h"

namespace gridexposure::gridcheck_e2e {
namespace {

using e2e::read_bytes;

constexpr int value_columns = 2;
constexpr int records = 5000;  // more than two of gridcheck's chunks of records

bool is_sanitized() {
  return std::getenv("GRIDEXPOSURE_SANITIZED") != nullptr;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) fields.push_back(field);
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A tidy-table number in the run's 12-character exponent form.
std::string exponent_form(const std::string& text) {
  float value = 0;
  if (text == "NA") {
    value = std::numeric_limits<float>::quiet_NaN();
  } else {
    std::from_chars(text.data(), text.data() + text.size(), value);
  }
  char form[text::ExponentForm::width];
  text::ExponentForm::put(form, value);
  return {form, sizeof form};
}

// The averages lines of the run's standard output: after the "idnumber," header, every line of
// id, x, y and the averages (the diagnostic lines of a stop follow them and do not parse so).
std::vector<std::vector<std::string>> averages_lines(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  bool is_after_header = false;
  for (const std::string& line : lines_of(out)) {
    if (line.starts_with("idnumber,")) {
      is_after_header = true;
      continue;
    }
    if (!is_after_header || !line.ends_with(' ')) continue;
    std::vector<std::string> fields = split(line.substr(0, line.size() - 1), ',');
    if (fields.size() != 3 + value_columns || line.size() < 27 || line[16] != ',') continue;
    rows.push_back(std::move(fields));
  }
  return rows;
}

// What the run's end says: "normal", "stop <code>", or "error <message>".
std::string run_end_text(const Outcome& run) {
  if (run.status == 0) return "normal";
  const std::size_t stop = run.err.find("STOP ");
  if (run.status == 3 && stop != std::string::npos) {
    return "stop " + run.err.substr(stop + 5, run.err.find('\n', stop) - stop - 5);
  }
  const std::string word = "runtime error: ";
  const std::size_t error = run.err.find(word);
  if (error == std::string::npos) return "error (no message) " + run.err;
  const std::size_t begin = error + word.size();
  return "error " + run.err.substr(begin, run.err.find('\n', begin) - begin);
}

// The same from gridcheck: the verdict's code, or its message up to the column it adds.
std::string verdict_end_text(const Outcome& check) {
  if (check.status == 0) return "normal";
  const std::size_t verdict = check.err.find("verdict: the run would ");
  if (verdict == std::string::npos) return "no verdict";
  const std::string line = check.err.substr(verdict, check.err.find('\n', verdict) - verdict);
  if (line.find("would stop") != std::string::npos) {
    return "stop " + line.substr(line.find(" with code ") + 11);
  }
  const std::string message = line.substr(line.find(" with message ") + 14);
  return "error " + message.substr(0, message.find("; column "));
}

struct Trial {
  fs::path dir;
  std::string periods;
  bool is_grid_cell = false;
};

class GridcheckAgreement : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { scratch_ = new e2e::ScratchDirectory("gridcheck_agreement"); }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  // The generated data of one location mode, made when a trial first needs it.
  static fs::path data_dir(bool is_grid_cell) {
    const fs::path dir = scratch_->path() / (is_grid_cell ? "cell" : "latlon");
    if (fs::exists(dir / "complete.txt")) return dir;
    e2e::RunRequest request;
    request.program = (e2e::built_program("gridcheck").parent_path() / "bench" / "generate_data");
    request.args = {"--out",           dir.string(),
                    "--records",       std::to_string(records),
                    "--value-columns", std::to_string(value_columns),
                    "--mean-months",   "12",
                    "--seed",          "2014"};
    if (is_grid_cell) request.args.push_back("--grid-cell");
    request.is_wrapped = false;
    const e2e::RunResult result = e2e::run_binary(request);
    EXPECT_EQ(result.exit_status(), 0) << result.stderr_bytes;
    return dir;
  }

  // The inputs of trial `seed`: some monthly files dropped, bad records mixed in.
  Trial make_trial(int seed) const {
    std::mt19937_64 draws(static_cast<uint64_t>(seed));
    Trial trial;
    trial.is_grid_cell = seed % 2 == 1;
    trial.dir = scratch_->path() / ("trial" + std::to_string(seed));
    fs::create_directories(trial.dir);
    const fs::path data = data_dir(trial.is_grid_cell);
    std::vector<fs::path> monthly;
    for (const fs::directory_entry& entry : fs::directory_iterator(data)) {
      if (entry.path().filename().string().starts_with("PM_Zuvo_")) monthly.push_back(entry);
    }
    std::sort(monthly.begin(), monthly.end());
    const std::size_t dropped = draws() % 6;
    for (std::size_t i = 0; i < monthly.size(); ++i) {
      if (i < dropped * 11 && i % 11 == static_cast<std::size_t>(seed % 11)) continue;
      fs::create_symlink(monthly[i], trial.dir / monthly[i].filename());
    }
    if (draws() % 8 == 0) spoil_one_monthly_file(trial, monthly, draws);
    trial.periods = mix_in_bad_records(read_bytes(data / "periods.csv"), trial.is_grid_cell, draws);
    return trial;
  }

  static void spoil_one_monthly_file(const Trial& trial, const std::vector<fs::path>& monthly,
                                     std::mt19937_64& draws) {
    const fs::path& chosen = monthly[draws() % monthly.size()];
    const fs::path copy = trial.dir / chosen.filename();
    fs::remove(copy);
    std::string bytes = read_bytes(chosen);
    bytes += draws() % 2 == 0 ? "57,53\n" : "57,53,abc,1\n";
    write_file(copy, bytes);
  }

  static std::string mix_in_bad_records(const std::string& periods, bool is_grid_cell,
                                        std::mt19937_64& draws) {
    std::vector<std::string> lines = lines_of(periods);
    const std::vector<std::string> bad_latlon = {
        "1,2015,3",
        "",
        "2,2020,1,2020,2,37,-120.5",
        "3,2015,13,2015,2,37,-120.5",
        "4,2015,1,2015,2,NA,-120.5",
        "9999999999,2015,1,2015,2,37,-120.5",
        "5,2014.5,1,2015,2,37,-120.5",
        "6,1800,1,2015,2,37,-110",  // outside both grids: the run never reads its dates
    };
    const std::vector<std::string> bad_cell = {
        "57,53",
        "",
        "57,53,north,7,2015,2015,3,5",
        "57,53,North,8,2020,2015,3,5",
        "x,53,North,9,2015,2015,3,5",
        "3,53,Nord,10,2015,2015,3,5",
    };
    const std::vector<std::string>& bad = is_grid_cell ? bad_cell : bad_latlon;
    const std::size_t count = draws() % 4;  // 0: a clean table
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t at = 1 + draws() % (lines.size() - 1);
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), bad[draws() % bad.size()]);
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  static e2e::ScratchDirectory* scratch_;
};

e2e::ScratchDirectory* GridcheckAgreement::scratch_ = nullptr;

TEST_P(GridcheckAgreement, VerdictRowsAndTablesAreTheRuns) {
  const Trial trial = make_trial(GetParam());
  const fs::path long_path = trial.dir.parent_path() / (trial.dir.filename().string() + "_long");
  const fs::path averages_path =
      trial.dir.parent_path() / (trial.dir.filename().string() + "_averages");
  // Every third trial runs both programs on one core, where each works through the table alone.
  const bool is_on_one_core = GetParam() % 3 == 0;
  const Outcome checked =
      check_in(trial.dir, {"--long", long_path.string(), "--averages", averages_path.string()},
               trial.periods, is_on_one_core);
  const Outcome run = run_in(trial.dir, "gridexposure", {}, trial.periods, is_on_one_core);
  ASSERT_NE(checked.status, 2) << checked.err;
  EXPECT_EQ(verdict_end_text(checked), run_end_text(run)) << checked.err;

  const std::vector<std::vector<std::string>> run_rows = averages_lines(run.out);
  std::vector<std::map<std::string, std::string>> placed;
  for (const auto& row : read_table(checked.out).rows) {
    if (row.at("reached") != "yes") continue;
    if (row.at("outcome") == "placed" || row.at("outcome") == "empty-window") placed.push_back(row);
  }
  ASSERT_EQ(placed.size(), run_rows.size());
  const Table averages = read_table(read_bytes(averages_path));
  ASSERT_EQ(averages.rows.size(), run_rows.size());
  const std::vector<std::string> names = {averages.columns[7], averages.columns[9]};
  for (std::size_t i = 0; i < run_rows.size(); ++i) {
    SCOPED_TRACE("averages line " + std::to_string(i + 1));
    EXPECT_EQ(placed[i].at("id"), trimmed(run_rows[i][0]));
    EXPECT_EQ(placed[i].at("x"), trimmed(run_rows[i][1]));
    EXPECT_EQ(placed[i].at("y"), trimmed(run_rows[i][2]));
    EXPECT_EQ(averages.rows[i].at("line"), placed[i].at("line"));
    for (int v = 0; v < value_columns; ++v) {
      EXPECT_EQ(exponent_form(averages.rows[i].at(names[v])), run_rows[i][3 + v]);
    }
  }

  // The value files: one row per averages line, the months of the record's window in order.
  const Table months = read_table(read_bytes(long_path));
  if (!fs::exists(trial.dir / (names[0] + ".csv"))) {
    EXPECT_TRUE(run_rows.empty() && months.rows.empty());  // the run ended while loading
    return;
  }
  for (int v = 0; v < value_columns; ++v) {
    std::vector<std::string> value_rows = lines_of(read_bytes(trial.dir / (names[v] + ".csv")));
    ASSERT_EQ(value_rows.size(), run_rows.size() + 1);
    std::size_t next_month = 0;
    for (std::size_t i = 0; i < run_rows.size(); ++i) {
      const std::string& row = value_rows[i + 1];
      const std::size_t window_months = std::stoul(averages.rows[i].at("window_months"));
      // "prefix,value,value, ": 32 characters of prefix, then 13 per month, then the blank.
      ASSERT_EQ(row.size(), window_months == 0 ? 1 : 32 + 13 * window_months + 1);
      for (std::size_t m = 0; m < window_months; ++m, ++next_month) {
        ASSERT_LT(next_month, months.rows.size());
        EXPECT_EQ(months.rows[next_month].at("line"), averages.rows[i].at("line"));
        EXPECT_EQ(exponent_form(months.rows[next_month].at(names[v])), row.substr(33 + 13 * m, 12));
      }
    }
    EXPECT_EQ(next_month, months.rows.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Trials, GridcheckAgreement, ::testing::Range(1, is_sanitized() ? 7 : 41));

}  // namespace
}  // namespace gridexposure::gridcheck_e2e
