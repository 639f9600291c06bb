// gridproj as a function: run_gridproj() called with argument lists and string streams, and
// its usage text and behaviour held against its manual page, man/gridproj.1.in.
#include "driver/gridproj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "grid/grid_model.h"

namespace gridexposure::driver {
namespace {

// What one call of run_gridproj() leaves behind. The tests mostly check all three parts together,
// so text that lands on the wrong stream fails even when its wording and the status are right.
struct Outcome {
  std::string out;
  std::string err;
  int status;
};

// Calls the tool in-process with `input` as its whole standard input. The views refer to the
// strings of `args`, which outlive the call even when a test passes a braced temporary, since that
// lives to the end of the full expression.
Outcome run(const std::vector<std::string>& args, const std::string& input) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_gridproj(views, in, out, err);
  return Outcome{out.str(), err.str(), status};
}

// A run whose output must match byte for byte, line ends included. `name` serves only to tell a
// failing row apart.
struct TextCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  int status;
};

const TextCase text_cases[] = {
    {"reference point maps exactly to the origin", {"ll2lam"}, "37 -120.5\n", "0 0\n", "", 0},
    {"point on the central meridian of its zone", {"ll2utm"}, "0 -123\n", "10 500000 0\n", "", 0},
    {"cells of the placement table",
     {"cell"},
     "38.5 -121.5\n34 -118\n37 -120.5\n35 -119\n37 -110\n",
     "North 36 94\nSouth 65 38\nNorth 57 53\noutside\noutside\n",
     "",
     0},
    {"not a number lies in no cell", {"cell"}, "nan -120\n", "outside\n", "", 0},
    {"blank lines give empty lines",
     {"ll2lam"},
     "37 -120.5\n\n  \t \n37 -120.5\n",
     "0 0\n\n\n0 0\n",
     "",
     0},
    {"CR LF line ends and tabs between numbers", {"ll2lam"}, "37\t-120.5\r\n", "0 0\n", "", 0},
    {"leading plus sign", {"ll2lam"}, "+37 -120.5\n", "0 0\n", "", 0},
    {"last line without a line end", {"cell"}, "37 -120.5", "North 57 53\n", "", 0},
    {"wrong count of numbers stops at that line",
     {"ll2lam"},
     "37 -120.5\n37 -120.5 1\n37 -120.5\n",
     "0 0\n",
     "gridproj: line 2: expected 2 numbers (lat lon), found 3\n",
     1},
    {"a comma between numbers, with or without blanks around it",
     {"cell"},
     "38.5,-121.5\n38.5 , -121.5\n38.5,\t-121.5\r\n",
     "North 36 94\nNorth 36 94\nNorth 36 94\n",
     "",
     0},
    {"a CSV line of a cell, as the run's own cell columns hold it",
     {"cell2ll"},
     "North,36,94\n",
     "38.4996223 -121.480423\n",
     "",
     0},
    {"two commas hold an empty field",
     {"ll2lam"},
     "37 -120.5\n37,,-120.5\n",
     "0 0\n",
     "gridproj: line 2: a comma with no number on one side\n",
     1},
    {"a comma that ends the line",
     {"ll2lam"},
     "37,-120.5,\n",
     "",
     "gridproj: line 1: a comma with no number on one side\n",
     1},
    {"a comma that starts the line",
     {"ll2lam"},
     " ,37,-120.5\n",
     "",
     "gridproj: line 1: a comma with no number on one side\n",
     1},
    {"a comma with blanks only",
     {"ll2lam"},
     ",\n",
     "",
     "gridproj: line 1: a comma with no number on one side\n",
     1},
    {"cell2ll takes the domain's word as period records write it",
     {"cell2ll"},
     "north 36 94\n",
     "",
     "gridproj: line 1: 'north' (domain) is not North or South\n",
     1},
    {"cell2ll takes whole cell numbers",
     {"cell2ll"},
     "South 65.5 38\n",
     "",
     "gridproj: line 1: '65.5' (x) is not a 32-bit integer\n",
     1},
    {"cell2ll refuses a cell beyond its grid",
     {"cell2ll"},
     "North 36 94\nNorth 103 94\n",
     "38.4996223 -121.480423\n",
     "gridproj: line 2: cell (103, 94) lies outside the North grid (columns 1 to 102, rows 1 to "
     "108)\n",
     1},
    {"cell2ll takes three fields",
     {"cell2ll"},
     "South 65\n",
     "",
     "gridproj: line 1: expected 3 numbers (domain x y), found 2\n",
     1},
    {"a word is not a number",
     {"lam2ll"},
     "0 north\n",
     "",
     "gridproj: line 1: 'north' (y) is not a double-precision number\n",
     1},
    {"a zone must be an integer",
     {"lam2utm"},
     "\n0 0 10.5\n",
     "\n",
     "gridproj: line 2: '10.5' (zone) is not a 32-bit integer\n",
     1},
    {"a latitude beyond single precision",
     {"ll2lam"},
     "1e50 0\n",
     "",
     "gridproj: line 1: '1e50' (lat) is out of range for a single-precision number\n",
     1},
    {"ll2utm takes two or three numbers",
     {"ll2utm"},
     "37\n",
     "",
     "gridproj: line 1: expected 2 or 3 numbers (lat lon [zone]), found 1\n",
     1},
    {"no command", {}, "", "", "gridproj: no command given (try 'gridproj --help')\n", 2},
    {"unknown command",
     {"ll2xyz"},
     "",
     "",
     "gridproj: unknown command or option 'll2xyz' (try 'gridproj --help')\n",
     2},
    {"two commands",
     {"ll2lam", "lam2ll"},
     "",
     "",
     "gridproj: more than one command given (try 'gridproj --help')\n",
     2},
    {"projection options do not apply to UTM",
     {"--parallels", "20", "50", "ll2utm"},
     "",
     "",
     "gridproj: --parallels does not apply to ll2utm (try 'gridproj --help')\n",
     2},
    {"cell always uses the grids' projection",
     {"cell", "--origin", "37", "-120"},
     "",
     "",
     "gridproj: --origin does not apply to cell (try 'gridproj --help')\n",
     2},
    {"an option short of numbers",
     {"ll2lam", "--origin", "37"},
     "",
     "",
     "gridproj: --origin needs two numbers (try 'gridproj --help')\n",
     2},
    {"an option given twice",
     {"--origin", "37", "-120", "--origin", "38", "-120", "ll2lam"},
     "",
     "",
     "gridproj: --origin is given twice (try 'gridproj --help')\n",
     2},
};

TEST(Gridproj, WritesTheExpectedTextAndStatus) {
  for (const TextCase& c : text_cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.args, c.input);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.status, c.status);
  }
}

// Reads numbers across blanks and line ends until the first text that is no number, which silently
// ends the list. Callers must therefore check the count: output starting with a word such as
// "North" would give an empty list.
std::vector<double> numbers_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> numbers;
  for (double number = 0; in >> number;) numbers.push_back(number);
  return numbers;
}

// A run whose output is compared as numbers. The tolerance is absolute, in the unit of the output
// (metres or degrees), and holds for each number of the row, so a row fits results of similar size
// and precision.
struct NumberCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::vector<double> expected;
  double tolerance;
};

// Independent reference values of the projections, at the tolerance each is known to.
const NumberCase number_cases[] = {
    {"Lambert forward", {"ll2lam"}, "34 -118\n", {226894.84, -323446.55}, 0.01},
    {"Lambert inverse", {"lam2ll"}, "226894.84 -323446.55\n", {34.0, -118.0}, 1e-5},
    {"southern Lambert projection",
     {"--parallels", "-30", "-60", "--origin", "-37", "140", "ll2lam"},
     "-35 145\n",
     {446746.68, 203719.41},
     0.01},
    {"UTM forward, zone computed", {"ll2utm"}, "37 -120.5\n", {10, 721906, 4114836}, 1.0},
    {"UTM forward, zone given", {"ll2utm"}, "45 -110 10\n", {10, 1521510, 5083638}, 1.0},
    {"UTM inverse", {"utm2ll"}, "10 500000 0\n", {0.0, -123.0}, 2e-5},
    {"UTM to Lambert", {"utm2lam"}, "10 721906.25 4114835.75\n", {0.0, 0.0}, 1.5},
    {"Lambert to UTM in another zone", {"lam2utm"}, "0 0 11\n", {189305, 4117636}, 1.0},
    {"a South cell's centre, 64.5 and 37.5 cells from its origin",
     {"cell2ll"},
     "South 65 38\n",
     {33.98635724, -118.02139425},
     1e-5},
};

TEST(Gridproj, ConvertsToTheReferenceValues) {
  for (const NumberCase& c : number_cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.args, c.input);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const std::vector<double> numbers = numbers_of(outcome.out);
    // The loop below indexes `expected` by the count of numbers written, so the sizes must agree
    // before it starts.
    ASSERT_EQ(numbers.size(), c.expected.size()) << outcome.out;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      EXPECT_NEAR(numbers[i], c.expected[i], c.tolerance) << "number " << i;
    }
  }
}

// The centre of every accepted cell of both grids, written as gridproj writes it, is placed by
// the run on that very cell: a table of cells turns into one of latitudes and longitudes.
TEST(Gridproj, EveryAcceptedCellsCentreIsPlacedOnThatCell) {
  // This text is both the input of the first run and the expected output of the second, so its
  // lines must have exactly the form in which `cell` writes a cell, such as "North 36 94".
  std::string cells;
  for (const grid::Domain domain : grid::domains) {
    const grid::CellRange accepted = grid::accepted_cells(domain);
    for (int32_t y = accepted.y_first; y <= accepted.y_last; ++y) {
      for (int32_t x = accepted.x_first; x <= accepted.x_last; ++x) {
        cells += std::string(grid::record_word(domain)) + " " + std::to_string(x) + " " +
                 std::to_string(y) + "\n";
      }
    }
  }
  const Outcome centres = run({"cell2ll"}, cells);
  ASSERT_EQ(centres.status, 0) << centres.err;
  // The centres go in just as they were printed, so the rounding to the written digits is part of
  // what is tested. Comparing the whole text afterwards also catches a lost line, a changed order
  // or an "outside".
  const Outcome placed = run({"cell"}, centres.out);
  ASSERT_EQ(placed.status, 0) << placed.err;
  EXPECT_EQ(placed.out, cells);
}

// The distance from `value` to the next float towards positive infinity, which for a negative
// value is the step towards zero. It grows with the magnitude: 2^-18 (about 3.8e-6) at latitude 34
// and 2^-17 (about 7.6e-6) at longitude -118.
float one_ulp(float value) {
  return std::abs(std::nextafter(value, INFINITY) - value);
}

// What ll2lam writes, lam2ll reads back: the point comes back to within one float ulp.
TEST(Gridproj, PrintedLambertCoordinatesReadBackToTheSamePoint) {
  std::ostringstream points;
  std::vector<std::pair<float, float>> expected;
  // A hundred points, with latitudes from 32.0 to 41.9 and longitudes from -125.0 to -113.3.
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      const std::string lat_text = std::to_string(32.0 + 1.1 * i);
      const std::string lon_text = std::to_string(-125.0 + 1.3 * j);
      points << lat_text << ' ' << lon_text << '\n';
      // The expected floats come from the very texts the tool is given, not from the doubles
      // behind them, because to_string() rounds to six decimals and the tool sees only the rounded
      // text.
      expected.emplace_back(std::strtof(lat_text.c_str(), nullptr),
                            std::strtof(lon_text.c_str(), nullptr));
    }
  }
  const Outcome forward = run({"ll2lam"}, points.str());
  ASSERT_EQ(forward.status, 0) << forward.err;
  const Outcome inverse = run({"lam2ll"}, forward.out);
  ASSERT_EQ(inverse.status, 0) << inverse.err;
  const std::vector<double> numbers = numbers_of(inverse.out);
  ASSERT_EQ(numbers.size(), 2 * expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    // Each point takes two places in `numbers`, latitude at 2k and longitude at 2k + 1. The values
    // are narrowed to float before the subtraction, so the difference is one between floats and
    // can be held against a single float step.
    const auto [lat_deg, lon_deg] = expected[k];
    EXPECT_LE(std::abs(static_cast<float>(numbers[2 * k]) - lat_deg), one_ulp(lat_deg));
    EXPECT_LE(std::abs(static_cast<float>(numbers[2 * k + 1]) - lon_deg), one_ulp(lon_deg));
  }
}

// A stream that refuses every byte, as a full disk does.
class RefusingBuffer : public std::streambuf {
 protected:
  // A stream buffer takes single characters through overflow() and blocks through xsputn(). Both
  // must refuse, or part of the output could succeed; the ostream then records the failure in its
  // state, where the tool can find it.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

// The help and version texts are tried as well as a conversion, since a failed write must give
// status 1 for them too. The tool is called directly because run() collects output in a string
// stream, which accepts it.
TEST(Gridproj, AFailedWriteIsBadInput) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"ll2lam"}, {"--help"}, {"--version"}}) {
    SCOPED_TRACE(args.front());
    const std::vector<std::string_view> views(args.begin(), args.end());
    std::istringstream in("37 -120.5\n");
    RefusingBuffer refusing;
    std::ostream out(&refusing);
    std::ostringstream err;
    EXPECT_EQ(run_gridproj(views, in, out, err), 1);
    EXPECT_EQ(err.str(), "gridproj: error writing standard output\n");
  }
}

// ---- the manual page ----

// The manual page as these tests read it: its lines with the roff escapes it uses turned into
// the characters they show, fonts dropped.
std::vector<std::string> manual_page_lines() {
  // The page is read as the template it is in the source tree, so placeholders such as
  // @PROJECT_VERSION@ are still in it; the options test looks for that one by name.
  std::ifstream in(GRIDEXPOSURE_SOURCE_DIR "/man/gridproj.1.in");
  // An ASSERT cannot be used in a function that returns a value. An unreadable page therefore goes
  // on as no lines, and manual_section() then reports its section missing as well.
  EXPECT_TRUE(in) << "cannot read man/gridproj.1.in";
  // The escape for a backslash must stay last. Were it replaced earlier, the backslash it yields
  // could join the letters after it into a new escape: "\efB", which shows as "\fB", would lose
  // all its characters.
  const std::pair<std::string, std::string> escapes[] = {
      {"\\fB", ""},   {"\\fI", ""},    {"\\fP", ""},    {"\\fR", ""},   {"\\-", "-"},
      {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\(->", "->"}, {"\\(mu", "x"}, {"\\e", "\\"},
  };
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    for (const auto& [escape, shown] : escapes) {
      // The search resumes after the inserted text. For the font escapes, which are replaced by
      // nothing, that is the same position, where the rest of the line has moved up, so two
      // escapes in a row are both removed.
      for (std::size_t at = line.find(escape); at != std::string::npos;
           at = line.find(escape, at + shown.size())) {
        line.replace(at, escape.size(), shown);
      }
    }
    lines.push_back(line);
  }
  return lines;
}

// The lines of section `name` (after ".SH name", up to the next ".SH").
std::vector<std::string> manual_section(const std::string& name) {
  const std::vector<std::string> lines = manual_page_lines();
  std::vector<std::string> section;
  bool is_inside = false;
  for (const std::string& line : lines) {
    if (line.starts_with(".SH ")) {
      // The heading must match in full, so one that merely begins with `name` does not open the
      // section. Every heading also closes the section before it, and heading lines themselves are
      // left out.
      is_inside = line == ".SH " + name;
      continue;
    }
    if (is_inside) section.push_back(line);
  }
  EXPECT_FALSE(section.empty()) << "no section " << name << " in the manual page";
  return section;
}

// Puts one blank between lines, so that a phrase broken over two lines of the page can still be
// found by between().
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
  return text;
}

// The words of a request line such as `.BI "gridproj: line " N ": found 3"`, quotes removed.
std::vector<std::string> request_arguments(const std::string& line) {
  std::vector<std::string> arguments;
  // Starting at the first blank skips the request's own name. The example above gives three words,
  // "gridproj: line ", "N" and ": found 3"; blanks inside quotes are kept, as the messages need
  // them.
  std::size_t at = line.find(' ');
  while (at != std::string::npos && at < line.size()) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) break;
    if (line[at] == '"') {
      // Without a closing quote the word runs to the end of the line, since substr() cuts the
      // oversized length, and `at` becomes npos, which ends the loop.
      const std::size_t end = line.find('"', at + 1);
      arguments.push_back(line.substr(at + 1, end - at - 1));
      at = end == std::string::npos ? end : end + 1;
    } else {
      const std::size_t end = line.find(' ', at);
      arguments.push_back(line.substr(at, end - at));
      at = end;
    }
  }
  return arguments;
}

// Runs the tool afresh on each call, so every test that reads the usage text also checks that
// --help succeeds and leaves standard error empty.
std::string help_text() {
  const Outcome help = run({"--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  return help.out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What follows `start` in `text`, up to `end` (not included); empty when either is missing.
std::string between(const std::string& text, const std::string& start, const std::string& end) {
  const std::size_t from = text.find(start);
  if (from == std::string::npos) return {};
  // `end` is sought only after the whole of `start`, so an `end` that also occurs inside `start`
  // or before it is passed over.
  const std::size_t to = text.find(end, from + start.size());
  if (to == std::string::npos) return {};
  return text.substr(from + start.size(), to - from - start.size());
}

// Works on its own copy of `text`. Continuing after the inserted text keeps a `by` that contains
// `what` from being replaced again without end; `what` itself must not be empty.
std::string replaced(std::string text, const std::string& what, const std::string& by) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + by.size())) {
    text.replace(at, what.size(), by);
  }
  return text;
}

// Strips blanks only, not tabs. A text of nothing but blanks becomes empty, which needs its own
// return because there is no first character to cut from.
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The names in a list such as "ll2lam, lam2ll, utm2lam and lam2utm".
std::set<std::string> names_in(const std::string& list) {
  std::set<std::string> names;
  // The last " and " becomes one more ", ", then every ", " a bare comma: the example above turns
  // into "ll2lam,lam2ll,utm2lam,lam2utm". The result is a set, so two lists compare equal whatever
  // their order.
  std::istringstream items(replaced(replaced(list, " and ", ", "), ", ", ","));
  for (std::string name; std::getline(items, name, ',');) names.insert(name);
  return names;
}

// Tells the command lines of the page from its other lines that hold an arrow: a roff request's
// dot, a capital letter or a bracket is enough to refuse a text.
bool is_word(const std::string& text) {
  return !text.empty() &&
         text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789 ") == std::string::npos;
}

// A command's form: its name, what an input line holds, what is written for it.
using CommandForm = std::tuple<std::string, std::string, std::string>;

std::vector<CommandForm> manual_command_forms() {
  std::vector<CommandForm> forms;
  for (const std::string& line : manual_section("COMMANDS")) {
    const std::size_t arrow = line.find(" -> ");
    const std::size_t blank = line.find(' ');
    // The first blank ends the name. When it is the blank that begins the arrow, no input stands
    // between the two and the line is no command form.
    if (arrow == std::string::npos || blank >= arrow) continue;
    const std::string name = line.substr(0, blank);
    // For "cell lat lon -> ..." the blank is at 4 and the arrow at 12, so the input is the 7
    // characters from 5, "lat lon", and the output starts at 16, past the 4 characters of the
    // arrow.
    const std::string input = line.substr(blank + 1, arrow - blank - 1);
    if (!is_word(name) || !is_word(input)) continue;
    forms.emplace_back(name, input, line.substr(arrow + 4));
  }
  return forms;
}

// The usage text's lines "  NAME   INPUT   -> OUTPUT   what it does"; a line without a name
// is another form of the command above it. OUTPUT ends at two blanks or a colon.
std::vector<CommandForm> help_command_forms() {
  std::vector<CommandForm> forms;
  // Kept across lines, so that a form without a name gets that of the command above it.
  std::string name;
  for (const std::string& line : lines_of(help_text())) {
    const std::size_t arrow = line.find(" -> ");
    if (!line.starts_with("  ") || arrow == std::string::npos) continue;
    std::string input = trimmed(line.substr(2, arrow - 2));
    if (line[2] != ' ') {
      name = input.substr(0, input.find(' '));
      input = trimmed(input.substr(name.size()));
    }
    const std::string result = line.substr(arrow + 4);
    // find() gives npos, the largest value, for a mark that is missing. The minimum is then the
    // other mark, and with neither present the output is the rest of the line.
    forms.emplace_back(name, input,
                       result.substr(0, std::min(result.find("  "), result.find(':'))));
  }
  return forms;
}

TEST(GridprojManual, CommandsAreThoseOfTheUsageTextAndTheTool) {
  std::vector<CommandForm> manual = manual_command_forms();
  std::vector<CommandForm> help = help_command_forms();
  ASSERT_FALSE(manual.empty());
  // Sorting lets the two texts list the commands in different orders. Since these are lists and
  // not sets, a command with two forms must have both in each text.
  std::sort(manual.begin(), manual.end());
  std::sort(help.begin(), help.end());
  EXPECT_EQ(manual, help);
  for (const auto& [name, input, output] : manual) {
    SCOPED_TRACE(name);
    // With no input lines there is nothing to convert, so status 0 shows that the name itself is
    // accepted; an unknown one gives 2.
    EXPECT_EQ(run({name}, "").status, 0) << "the tool does not take the command";
  }
}

TEST(GridprojManual, OptionsAndDefaultsAreThoseOfTheUsageTextAndTheTool) {
  const std::vector<std::string> options = manual_section("OPTIONS");
  const std::string help = help_text();
  const std::vector<std::string> help_lines = lines_of(help);
  // The point must not be the projection's origin, which maps to 0 0 whatever the parallels are,
  // so that a wrong default there would go unnoticed.
  const std::string point = "38.5 -121.5\n";
  const std::string plain = run({"ll2lam"}, point).out;
  int lambert_options = 0;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (!options[i].starts_with(".BI --")) continue;
    ++lambert_options;
    const std::vector<std::string> request = request_arguments(options[i]);
    ASSERT_EQ(request.size(), 2u) << options[i];
    const std::string option = request[0];
    // The operands follow the option inside the quotes with a blank before them, which is dropped
    // here because the texts sought below put in their own.
    const std::string operands = request[1].substr(request[1].find_first_not_of(' '));
    SCOPED_TRACE(option);
    EXPECT_NE(help.find("[" + option + " " + operands + "]"), std::string::npos)
        << "the usage line lacks the option";
    std::string description;
    // An option's description runs to the next .TP. Its lines are joined by blanks so that a
    // default split over two of them is still found.
    for (std::size_t j = i + 1; j < options.size() && !options[j].starts_with(".TP"); ++j) {
      description += options[j] + " ";
    }
    const std::string manual_default = between(description, "(default ", ")");
    ASSERT_FALSE(manual_default.empty()) << description;
    const auto help_line = std::find_if(help_lines.begin(), help_lines.end(), [&](auto& line) {
      return line.starts_with("  " + option + " " + operands + " ");
    });
    ASSERT_NE(help_line, help_lines.end()) << "the usage text does not describe the option";
    EXPECT_EQ(between(*help_line, "(default ", ")"), manual_default) << *help_line;
    // The defaults the manual names are the tool's: giving them changes nothing.
    std::istringstream values(manual_default);
    std::string first;
    std::string second;
    values >> first >> second;
    EXPECT_EQ(run({option, first, second, "ll2lam"}, point).out, plain);
  }
  // Guards the loop itself: if the page's markup changed so that no line began with ".BI --",
  // every check above would be skipped and the test would pass without testing.
  EXPECT_EQ(lambert_options, 2) << "--parallels and --origin";
  EXPECT_EQ(run({"-h"}, "").out, help);
  EXPECT_EQ(run({"--version"}, "").out, "gridproj " GRIDEXPOSURE_VERSION "\n");
  EXPECT_NE(joined(options).find("\"gridproj @PROJECT_VERSION@\""), std::string::npos);
}

TEST(GridprojManual, LambertOptionsApplyToTheCommandsItNames) {
  const std::set<std::string> lambert =
      names_in(between(joined(manual_section("OPTIONS")), "Lambert commands only (", ")"));
  ASSERT_FALSE(lambert.empty());
  EXPECT_EQ(lambert, names_in(between(help_text(), "Lambert commands only: ", ")")));
  for (const auto& [name, input, output] : manual_command_forms()) {
    SCOPED_TRACE(name);
    // The origin given is a valid one and the input is empty, so the status depends only on
    // whether the option applies: 0 for a Lambert command, 2 for any other.
    EXPECT_EQ(run({"--origin", "37", "-120.5", name}, "").status, lambert.contains(name) ? 0 : 2);
  }
}

// Each example of the manual page, "$ echo ... | gridproj ..." or "$ printf '...' | gridproj
// ...", run with its input gives the lines shown under it.
TEST(GridprojManual, ExamplesGiveTheLinesShown) {
  struct Example {
    std::vector<std::string> args;
    std::string input;
    std::string out;
  };
  std::vector<Example> examples;
  bool is_in_example = false;
  for (const std::string& line : manual_section("EXAMPLES")) {
    if (line == ".EX" || line == ".EE") {
      is_in_example = line == ".EX";
      continue;
    }
    if (!is_in_example) continue;
    if (!line.starts_with("$ ")) {
      ASSERT_FALSE(examples.empty()) << line;
      // Lines without "$ " are output of the latest command, so a command must come first in the
      // examples.
      examples.back().out += line + "\n";
      continue;
    }
    const std::size_t pipe = line.find(" | gridproj");
    ASSERT_NE(pipe, std::string::npos) << line;
    Example example;
    // The 11 skipped characters are " | gridproj". The arguments are split at blanks alone,
    // without a shell's quoting, so an example cannot use a quoted argument.
    std::istringstream words(line.substr(pipe + 11));
    for (std::string word; words >> word;) example.args.push_back(word);
    const std::string producer = line.substr(2, pipe - 2);
    if (producer.starts_with("echo ")) {
      // echo ends its text with a line feed, which printf does not add by itself.
      example.input = producer.substr(5) + "\n";
    } else {
      ASSERT_TRUE(producer.starts_with("printf '") && producer.ends_with("'")) << line;
      // Takes what lies between the quotes: "printf '" is 8 characters and the closing quote 1, so
      // for "printf 'ab'", 11 long, 2 characters are taken from place 8. The page's "\en" has
      // become a backslash and an n by now, and is turned into the line feed printf would write.
      example.input = replaced(producer.substr(8, producer.size() - 9), "\\n", "\n");
    }
    examples.push_back(example);
  }
  ASSERT_FALSE(examples.empty());
  for (const Example& example : examples) {
    SCOPED_TRACE(example.input);
    const Outcome outcome = run(example.args, example.input);
    EXPECT_EQ(outcome.out, example.out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
  }
}

// The messages the manual page shows, in its order, and a command line and input that give
// each (N, the line number, is 1 here).
TEST(GridprojManual, DiagnosticsAreTheToolsMessages) {
  struct Invocation {
    std::vector<std::string> args;
    std::string input;
    int status;
  };
  // Paired with the page's messages by position alone, so a message added to or moved in
  // DIAGNOSTICS needs its invocation at the same place here.
  const Invocation invocations[] = {
      {{"ll2lam"}, "37 -120.5 1\n", 1},   {{"ll2lam"}, "abc -120.5\n", 1},
      {{"ll2lam"}, "37,,-120.5\n", 1},    {{"cell2ll"}, "north 36 94\n", 1},
      {{"cell2ll"}, "North 103 94\n", 1}, {{}, "", 2},
  };
  std::vector<std::string> messages;
  for (const std::string& line : manual_section("DIAGNOSTICS")) {
    if (!line.starts_with(".B") || line.find("gridproj: ") == std::string::npos) continue;
    const std::vector<std::string> pieces = request_arguments(line);
    std::string message;
    // The pieces are joined without blanks, as roff sets the arguments of a font request such as
    // .BI, so a message has to be quoted on the page to keep its own. Only a piece that is exactly
    // "N" becomes the line number.
    for (const std::string& piece : pieces) message += piece == "N" ? "1" : piece;
    messages.push_back(message);
  }
  ASSERT_EQ(messages.size(), std::size(invocations)) << "a message without an invocation here";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(messages[i]);
    const Outcome outcome = run(invocations[i].args, invocations[i].input);
    EXPECT_EQ(outcome.err, messages[i] + "\n");
    EXPECT_EQ(outcome.status, invocations[i].status);
  }
}

// Significant digits of a number written in plain decimal form.
int significant_digits(const std::string& number) {
  // Starting at the first digit other than 0 skips the sign and leading zeros, while later zeros
  // count: "-121.480423" has 9 digits and "0.0120" has 3. A number without such a digit, like "0",
  // has none, as `first` is then npos and the loop does not run. An exponent's digits would be
  // counted too, hence the plain form.
  const std::size_t first = number.find_first_of("123456789");
  const std::size_t last = number.find_last_of("0123456789");
  int digits = 0;
  for (std::size_t i = first; i <= last; ++i) digits += std::isdigit(number[i]) ? 1 : 0;
  return digits;
}

// The digits the manual page and the usage text promise are those written.
TEST(GridprojManual, ResultsHaveTheDigitsPromised) {
  const std::string numbers = joined(manual_section("NUMBERS"));
  const std::string help = replaced(help_text(), "\n", " ");
  const std::string double_digits = between(numbers, "written with ", " significant digits in");
  const std::string single_digits = between(numbers, "in double precision and ", " in single");
  // Both counts must be found before the table below is built, since std::stoi throws on an empty
  // text.
  ASSERT_FALSE(double_digits.empty() || single_digits.empty()) << numbers;
  EXPECT_EQ(between(help, "written with ", " significant digits for"), double_digits);
  EXPECT_EQ(between(help, "for double precision and ", " for single"), single_digits);
  struct DigitCase {
    const char* name;
    std::string command;
    std::string input;
    int digits;
  };
  // The tool writes no trailing zeros (the origin is "0 0"), so these inputs must give results
  // whose last promised digit is not 0; another input could rightly show fewer digits.
  const DigitCase cases[] = {
      {"Lambert x and y are doubles", "ll2lam", "34 -118\n", std::stoi(double_digits)},
      {"latitude and longitude are singles", "lam2ll", "12345.678 -98765.4321\n",
       std::stoi(single_digits)},
  };
  for (const DigitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run({c.command}, c.input);
    std::istringstream in(outcome.out);
    std::string number;
    int count = 0;
    for (; in >> number; ++count) EXPECT_EQ(significant_digits(number), c.digits) << number;
    // Without this count, a run that wrote nothing would pass, as the loop above would have no
    // number to check.
    EXPECT_EQ(count, 2);
  }
}

}  // namespace
}  // namespace gridexposure::driver
