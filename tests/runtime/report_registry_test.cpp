/*
 * Checks the registry of statement numbers and stop codes against itself and against the documents
 * that quote it. Both documents are read from the source tree and split into lines, and each has
 * its own function that picks the stop codes out of its markup. The codes must match the
 * registered ones in both directions, whereas a quoted statement number only has to exist.
 */
#include "runtime/report_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness/run_binary.h"

namespace gridexposure::runtime {
namespace {

TEST(ReportRegistry, EveryStatementNumberIsItsStagesAndNamesOneStatementOnly) {
  std::map<int32_t, std::string_view> stage_of_number;
  int32_t previous_last = 0;
  for (const StatementStage& stage : statement_stages) {
    SCOPED_TRACE(stage.stage);
    // Starting from 0, this demands positive numbers and stages in rising order, with gaps allowed
    // between them.
    EXPECT_GT(stage.first, previous_last) << "stage ranges overlap or are out of order";
    EXPECT_LE(stage.first, stage.last);
    previous_last = stage.last;
    EXPECT_FALSE(stage.numbers.empty());
    for (int32_t number : stage.numbers) {
      EXPECT_GE(number, stage.first) << number;
      EXPECT_LE(number, stage.last) << number;
      // emplace leaves an earlier entry in place, so on a duplicate the message can name the stage
      // that had the number first.
      auto [place, is_new] = stage_of_number.emplace(number, stage.stage);
      EXPECT_TRUE(is_new) << number << " is also a statement of " << place->second;
    }
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first cell of each row of the table under "## Stop codes", without its backticks.
std::vector<std::string> readme_stop_codes(const std::string& text) {
  std::vector<std::string> codes;
  bool is_in_section = false;
  for (const std::string& line : lines_of(text)) {
    // Each second-level heading opens or closes the section; a deeper one, "### ", does not match
    // and leaves it as it is.
    if (line.starts_with("## ")) is_in_section = line == "## Stop codes";
    if (!is_in_section || !line.starts_with("| `")) continue;
    // In "| `12` | text" the search from 3 finds the closing backtick at 5, and the 2 characters
    // between are the code. Header and rule rows, which have no opening backtick, were passed over
    // above.
    const std::size_t end = line.find("` |", 3);
    if (end != std::string::npos) codes.push_back(line.substr(3, end - 3));
  }
  return codes;
}

// The tag of each entry (".TP", then ".B code") of the manual page's "Stop codes" subsection.
std::vector<std::string> manual_stop_codes(const std::string& text) {
  std::vector<std::string> codes;
  bool is_in_section = false;
  bool is_after_tp = false;
  for (const std::string& line : lines_of(text)) {
    if (line.starts_with(".SS ") || line.starts_with(".SH ")) {
      is_in_section = line == ".SS Stop codes";
    }
    if (is_in_section && is_after_tp && line.starts_with(".B ")) codes.push_back(line.substr(3));
    // Set after the check, so that it speaks of the line before: a ".B" elsewhere in the text is
    // not taken for a code.
    is_after_tp = line == ".TP";
  }
  return codes;
}

struct Document {
  const char* name;
  const char* path;
  std::function<std::vector<std::string>(const std::string&)> stop_codes;
};

const std::vector<Document>& documents() {
  static const std::vector<Document> all = {
      {"README", "README.md", readme_stop_codes},
      {"manual page", "man/gridexposure.1.in", manual_stop_codes},
  };
  return all;
}

TEST(ReportRegistry, TheReadmeAndTheManualPageListEveryStopCodeAndNoOther) {
  const std::set<std::string> registered(every_stop_code.begin(), every_stop_code.end());
  for (const Document& document : documents()) {
    SCOPED_TRACE(document.name);
    const std::string text = e2e::read_bytes(e2e::source_root() / document.path);
    ASSERT_FALSE(text.empty()) << document.path;
    const std::vector<std::string> listed = document.stop_codes(text);
    // As sets, order and repetition do not matter; a missing code and an unknown one both fail.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), registered);
  }
}

// A report quoted in the documents names a statement that exists.
TEST(ReportRegistry, EveryLocusQuotedInTheDocumentsNamesARegisteredStatement) {
  std::set<int32_t> registered;
  for (const StatementStage& stage : statement_stages) {
    registered.insert(stage.numbers.begin(), stage.numbers.end());
  }
  constexpr std::string_view opening = "At line ";
  for (const Document& document : documents()) {
    SCOPED_TRACE(document.name);
    const std::string text = e2e::read_bytes(e2e::source_root() / document.path);
    for (std::size_t at = text.find(opening); at != std::string::npos;
         at = text.find(opening, at + 1)) {
      const std::size_t digits = at + opening.size();
      const std::size_t after = text.find_first_not_of("0123456789", digits);
      if (after == digits || text.compare(after, 8, " of file") != 0) continue;
      const std::string number = text.substr(digits, after - digits);
      EXPECT_TRUE(registered.contains(std::stoi(number))) << "At line " << number;
    }
  }
}

}  // namespace
}  // namespace gridexposure::runtime
