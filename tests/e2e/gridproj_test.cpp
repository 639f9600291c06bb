// End-to-end cases of the gridproj tool: the built binary run on small inputs, its standard
// output, standard error and exit status checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness/run_binary.h"

namespace gridexposure::e2e {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::string out;
  std::string err;
  int status;
};

class Gridproj : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(built_program("gridproj"))) << built_program("gridproj");
  }

  // Runs gridproj with these arguments and this standard input.
  Outcome run(const std::vector<std::string>& args, const std::string& input) const {
    RunSpec spec;
    spec.program = "gridproj";
    spec.args = args;
    spec.stdin_from = Input::bytes(input);
    const RunResult result = run_binary(spec);
    return Outcome{result.stdout_bytes, result.stderr_bytes, result.exit_status()};
  }
};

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
    {"comma-separated numbers are one field",
     {"cell"},
     "38.5,-121.5\n",
     "",
     "gridproj: line 1: expected 2 numbers (lat lon), found 1\n",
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

TEST_F(Gridproj, WritesTheExpectedTextAndStatus) {
  for (const TextCase& c : text_cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.args, c.input);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.status, c.status);
  }
}

std::vector<double> numbers_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> numbers;
  for (double number = 0; in >> number;) numbers.push_back(number);
  return numbers;
}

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
};

TEST_F(Gridproj, ConvertsToTheReferenceValues) {
  for (const NumberCase& c : number_cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.args, c.input);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const std::vector<double> numbers = numbers_of(outcome.out);
    ASSERT_EQ(numbers.size(), c.expected.size()) << outcome.out;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      EXPECT_NEAR(numbers[i], c.expected[i], c.tolerance) << "number " << i;
    }
  }
}

// Significant digits of a number written in plain decimal form.
int significant_digits(const std::string& number) {
  const std::size_t first = number.find_first_of("123456789");
  const std::size_t last = number.find_last_of("0123456789");
  int digits = 0;
  for (std::size_t i = first; i <= last; ++i) digits += std::isdigit(number[i]) ? 1 : 0;
  return digits;
}

TEST_F(Gridproj, WritesDoublesWith17DigitsAndSinglesWith9) {
  struct DigitCase {
    const char* name;
    std::string command;
    std::string input;
    int digits;
  };
  const DigitCase cases[] = {
      {"Lambert x and y are doubles", "ll2lam", "34 -118\n", 17},
      {"latitude and longitude are singles", "lam2ll", "12345.678 -98765.4321\n", 9},
  };
  for (const DigitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run({c.command}, c.input);
    std::istringstream in(outcome.out);
    std::string number;
    int count = 0;
    for (; in >> number; ++count) EXPECT_EQ(significant_digits(number), c.digits) << number;
    EXPECT_EQ(count, 2);
  }
}

float one_ulp(float value) {
  return std::abs(std::nextafter(value, INFINITY) - value);
}

// What ll2lam writes, lam2ll reads back: the point comes back to within one float ulp.
TEST_F(Gridproj, PrintedLambertCoordinatesReadBackToTheSamePoint) {
  std::ostringstream points;
  std::vector<std::pair<float, float>> expected;
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      const std::string lat_text = std::to_string(32.0 + 1.1 * i);
      const std::string lon_text = std::to_string(-125.0 + 1.3 * j);
      points << lat_text << ' ' << lon_text << '\n';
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
    const auto [lat_deg, lon_deg] = expected[k];
    EXPECT_LE(std::abs(static_cast<float>(numbers[2 * k]) - lat_deg), one_ulp(lat_deg));
    EXPECT_LE(std::abs(static_cast<float>(numbers[2 * k + 1]) - lon_deg), one_ulp(lon_deg));
  }
}

TEST_F(Gridproj, HelpAndVersion) {
  const Outcome version = run({"--version"}, "");
  EXPECT_EQ(version.status, 0);
  const std::string prefix = "gridproj ";
  ASSERT_TRUE(version.out.starts_with(prefix) && version.out.ends_with("\n")) << version.out;
  const std::string number =
      version.out.substr(prefix.size(), version.out.size() - prefix.size() - 1);
  EXPECT_FALSE(number.empty());
  EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << number;
  const Outcome help = run({"--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* word : {"Usage: gridproj", "ll2lam", "lam2ll", "ll2utm", "utm2ll", "utm2lam",
                           "lam2utm", "cell", "--parallels", "--origin", "blank"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace gridexposure::e2e
