// gridcheck and the files around it: it empties no file it reads or the run owns, a table whose
// header ends the run gives rows without outcome, a lost summary is its own failure, and its
// help lines up. gridcheck is called in process; the run, a pipe on standard input and another
// user are run as programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check/audit_words.h"
#include "gridcheck_tool.h"

namespace gridexposure::gridcheck_e2e {
namespace {

// The one good record most tests here build on. Its window runs from month 1 to month 3 of 2014,
// three months, and the test of the tidy tables counts on that number.
constexpr std::string_view periods =
    "idnumber,year.in,month.in,year.out,month.out,latitude,longitude\n"
    "1001,2014,1,2014,3,38.5816,-121.4944\n";
const std::string january_north = monthly_name(2014, 1, "NORTH");
// The header's third and fourth names become the value files' names, so with these bytes the run
// owns pm25.csv and no2.csv. Tests that expect those names depend on this header.
const std::string monthly_bytes = "x,y,pm25,no2\n36,96,12.5,20\n";

// googletest makes a new fixture for each test, so a test may overwrite or remove these files
// without upsetting another. Cases looped over inside one test do share the directory.
class GridcheckFiles : public ::testing::Test {
 protected:
  // The directory starts with one monthly file, the period table and a pm25.csv, so a clash with
  // pm25.csv meets a file that exists and one with no2.csv a file that does not.
  GridcheckFiles() : scratch_("gridcheck_files"), dir_(scratch_.path()) {
    write_file(dir_ / january_north, monthly_bytes);
    write_file(dir_ / "periods.csv", std::string(periods));
    write_file(dir_ / "pm25.csv", "an earlier run's values\n");
  }

  // Calls gridcheck in process with the scratch directory as its working directory, so tests can
  // give bare file names. Input and outputs are taken by value and moved into the request, so each
  // call needs fresh ones.
  e2e::RunResult check(const std::vector<std::string>& args, e2e::Input input,
                       e2e::Output out = e2e::Output::captured_file(),
                       e2e::Output err = e2e::Output::captured_file()) const {
    e2e::RunRequest request;
    request.args = args;
    request.work_dir = dir_;
    request.stdin_from = std::move(input);
    request.stdout_to = std::move(out);
    request.stderr_to = std::move(err);
    return run_gridcheck_here(request);
  }

  // Must stay declared before dir_: members are initialized in the order of declaration, and dir_
  // is set from this one's path.
  e2e::ScratchDirectory scratch_;
  fs::path dir_;
};

// One refused command line and what must be left untouched. Empty `kept` means there is no file to
// look at; empty `kept_bytes` means the file must not exist, so a case cannot ask for an existing
// empty file to be kept.
struct ClashCase {
  std::string name;
  std::vector<std::string> args;
  std::string err_part;
  std::string kept;  // a file that must keep its bytes, or must not come to exist ("" then)
  std::string kept_bytes;
  bool is_audit_to_file = false;  // standard output goes to audit.csv
};

TEST_F(GridcheckFiles, AnOptionNamingAFileThatIsReadOrTheRunsIsRefusedAndLeftAlone) {
  // The target is a bare name, which a symbolic link resolves from its own directory, so it
  // reaches the January file whatever the test's working directory is.
  fs::create_symlink(january_north, dir_ / "to_january.csv");
  const std::vector<ClashCase> cases = {
      {"the period table on standard input",
       {"--long", "periods.csv"},
       "--long periods.csv is standard input",
       "periods.csv",
       std::string(periods)},
      {"the period table by another path",
       {"--averages", "./periods.csv"},
       "--averages ./periods.csv is standard input",
       "periods.csv",
       std::string(periods)},
      {"the period table as the runnable table",
       {"--runnable", "periods.csv"},
       "--runnable periods.csv is standard input",
       "periods.csv",
       std::string(periods)},
      {"a value file as the runnable table",
       {"--runnable", "pm25.csv"},
       "--runnable pm25.csv is a value file of the run",
       "pm25.csv",
       "an earlier run's values\n"},
      {"a monthly file",
       {"--long", january_north},
       "--long " + january_north + " is a monthly file",
       january_north,
       monthly_bytes},
      {"a monthly file not there yet",
       {"--long", monthly_name(2016, 12, "SOUTH")},
       "--long " + monthly_name(2016, 12, "SOUTH") + " is a monthly file",
       monthly_name(2016, 12, "SOUTH"),
       ""},
      {"a monthly file not there yet, by another path",
       {"--long", "./" + monthly_name(2016, 12, "SOUTH")},
       "--long ./" + monthly_name(2016, 12, "SOUTH") + " is a monthly file",
       monthly_name(2016, 12, "SOUTH"),
       ""},
      {"a monthly file through a link",
       {"--averages", "to_january.csv"},
       "--averages to_january.csv is a monthly file",
       january_north,
       monthly_bytes},
      {"a value file an earlier run wrote",
       {"--averages", "pm25.csv"},
       "--averages pm25.csv is a value file of the run",
       "pm25.csv",
       "an earlier run's values\n"},
      {"a value file not there yet",
       {"--long", "no2.csv"},
       "--long no2.csv is a value file",
       "no2.csv",
       ""},
      {"one file for two options",
       {"--long", "tidy.csv", "--averages", "./tidy.csv"},
       "--averages ./tidy.csv is the file of --long tidy.csv",
       "tidy.csv",
       ""},
      {"one picture for both",
       {"--map", "map.png", "--map-months", "map.png"},
       "--map-months map.png is the file of --map map.png",
       "map.png",
       ""},
      {"standard output",
       {"--long", "audit.csv"},
       "--long audit.csv is standard output",
       "",
       "",
       true},
  };
  // The cases share one directory and nothing is restored between them, so a file wrongly written
  // by one case can also fail a later one.
  for (const ClashCase& c : cases) {
    SCOPED_TRACE(c.name);
    const e2e::RunResult result = check(
        c.args, e2e::Input::from_path("periods.csv"),
        c.is_audit_to_file ? e2e::Output::to_path("audit.csv") : e2e::Output::captured_file());
    // Status 2 is gridcheck's own failure or refusal. Status 1, in the tests below, is a verdict
    // against the run, so the two must not be mixed up.
    EXPECT_EQ(result.exit_status(), 2);
    EXPECT_NE(result.stderr_bytes.find("gridcheck: " + c.err_part), std::string::npos)
        << result.stderr_bytes;
    // A refusal has to come before any audit row is put out, not after part of the work.
    EXPECT_EQ(result.stdout_bytes, "");
    if (c.kept.empty()) continue;
    if (c.kept_bytes.empty()) {
      EXPECT_FALSE(fs::exists(dir_ / c.kept));
    } else {
      EXPECT_EQ(e2e::read_bytes(dir_ / c.kept), c.kept_bytes);
    }
  }
  // Checked once more after the loop, because the cases that name some other file do not look at
  // the table although they read it too.
  EXPECT_EQ(e2e::read_bytes(dir_ / "periods.csv"), periods);
}

TEST_F(GridcheckFiles, APipeOnStandardInputIsNotWrittenEither) {
  // Writing the pipe it reads would leave gridcheck waiting for ever for the end of its input.
  // The program is run: /dev/stdin must be the pipe.
  e2e::RunRequest request;
  request.program = "gridcheck";
  request.args = {"--long", "/dev/stdin"};
  request.work_dir = dir_;
  request.stdin_from = e2e::Input::piped_bytes(std::string(periods));
  // Puts a bound on the wait that the comment above describes, so that a gridcheck that writes
  // into its own input does not hold up the tests without end.
  request.time_limit_s = 20;
  const e2e::RunResult result = e2e::run_binary(request);
  EXPECT_EQ(result.exit_status(), 2);
  EXPECT_NE(result.stderr_bytes.find("gridcheck: --long /dev/stdin is standard input"),
            std::string::npos)
      << result.stderr_bytes;
}

TEST_F(GridcheckFiles, TidyTablesBesideTheInputsAreWritten) {
  // /dev/null exists already and is neither an input nor a file of the run, so naming it must be
  // accepted: the refusals are for particular files, not for everything that exists.
  const e2e::RunResult result = check({"--long", "months.csv", "--averages", "/dev/null"},
                                      e2e::Input::from_path("periods.csv"));
  EXPECT_EQ(result.exit_status(), 0) << result.stderr_bytes;
  // One row for each month of the window: January, February and March 2014 give 3, although only
  // January has a monthly file.
  EXPECT_EQ(read_table(e2e::read_bytes(dir_ / "months.csv")).rows.size(), 3u);
}

// One reason why a value file cannot be opened. `monthly_header` decides the value files' names,
// and `summary_part` is what gridcheck's summary must say of the one that fails.
struct ValueFileCase {
  std::string name;
  std::string monthly_header;
  std::string summary_part;
  std::string in_the_way;  // a directory, or with `is_read_only` a file the user may not write
  bool is_read_only = false;
};

// The message after the run's "runtime error: ", up to the line's end.
std::string runtime_message(const std::string& err) {
  const std::string mark = "gridexposure runtime error: ";
  const std::size_t at = err.find(mark);
  // Returns a text that no verdict contains, so a run without the message fails the comparison and
  // its whole error output is shown.
  if (at == std::string::npos) return "no runtime error in: " + err;
  const std::size_t from = at + mark.size();
  // If no newline follows, find gives npos and the length becomes huge; substr then stops at the
  // end of the text.
  return err.substr(from, err.find('\n', from) - from);
}

// The expected message is not written down here. It is cut from the run's own error output and
// looked for in gridcheck's verdict, so a change of wording in one program alone fails the test.
TEST_F(GridcheckFiles, AValueFileTheRunCannotOpenGivesTheVerdictTheRunsMessage) {
  const std::vector<ValueFileCase> cases = {
      {"a column name taken twice", "x,y,pm25,pm25\n",
       "pm25.csv: the name is taken by an earlier value column", ""},
      {"a directory of that name", "x,y,pm25,no2\n", "no2.csv: a directory of that name",
       "no2.csv"},
      {"an existing file the user may not write", "x,y,pm25,no2\n",
       "pm25.csv: an existing file of that name cannot be written", "pm25.csv", true},
      {"the period table on standard input", "x,y,pm25,periods\n",
       "periods.csv: it is the period table on standard input", ""},
  };
  for (const ValueFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty directory. The fixture's pm25.csv, the files left by the last
    // case's run, and its obstacle would otherwise decide the next case.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) fs::remove_all(entry);
    // The read-only case runs as another user, who must be able to create files here. Without this
    // the directory's own permissions could cause the failure instead of the file's.
    fs::permissions(dir_, fs::perms::all);
    write_file(dir_ / january_north, c.monthly_header + "36,96,12.5,20\n");
    write_file(dir_ / "periods.csv", std::string(periods));
    if (c.is_read_only) {
      write_file(dir_ / c.in_the_way, "");
      // No one has write permission, but a superuser is not held back by that, which is why this
      // case also asks for an unprivileged process.
      fs::permissions(dir_ / c.in_the_way,
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    } else if (!c.in_the_way.empty()) {
      fs::create_directory(dir_ / c.in_the_way);
    }
    std::vector<e2e::RunResult> results;
    // The order matters twice: results[0] is the run and results[1] gridcheck, and gridcheck sees
    // the directory as the run left it.
    for (const std::string program : {"gridexposure", "gridcheck"}) {
      e2e::RunRequest request;
      request.program = program;
      request.work_dir = dir_;
      request.stdin_from = e2e::Input::from_path("periods.csv");
      request.is_unprivileged = c.is_read_only;
      // gridcheck runs in process but as another user, which only a process of its own can be.
      const bool is_here = program == "gridcheck" && !request.is_unprivileged;
      results.push_back(is_here ? run_gridcheck_here(request) : e2e::run_binary(request));
    }
    EXPECT_EQ(results[0].exit_status(), 2) << results[0].stderr_bytes;
    EXPECT_EQ(results[1].exit_status(), 1);
    EXPECT_NE(results[1].stderr_bytes.find("  " + c.summary_part), std::string::npos)
        << results[1].stderr_bytes;
    // The newline after the message makes the match complete: a verdict with the run's message and
    // more words behind it on the line would fail.
    EXPECT_NE(results[1].stderr_bytes.find("verdict: the run would fail at the output set-up with "
                                           "message " +
                                           runtime_message(results[0].stderr_bytes) + "\n"),
              std::string::npos)
        << results[1].stderr_bytes << results[0].stderr_bytes;
  }
}

// One kind of link put in the place of pm25.csv. A hard link needs a target that exists, so only a
// symbolic link can stand for a monthly file that is not there.
struct LinkCase {
  std::string name;
  std::string target;  // of pm25.csv
  bool is_hard_link = false;
  std::string summary_line;  // empty: pm25.csv can be created
};

// A value file that is a link to a monthly file, there or not, is named, and the verdict and the
// exit status count it: the run, which has read the monthly files by then, writes through it.
// The run is then run, to see that it does what gridcheck says.
TEST_F(GridcheckFiles, AValueFileThatLinksToAMonthlyFileIsNamed) {
  const std::string february_north = monthly_name(2014, 2, "NORTH");
  const std::vector<LinkCase> cases = {
      {"a symbolic link to a monthly file", january_north, false,
       "pm25.csv is a link to " + january_north + ": the run would overwrite a monthly file"},
      {"a second name of a monthly file", january_north, true,
       "pm25.csv is a link to " + january_north + ": the run would overwrite a monthly file"},
      {"a link to a monthly file not there", february_north, false,
       "pm25.csv is a link to " + february_north + ": the run would create a monthly file"},
      {"a link to another file", "elsewhere.csv", false, ""},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the last case's run did through its link. It had put a value file's bytes into
    // the January file, or created the February one; with February there, "create" would turn into
    // "overwrite". Removing pm25.csv takes away only the link or second name, not its target.
    fs::remove(dir_ / "pm25.csv");
    fs::remove(dir_ / february_north);
    write_file(dir_ / january_north, monthly_bytes);
    if (c.is_hard_link) {
      fs::create_hard_link(dir_ / c.target, dir_ / "pm25.csv");
    } else {
      fs::create_symlink(c.target, dir_ / "pm25.csv");
    }
    const e2e::RunResult result = check({}, e2e::Input::from_path("periods.csv"));
    const std::string& summary = result.stderr_bytes;
    // A link that leads to no monthly file is treated like any value file that can be created, so
    // the verdict is a plain normal end and the run need not be tried.
    if (c.summary_line.empty()) {
      EXPECT_EQ(result.exit_status(), 0) << summary;
      EXPECT_NE(summary.find("  pm25.csv: can be created\n"), std::string::npos) << summary;
      EXPECT_NE(summary.find("verdict: the run would end normally\n"), std::string::npos);
      continue;
    }
    EXPECT_EQ(result.exit_status(), 1) << summary;
    EXPECT_NE(summary.find("  " + c.summary_line + "\n"), std::string::npos) << summary;
    // January is written afresh for each case and so would be overwritten; February has just been
    // removed and so would be created.
    const std::string writing = c.target == january_north ? "overwrite " : "create ";
    EXPECT_NE(summary.find("verdict: the run would end normally; it would " + writing + c.target +
                           " through pm25.csv\n"),
              std::string::npos)
        << summary;

    e2e::RunRequest run;
    run.work_dir = dir_;
    run.stdin_from = e2e::Input::from_path("periods.csv");
    // The run itself ends normally while writing through the link, so its status gives no sign of
    // the damage; only gridcheck's status 1 does.
    ASSERT_EQ(e2e::run_binary(run).exit_status(), 0);
    EXPECT_TRUE(fs::exists(dir_ / c.target));
    // For January this shows that the monthly bytes were replaced. For February the check that the
    // file exists carries the proof, as it was removed at the start of the case.
    EXPECT_NE(e2e::read_bytes(dir_ / c.target), monthly_bytes) << "the run wrote elsewhere";
  }
}

TEST_F(GridcheckFiles, RecordsOfATableWhoseHeaderEndsTheRunHaveNoOutcome) {
  const e2e::RunResult result =
      check({}, e2e::Input::bytes("idnumber,year.in,month.in,year.out,month.out,lat,lon\n"
                                  "1001,2014,1,2014,3,38.5816,-121.4944\n"));
  EXPECT_EQ(result.exit_status(), 1);
  const Table audit = read_table(result.stdout_bytes);
  ASSERT_EQ(audit.rows.size(), 1u);
  EXPECT_EQ(audit.rows[0].at("line"), "2");
  EXPECT_EQ(audit.rows[0].at("mode"), "");
  EXPECT_EQ(audit.rows[0].at("outcome"), "");
  EXPECT_EQ(audit.rows[0].at("reached"), "no");
  EXPECT_NE(audit.rows[0].at("notes"), "");
  EXPECT_EQ(result.stderr_bytes.find("  placed:"), std::string::npos) << result.stderr_bytes;
}

TEST_F(GridcheckFiles, ASummaryThatCannotBeWrittenIsGridchecksOwnFailure) {
  // Every write to /dev/full fails for want of space. The same table gives status 0 when the
  // summary can be written, so the 2 comes from the lost summary alone, and the status is all that
  // is left to check.
  const e2e::RunResult result =
      check({}, e2e::Input::from_path("periods.csv"), e2e::Output::captured_file(),
            e2e::Output::to_path("/dev/full"));
  EXPECT_EQ(result.exit_status(), 2);
}

// The manual page's audit line of a stop, its fields quoted as the audit quotes them.
TEST_F(GridcheckFiles, TheManualPagesStopLineIsTheAuditsOwn) {
  const std::string page = e2e::read_bytes(e2e::source_root() / "man" / "gridcheck.1.in");
  // In the page's source \(aq is roff's apostrophe, so the search has to use the source form, not
  // what a reader sees. The audit line wanted is the one right after this command.
  const std::string grep_line = "$ grep \\(aq,stop,\\(aq audit.csv\n";
  const std::size_t at = page.find(grep_line);
  ASSERT_NE(at, std::string::npos);
  const std::size_t from = at + grep_line.size();
  std::string shown = page.substr(from, page.find('\n', from) - from);
  // Roff writes a minus as \- and the audit as a plain one. Each pass erases one backslash, so
  // a\-b becomes a-b, and the loop ends when none is left.
  for (std::size_t minus; (minus = shown.find("\\-")) != std::string::npos;) shown.erase(minus, 1);
  ASSERT_TRUE(shown.ends_with("..."));
  // The page cuts the line short with three dots. Without them the rest can be matched as the
  // beginning of an audit line.
  shown.resize(shown.size() - 3);
  std::string table(periods);
  for (int id = 1002; id <= 1005; ++id) {
    table += std::to_string(id) + ",2014,1,2014,3,38.5816,-121.4944\n";
  }
  table += "1006,2014,13,2014,3,38.5,-121.5\n";
  const e2e::RunResult result = check({}, e2e::Input::bytes(table));
  // The newline in front ties the match to the start of an audit line; the end stays open because
  // the page shows only the first part.
  EXPECT_NE(result.stdout_bytes.find("\n" + shown), std::string::npos) << shown << "\n"
                                                                       << result.stdout_bytes;
}

// The manual page's table of reason codes is the audit's own: every code, each once and in the
// table's order, with its outcome and meaning; and every word is one a CSV reader and R's
// table() take as it is.
TEST(GridcheckWords, TheManualPagesCodeTableIsTheAuditsOwn) {
  const std::string page = e2e::read_bytes(e2e::source_root() / "man" / "gridcheck.1.in");
  const std::string head = "code\toutcome\tmeaning\n";
  const std::size_t begin = page.find(head);
  ASSERT_NE(begin, std::string::npos);
  // Takes the rows between the heading and the .TE that closes the table. They are later compared
  // as one text, so a missing, extra, repeated or moved row fails.
  std::string table =
      page.substr(begin + head.size(), page.find(".TE\n", begin) - begin - head.size());
  for (std::size_t minus; (minus = table.find("\\-")) != std::string::npos;) table.erase(minus, 1);
  std::string expected;
  for (const check::ReasonWords& words : check::reason_table) {
    // An entry without a word has no code to print, so the page must not have a row for it either.
    if (words.word.empty()) continue;
    // T{ and T} enclose a tbl text block, which lets a long meaning wrap. The page must keep each
    // meaning on one source line of its own to match.
    expected += std::string(words.word) + "\t" + std::string(words.outcome) + "\tT{\n" +
                std::string(words.meaning) + "\nT}\n";
    // A comma, semicolon, quote or blank would make a reader split the word or need quotes around
    // it.
    EXPECT_EQ(words.word.find_first_of(",;\" "), std::string::npos) << words.word;
  }
  EXPECT_EQ(table, expected);
  for (const check::ChangeWords& words : check::change_table) {
    EXPECT_EQ(words.word.find_first_of(",;\" "), std::string::npos) << words.word;
  }
}

// The manual page names every outcome of the audit in its description of `outcome`, in the
// table's order.
TEST(GridcheckWords, TheManualPagesOutcomesAreTheAuditsOwn) {
  const std::string page = e2e::read_bytes(e2e::source_root() / "man" / "gridcheck.1.in");
  const std::string head = ".B outcome\nOne of\n";
  const std::size_t begin = page.find(head);
  ASSERT_NE(begin, std::string::npos);
  const std::size_t end = page.find(".TP\n", begin);
  std::vector<std::string> named;
  // The search starts at the dot of ".B outcome", past the newline before it, so that heading is
  // not taken for an outcome. When no more names are found, npos is not below `end` and the loop
  // stops.
  for (std::size_t at = page.find("\n.B ", begin); at < end; at = page.find("\n.B ", at + 1)) {
    // Skips the four characters "\n.B ". With `at` 100 and the next newline at 110, the length is
    // 110 - 100 - 4 = 6, as for "placed".
    std::string word = page.substr(at + 4, page.find('\n', at + 1) - at - 4);
    for (std::size_t minus; (minus = word.find("\\-")) != std::string::npos;) word.erase(minus, 1);
    // The description may name an outcome again, so only its first mention counts, and it is the
    // order of first mentions that must be the table's.
    if (std::find(named.begin(), named.end(), word) == named.end()) named.push_back(word);
  }
  std::vector<std::string> expected;
  for (const check::OutcomeWords& words : check::outcome_table) expected.emplace_back(words.word);
  EXPECT_EQ(named, expected);
}

TEST_F(GridcheckFiles, EveryOptionsHelpStartsInOneColumn) {
  const e2e::RunResult result = check({"--help"}, e2e::Input::empty());
  ASSERT_EQ(result.exit_status(), 0);
  std::vector<std::size_t> columns;
  std::size_t at = 0;
  while ((at = result.stdout_bytes.find("\n  --", at)) != std::string::npos) {
    const std::size_t end = result.stdout_bytes.find('\n', at + 1);
    const std::string line = result.stdout_bytes.substr(at + 1, end - at - 1);
    // Looks from position 2, past the indent, for the first gap of two blanks, then for the text
    // behind it. In "  --long FILE  text" the gap is at 13 and the help starts in column 15. A
    // single blank before an argument does not count.
    columns.push_back(line.find_first_not_of(' ', line.find("  ", 2)));
    // Goes on from the newline itself, not behind it, because the next option's line is recognized
    // by the newline in front of it.
    at = end;
  }
  // With fewer than two options found, the comparison below would hold without showing anything.
  ASSERT_GE(columns.size(), 2u);
  for (std::size_t column : columns) EXPECT_EQ(column, columns.front());
}

}  // namespace
}  // namespace gridexposure::gridcheck_e2e
