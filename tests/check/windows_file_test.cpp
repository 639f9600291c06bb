// The windows file of --windows: its months, its forms as R, pandas and spreadsheets write it,
// and a clear error naming the line and field of every bad row.
#include "check/windows_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "check/table_output.h"

namespace gridexposure::check {
namespace {

constexpr int32_t month(int32_t year, int32_t month_of_year) {
  return year * 12 + month_of_year;
}

TEST(WindowMonth, IsAMonthOrTheMonthOfADate) {
  const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {
      {"2014-01", month(2014, 1)},
      {"2016-12", month(2016, 12)},
      {"2013-07", month(2013, 7)},
      {"2014-03-15", month(2014, 3)},
      {"2016-02-29", month(2016, 2)},  // a leap day
      {"2000-02-29", month(2000, 2)},
      {"2014-04-30", month(2014, 4)},
      {"2015-02-29", std::nullopt},  // no leap year
      {"1900-02-29", std::nullopt},
      {"2014-04-31", std::nullopt},
      {"2014-01-00", std::nullopt},
      {"2014-13", std::nullopt},
      {"2014-00", std::nullopt},
      {"2014-1", std::nullopt},
      {"2014/01", std::nullopt},
      {"14-01-01", std::nullopt},
      {"2014-01-1", std::nullopt},
      {"2014-01T", std::nullopt},
      {"2014-0:", std::nullopt},  // bytes just past the digits
      {"20:4-01", std::nullopt},
      {"2014-/1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(window_month_index(text), expected) << text;
  }
}

TEST(WindowMonth, TextReadsBackToTheSameMonth) {
  // Across the years whose texts are made ahead (1900 to 2199) and those made when written.
  for (int32_t m = month(0, 1); m <= month(2301, 12); ++m) {
    ASSERT_EQ(window_month_index(month_index_text(m)), m) << month_index_text(m);
  }
  EXPECT_EQ(month_index_text(month(1899, 12)), "1899-12");
  EXPECT_EQ(month_index_text(month(1900, 1)), "1900-01");
  EXPECT_EQ(month_index_text(month(2199, 12)), "2199-12");
  EXPECT_EQ(month_index_text(month(2200, 1)), "2200-01");
  EXPECT_EQ(month_index_text(month(2014, 1)), "2014-01");
  EXPECT_EQ(month_index_text(month(2016, 12)), "2016-12");
  EXPECT_EQ(month_index_text(month(999, 3)), "0999-03");
  // A record's year before year 0 still names its month.
  EXPECT_EQ(month_index_text(month(-1, 12)), "-1-12");
  EXPECT_EQ(month_index_text(month(-1, 1)), "-1-01");
}

// Every length about the copies of fixed size: the text exactly, nothing written past its end.
TEST(ShortText, IsWrittenWholeAndNoFurther) {
  const std::string source = "0123456789abcdefghijklmnopqrstuvwxyz!?";
  for (std::size_t size = 0; size <= source.size(); ++size) {
    std::string out(source.size() + 8, '#');
    const char* end = put_short_text(out.data(), std::string_view(source).substr(0, size));
    EXPECT_EQ(end, out.data() + size);
    EXPECT_EQ(out, source.substr(0, size) + std::string(out.size() - size, '#')) << size;
  }
}

struct Read {
  std::string id_text;
  int32_t id;
  std::string name;
  int32_t first;
  int32_t last;
};

TEST(WindowsFile, ReadsTheFormsToolsWrite) {
  const std::vector<std::pair<std::string, std::vector<Read>>> cases = {
      {"idnumber,window,first,last\n1001,pregnancy,2014-02,2014-10\n1001,T1,2014-02-11,2014-04\n",
       {{"1001", 1001, "pregnancy", month(2014, 2), month(2014, 10)},
        {"1001", 1001, "T1", month(2014, 2), month(2014, 4)}}},
      // CR LF, a byte order mark, columns in another order among others, a blank line.
      {"\xEF\xBB\xBF"
       "site,last,first,idnumber\r\nA,2015-01,2014-12,0520058\r\n\r\nB,2016-12,2016-12,7\r\n",
       {{"0520058", 520058, "window", month(2014, 12), month(2015, 1)},
        {"7", 7, "window", month(2016, 12), month(2016, 12)}}},
      // Names of bytes above 0x7F and of other bytes below ",": none cuts a field; fields of
      // all lengths, so that their commas fall anywhere among 8 bytes; no last line end, the
      // line's last bytes fewer than 8.
      {"idnumber,window,first,last\n7,pr\xC3\xA9natal #1+(a),2014-01,2014-02\n"
       "123456789,a\x01!b,2014-01-31,2016-12\n8,,2014-03,2014-03",
       {{"7", 7, "pr\xC3\xA9natal #1+(a)", month(2014, 1), month(2014, 2)},
        {"123456789", 123456789, "a\x01!b", month(2014, 1), month(2016, 12)},
        {"8", 8, "", month(2014, 3), month(2014, 3)}}},
      // R's write.csv: row names first, every text quoted, quotes doubled.
      {"\"\",\"idnumber\",\"window\",\"first\",\"last\"\n\"1\",12,\"say \"\"T2\"\", 1st\","
       "\"2014-05-01\",\"2014-07-31\"\n",
       {{"12", 12, "say \"T2\", 1st", month(2014, 5), month(2014, 7)}}},
      // Blanks around fields, no last line end, a window outside the store's years.
      {"idnumber , window , first , last\n 3 , y2013 , 2013-01 , 2013-12",
       {{"3", 3, "y2013", month(2013, 1), month(2013, 12)}}},
      {"idnumber,window,first,last\n", {}},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(bytes);
    const WindowPieces pieces = read_windows_text(bytes, "w.csv");
    std::vector<PersonWindow> windows;
    for (const std::span<const PersonWindow> piece : pieces.pieces) {
      windows.insert(windows.end(), piece.begin(), piece.end());
    }
    ASSERT_EQ(windows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(windows[i].id_text(), expected[i].id_text);
      EXPECT_EQ(windows[i].id, expected[i].id);
      EXPECT_EQ(windows[i].name(), expected[i].name);
      EXPECT_EQ(windows[i].first_month_index, expected[i].first);
      EXPECT_EQ(windows[i].last_month_index, expected[i].last);
    }
  }
}

// The rows copy a window's id and name without looking at them only when they are known to need
// no quotes: a CR left inside a field of a line without quotes still needs them.
TEST(WindowsFile, TextsAreKnownPlainOnlyWhenTheyNeedNoQuotes) {
  const std::string header = "idnumber,window,first,last\n";
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1,a,2014-01,2014-02\n", true},
      {"1,a,2014-01,2014-02\r\n", true},
      {"1,a\rb,2014-01,2014-02\r\n", false},
      {"1,\"a\",2014-01,2014-02\n", true},
      {"1,\"a,b\",2014-01,2014-02\n", false},
      {"1,\"a\"\"b\",2014-01,2014-02\n", false},
      {"\"1\",\"a\rb\",2014-01,2014-02\n", false},
  };
  for (const auto& [row, is_plain] : cases) {
    SCOPED_TRACE(row);
    const WindowPieces pieces = read_windows_text(header + row, "w.csv");
    ASSERT_EQ(pieces.count(), 1u);
    const PersonWindow& window = pieces.pieces[0][0];
    EXPECT_EQ(window.has_plain_texts, is_plain);
    EXPECT_EQ(window.has_plain_texts,
              !needs_csv_quotes(window.id_text()) && !needs_csv_quotes(window.name()));
  }
}

TEST(WindowsFile, ABadRowIsAnErrorNamingItsLineAndField) {
  const std::string header = "idnumber,window,first,last\n";
  const std::string good = "1,a,2014-01,2014-02\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {header + good + "2,a,2014-13,2014-12\n",
       "w.csv line 3: field first holds '2014-13': not a month (YYYY-MM or YYYY-MM-DD)"},
      {header + "2,a,2014-01,2015-02-30\r\n",
       "w.csv line 2: field last holds '2015-02-30': not a month"},
      {header + "2,a,2014-05,2014-04\n",
       "w.csv line 2: field last holds '2014-04', a month before that of first, '2014-05'"},
      {header + good + good + ",a,2014-01,2014-02\n",
       "w.csv line 4: field idnumber is empty: the window names no id"},
      {header + "x7,a,2014-01,2014-02\n",
       "w.csv line 2: field idnumber holds 'x7': not an id the run reads"},
      {header + "2,a,2014-01\n", "w.csv line 2: field last holds '': not a month"},
      {header + "2,\"a,2014-01,2014-02\n", "w.csv line 2: a quoted field is not closed"},
      {"idnumber,window,start,last\n" + good, "w.csv line 1: no column 'first' in the header"},
      {"id,first,last\n", "w.csv line 1: no column 'idnumber' in the header"},
      {"", "w.csv is empty: it has no header line"},
  };
  for (const auto& [bytes, message] : cases) {
    SCOPED_TRACE(bytes);
    try {
      read_windows_text(bytes, "w.csv");
      ADD_FAILURE() << "read without error";
    } catch (const WindowsFileError& error) {
      EXPECT_EQ(error.message.substr(0, message.size()), message) << error.message;
    }
  }
}

// A file of many pieces, read on several threads: every window in its order, and a fault far in
// named by its line in the whole file.
TEST(WindowsFile, ALargeFileReadsInOrderAndNamesTheLineOfAFault) {
  std::string bytes = "idnumber,window,first,last\n";
  constexpr int rows = 40000;
  for (int i = 0; i < rows; ++i) {
    bytes += std::to_string(i) + (i % 7 == 0 ? ",\"w,\"\"" + std::to_string(i) + "\"\"\"" : ",w") +
             ",2014-01,2014-" + (i % 2 == 0 ? "02" : "03") + "\r\n";
  }
  const WindowPieces pieces = read_windows_text(bytes, "w.csv");
  ASSERT_GT(pieces.pieces.size(), 2u);
  int expected = 0;
  for (const std::span<const PersonWindow> piece : pieces.pieces) {
    for (const PersonWindow& window : piece) {
      ASSERT_EQ(window.id, expected);
      EXPECT_EQ(window.id_text(), std::to_string(expected));
      EXPECT_EQ(window.name(),
                expected % 7 == 0 ? "w,\"" + std::to_string(expected) + "\"" : std::string("w"));
      EXPECT_EQ(window.last_month_index, month(2014, expected % 2 == 0 ? 2 : 3));
      ++expected;
    }
  }
  EXPECT_EQ(expected, rows);
  const std::size_t at = bytes.find("\n31234,");
  bytes.replace(bytes.find("2014-01", at), 7, "2014-1");
  try {
    read_windows_text(bytes, "w.csv");
    ADD_FAILURE() << "read without error";
  } catch (const WindowsFileError& error) {
    EXPECT_EQ(error.message.substr(0, 48), "w.csv line 31236: field first holds '2014-1': no");
  }
}

// A file read from disk in runs of lines into one buffer: a line longer than the buffer, lines
// across the ends of runs, names like and unlike the window's before, and a fault in a late run
// named by its line in the whole file.
TEST(WindowsFile, AFileReadInRunsKeepsEveryTextAndLine) {
  const std::string path = testing::TempDir() + "windows-in-runs.csv";
  constexpr int rows = 600000;
  std::string bytes = "idnumber,window,first,last,note\n";
  bytes +=
      "0,long,"
      "2014-01,2014-02," +
      std::string(9 << 20, 'x') + "\n";
  auto name_of = [](int i) { return std::string(i % 3 == 2 ? "T2" : "T1"); };
  for (int i = 1; i < rows; ++i) {
    bytes += std::to_string(i) + "," + name_of(i) + ",2014-01,2014-02,n\n";
  }
  auto write_file = [&] { std::ofstream(path, std::ios::binary) << bytes; };
  write_file();
  const WindowPieces pieces = read_windows_file(path);
  int expected = 0;
  for (const std::span<const PersonWindow> piece : pieces.pieces) {
    for (const PersonWindow& window : piece) {
      ASSERT_EQ(window.id, expected);
      ASSERT_EQ(window.id_text(), std::to_string(expected));
      ASSERT_EQ(window.name(), expected == 0 ? std::string("long") : name_of(expected));
      ++expected;
    }
  }
  EXPECT_EQ(expected, rows);
  bytes.replace(bytes.find("2014-02", bytes.find("\n512345,")), 7, "2014-13");
  write_file();
  try {
    read_windows_file(path);
    ADD_FAILURE() << "read without error";
  } catch (const WindowsFileError& error) {
    EXPECT_EQ(error.message.substr(path.size(), 36), " line 512347: field last holds '2014");
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace gridexposure::check
