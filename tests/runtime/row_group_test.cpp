#include "runtime/row_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace gridexposure::runtime {
namespace {

TEST(RowGroupShapeTest, SharesRunsOnlyWithTheSameFilesLineStreamAndStatements) {
  RowGroupShape base;
  base.first_file = 3;
  base.file_count = 2;
  base.line_stream = reinterpret_cast<OutputStream*>(&base);
  base.head_statement = 10;
  base.piece_statement = 11;
  base.line_statement = 12;
  base.end_statement = 13;
  base.head_length = 4;
  base.piece_length = 8;
  base.piece_count = 12;
  base.end_length = 1;

  struct Case {
    const char* change;
    void (*apply)(RowGroupShape&);
    bool shares_runs;
  };
  const Case cases[] = {
      {"nothing", [](RowGroupShape&) {}, true},
      {"first file", [](RowGroupShape& s) { s.first_file = 4; }, false},
      {"file count", [](RowGroupShape& s) { s.file_count = 3; }, false},
      {"line stream", [](RowGroupShape& s) { s.line_stream = nullptr; }, false},
      {"head statement", [](RowGroupShape& s) { s.head_statement = 20; }, false},
      {"piece statement", [](RowGroupShape& s) { s.piece_statement = 21; }, false},
      {"line statement", [](RowGroupShape& s) { s.line_statement = 22; }, false},
      {"end statement", [](RowGroupShape& s) { s.end_statement = 23; }, false},
      {"head and piece count", [](RowGroupShape& s) { s.head_length = 0, s.piece_count = 0; },
       true},
      {"piece and end length", [](RowGroupShape& s) { s.piece_length = 9, s.end_length = 2; },
       true},
  };
  for (const Case& c : cases) {
    RowGroupShape other = base;
    c.apply(other);
    EXPECT_EQ(other.has_streams_of(base), c.shares_runs) << c.change;
    EXPECT_EQ(base.has_streams_of(other), c.shares_runs) << c.change;
  }
}

// The text of row `group` of file `file`, `length` bytes.
std::string row_text(std::size_t file, std::size_t group, std::size_t length) {
  std::string text(length, static_cast<char>('a' + (group + 7 * file) % 26));
  text[0] = static_cast<char>('0' + file);
  return text;
}

// Writes `count` groups in place, each a row per file of `places` and a line "line".
void place_groups(RowRuns& runs, std::span<char*> places, std::size_t first_group,
                  std::size_t count, std::size_t row_length) {
  constexpr std::size_t slack = 8;
  for (std::size_t g = first_group; g < first_group + count; ++g) {
    char* line = nullptr;
    runs.make_room(row_length, 10, slack, places, line);
    for (std::size_t f = 0; f < places.size(); ++f) {
      const std::string text = row_text(f, g, row_length);
      std::copy(text.begin(), text.end(), places[f]);
      std::fill_n(places[f] + row_length, slack, '#');  // the slack may be overwritten
    }
    std::copy_n("line", 4, line);
    runs.add_in_place(places.size(), row_length, 4);
  }
}

// Groups written in place past the runs' first capacity, by one file and then, once cut back,
// by three files whose new runs start smaller than the first file's: every file's run holds its
// own rows, each ended by CR LF, and the lines theirs.
TEST(RowRunsTest, GroupsWrittenInPlaceKeepEveryFilesRowsAcrossGrowthAndAddedFiles) {
  constexpr std::size_t row_length = 100;
  constexpr std::size_t groups = 6000;  // about 600 KB a file: the runs grow twice
  RowRuns runs;
  std::array<char*, 3> places{};
  place_groups(runs, std::span(places).first(1), 0, groups, row_length);
  runs.cut_back(0, 0, 0);
  const std::string appended =
      row_text(0, 0, row_length) + row_text(1, 0, row_length) + row_text(2, 0, row_length);
  runs.add(GroupRows::packed(appended, 3, row_length), "line");
  place_groups(runs, places, 1, groups - 1, row_length);

  ASSERT_EQ(runs.files.size(), places.size());
  for (std::size_t f = 0; f < places.size(); ++f) {
    const ByteRun& run = runs.files[f];
    ASSERT_EQ(run.size(), groups * (row_length + line_end_length)) << "file " << f;
    for (std::size_t g = 0; g < groups; ++g) {
      const std::string_view row(run.data() + g * (row_length + line_end_length),
                                 row_length + line_end_length);
      ASSERT_EQ(row, row_text(f, g, row_length) + "\r\n") << "file " << f << ", group " << g;
    }
  }
  ASSERT_EQ(runs.lines.size(), groups * 6);
  EXPECT_EQ(std::string_view(runs.lines.data() + (groups - 1) * 6, 6), "line\r\n");
}

}  // namespace
}  // namespace gridexposure::runtime
