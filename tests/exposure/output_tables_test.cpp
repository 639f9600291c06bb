#include "exposure/output_tables.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/background_writer.h"
#include "runtime/termination.h"
#include "runtime/thread_role.h"
#include "text/exponent_form.h"

namespace gridexposure::exposure {
namespace {

namespace fs = std::filesystem;
using grid::Domain;

// A month of the store and the value loaded for it into one cell: value column v gets the
// value times v, so that two columns tell their files apart.
struct LoadedMonth {
  int32_t year, month;
  float value;
};

struct Tables {
  std::string standard_output;
  std::vector<std::string> value_files;  // each without its header row
};

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

const std::string value_file_header = [] {
  std::string row = "id,YY_in,MM_in,YY_out,MM_out";
  for (int n = 1; n <= 144; ++n) row += ",t" + std::to_string(n);
  return row + " \r\n";
}();

// Writes the tables of `records` as a run does, in a child process whose working directory is a
// scratch directory and whose standard output is a file there: the streams are the process's
// own, so each run of the tables needs a fresh process.
// How the tables are written: with a text code per store value or from the values, and on the
// run's own thread or by a thread working ahead, whose rows go straight into its capture's runs
// and reach the files when the capture is handed over.
struct Writing {
  bool with_piece_codes;
  bool is_worked_ahead;
};

void write_records(const OutputTables& tables, const store::ConcentrationStore& store,
                   const std::vector<PlacedRecord>& records, std::span<float> sums,
                   bool is_worked_ahead) {
  if (!is_worked_ahead) {
    for (const PlacedRecord& record : records) tables.write_record(record, store, sums);
    return;
  }
  runtime::StatementCapture capture;
  {
    const runtime::WorkingAhead role(capture);
    for (const PlacedRecord& record : records) tables.write_record(record, store, sums);
  }
  capture.hand_over(capture.mark());
}

Tables write_tables(int32_t value_columns, Writing writing, const std::vector<LoadedMonth>& loaded,
                    int32_t x, int32_t y, Domain domain, const std::vector<PlacedRecord>& records) {
  std::string test_name = testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(test_name.begin(), test_name.end(), '/', '_');
  const fs::path scratch =
      fs::temp_directory_path() / ("output_tables_" + std::to_string(getpid()) + "_" + test_name);
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  const pid_t child = fork();
  if (child == 0) {
    int status = 1;
    try {
      if (chdir(scratch.c_str()) != 0) _exit(101);
      const int fd = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(102);
      close(fd);
      store::ConcentrationStore store;
      store.create(value_columns, writing.with_piece_codes);
      for (const LoadedMonth& month : loaded) {
        for (int32_t v = 1; v <= value_columns; ++v) {
          const std::size_t at = store.offset(v, month.month, month.year, x, y, domain);
          store.element(at) = month.value * static_cast<float>(v);
          store.finish_loaded(at);
        }
      }
      store::MonthlyHeader header;
      header.nfield = 2 + value_columns;
      header.names[0] = "x";
      header.names[1] = "y";
      for (int32_t v = 1; v <= value_columns; ++v) {
        header.names[1 + v] = 'v';
        header.names[1 + v] += std::to_string(v);
      }
      OutputTables tables;
      tables.set_up(header);
      std::vector<float> sums(static_cast<std::size_t>(value_columns));
      write_records(tables, store, records, sums, writing.is_worked_ahead);
      tables.close();
      status = runtime::close_all_streams() ? 0 : 103;
    } catch (const runtime::RunEnded& ended) {
      status = 100 + ended.exit_status;
    }
    _exit(status);
  }
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0)
      << "the tables' writer ended with wait status " << wait_status;
  Tables tables;
  tables.standard_output = contents(scratch / "stdout");
  for (int32_t v = 1; v <= value_columns; ++v) {
    std::string file = contents(scratch / ("v" + std::to_string(v) + ".csv"));
    EXPECT_TRUE(file.starts_with(value_file_header)) << "v" << v << ".csv: " << file;
    tables.value_files.push_back(file.substr(std::min(file.size(), value_file_header.size())));
  }
  fs::remove_all(scratch);
  return tables;
}

std::string repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// Every month from January 2014 to December 2016 loaded: 1.0 first, 8.0 last, 2.5 between but
// for February 2014, which no row reached.
std::vector<LoadedMonth> whole_store() {
  std::vector<LoadedMonth> months;
  for (int32_t year = 2014; year <= 2016; ++year) {
    for (int32_t month = 1; month <= 12; ++month) {
      if (year == 2014 && month == 2) continue;
      months.push_back({year, month, 2.5f});
    }
  }
  months.front().value = 1.0f;
  months.back().value = 8.0f;
  return months;
}

const std::string piece_1 = ",   0.100E+01";
const std::string piece_2_5 = ",   0.250E+01";
const std::string piece_8 = ",   0.800E+01";
const std::string piece_0 = ",   0.000E+00";
const std::string averages_header_1 = "idnumber,x,y,v1 \r\n";

class RecordRows : public testing::TestWithParam<Writing> {
 protected:
  Writing writing() const { return GetParam(); }
};

// One record, one value column, cell (57, 53) of the North grid loaded with whole_store():
// the value-file row and the averages line it writes.
TEST_P(RecordRows, HoldTheRecordsDatesItsWindowsMonthsAndTheirAverage) {
  struct Case {
    const char* name;
    PlacedRecord record;
    std::string row;
    std::string averages_line;
  };
  const Case cases[] = {
      {"one month",
       {1001, 2014, 1, 2014, 1, 57, 53, Domain::North},
       "            1001,2014, 1,2014, 1" + piece_1 + " \r\n",
       "            1001,  57,  53,   0.100E+01 \r\n"},
      {"a month no row reached is 0 and counts in the average",
       {1002, 2014, 1, 2014, 3, 57, 53, Domain::North},
       "            1002,2014, 1,2014, 3" + piece_1 + piece_0 + piece_2_5 + " \r\n",
       "            1002,  57,  53,   0.117E+01 \r\n"},
      {"window cut at January 2014, the record's own dates kept",
       {1003, 2013, 6, 2014, 1, 57, 53, Domain::North},
       "            1003,2013, 6,2014, 1" + piece_1 + " \r\n",
       "            1003,  57,  53,   0.100E+01 \r\n"},
      {"36 months: a window wider than the store",
       {1004, 1990, 1, 2016, 12, 57, 53, Domain::North},
       "            1004,1990, 1,2016,12" + piece_1 + piece_0 + repeated(piece_2_5, 33) + piece_8 +
           " \r\n",
       "            1004,  57,  53,   0.254E+01 \r\n"},
      {"empty window: ends before 2014",
       {1005, 1990, 1, 2013, 12, 57, 53, Domain::North},
       " \r\n",
       "            1005,  57,  53,         NaN \r\n"},
      {"empty window: ends before it starts",
       {1006, 2016, 12, 2014, 1, 57, 53, Domain::North},
       " \r\n",
       "            1006,  57,  53,         NaN \r\n"},
      {"a cell nothing was loaded into",
       {1007, 2016, 11, 2016, 12, 1, 1, Domain::South},
       "            1007,2016,11,2016,12" + piece_0 + piece_0 + " \r\n",
       "            1007,   1,   1,   0.000E+00 \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tables tables =
        write_tables(1, writing(), whole_store(), 57, 53, Domain::North, {c.record});
    EXPECT_EQ(tables.value_files.at(0), c.row);
    EXPECT_EQ(tables.standard_output, averages_header_1 + c.averages_line);
  }
}

// The prefix is id in 16 characters, years in 4, months in 2; the averages line puts the cell
// in 4 characters each. Cells at the corners of the grids, ids at the ends of 32 bits.
TEST_P(RecordRows, WriteEachPrefixFieldInItsWidth) {
  struct Case {
    const char* name;
    PlacedRecord record;
    std::string prefix;
    std::string averages_prefix;
  };
  const Case cases[] = {
      {"negative id",
       {-5, 2014, 1, 2014, 1, 1, 1, Domain::North},
       "              -5,2014, 1,2014, 1",
       "              -5,   1,   1,"},
      {"largest id",
       {2147483647, 2015, 12, 2015, 12, 102, 108, Domain::North},
       "      2147483647,2015,12,2015,12",
       "      2147483647, 102, 108,"},
      {"smallest id",
       {-2147483647 - 1, 2016, 10, 2016, 10, 102, 1, Domain::South},
       "     -2147483648,2016,10,2016,10",
       "     -2147483648, 102,   1,"},
      // The common ids, up to eight digits, have a way of their own, on both sides of each
      // group of four digits.
      {"id 0",
       {0, 2014, 3, 2014, 3, 1, 1, Domain::North},
       "               0,2014, 3,2014, 3",
       "               0,   1,   1,"},
      {"id of four digits",
       {9999, 2014, 9, 2014, 9, 57, 53, Domain::North},
       "            9999,2014, 9,2014, 9",
       "            9999,  57,  53,"},
      {"id of five digits",
       {10000, 2015, 11, 2015, 11, 57, 53, Domain::North},
       "           10000,2015,11,2015,11",
       "           10000,  57,  53,"},
      {"id with zeros among its digits",
       {10203040, 2016, 1, 2016, 1, 57, 53, Domain::North},
       "        10203040,2016, 1,2016, 1",
       "        10203040,  57,  53,"},
      {"id of eight digits",
       {99999999, 2016, 12, 2016, 12, 57, 53, Domain::North},
       "        99999999,2016,12,2016,12",
       "        99999999,  57,  53,"},
      {"id of nine digits",
       {100000000, 2016, 12, 2016, 12, 57, 53, Domain::North},
       "       100000000,2016,12,2016,12",
       "       100000000,  57,  53,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<LoadedMonth> loaded = {{c.record.iyear_in, c.record.imonth_in, 12.5f}};
    const Tables tables =
        write_tables(1, writing(), loaded, c.record.x, c.record.y, c.record.domain, {c.record});
    EXPECT_EQ(tables.value_files.at(0), c.prefix + ",   0.125E+02 \r\n");
    EXPECT_EQ(tables.standard_output, averages_header_1 + c.averages_prefix + "   0.125E+02 \r\n");
  }
}

// Each value column has its file; each file gets the record's row with its own values, the one
// averages line lists every column's average, and rows follow one another in record order.
TEST_P(RecordRows, GoToEveryValueFileInRecordOrder) {
  const std::vector<LoadedMonth> loaded = {{2015, 3, 1.5f}, {2015, 4, 0.0f}, {2015, 5, 3.0f}};
  const std::vector<PlacedRecord> records = {
      {1001, 2015, 3, 2015, 5, 36, 94, Domain::North},
      {1002, 2017, 1, 2016, 1, 36, 94, Domain::North},
      {1003, 2015, 5, 2015, 5, 36, 94, Domain::North},
  };
  const Tables tables = write_tables(2, writing(), loaded, 36, 94, Domain::North, records);
  // A loaded 0 is raised to the floor, 1e-30, in both columns.
  EXPECT_EQ(tables.value_files.at(0),
            "            1001,2015, 3,2015, 5,   0.150E+01,   0.100E-29,   0.300E+01 \r\n"
            " \r\n"
            "            1003,2015, 5,2015, 5,   0.300E+01 \r\n");
  EXPECT_EQ(tables.value_files.at(1),
            "            1001,2015, 3,2015, 5,   0.300E+01,   0.100E-29,   0.600E+01 \r\n"
            " \r\n"
            "            1003,2015, 5,2015, 5,   0.600E+01 \r\n");
  EXPECT_EQ(tables.standard_output,
            "idnumber,x,y,v1,v2 \r\n"
            "            1001,  36,  94,   0.150E+01,   0.300E+01 \r\n"
            "            1002,  36,  94,         NaN,         NaN \r\n"
            "            1003,  36,  94,   0.300E+01,   0.600E+01 \r\n");
}

// Column counts with code of their own (1 to 4) and beyond: every file gets its column's months
// and the averages line every column's average, in column order. Column v holds v times the
// loaded value; the loaded 0 is raised to the floor.
TEST_P(RecordRows, GoToEveryValueFileAtEveryColumnCount) {
  const std::vector<LoadedMonth> loaded = {{2015, 3, 1.5f}, {2015, 4, 0.0f}, {2015, 5, 3.0f}};
  const PlacedRecord record = {1001, 2015, 3, 2015, 5, 36, 94, Domain::North};
  // Per column: the text of v x 1.5 (also the average) and of v x 3.
  const std::pair<const char*, const char*> texts[] = {
      {"   0.150E+01", "   0.300E+01"}, {"   0.300E+01", "   0.600E+01"},
      {"   0.450E+01", "   0.900E+01"}, {"   0.600E+01", "   0.120E+02"},
      {"   0.750E+01", "   0.150E+02"}, {"   0.900E+01", "   0.180E+02"}};
  for (int32_t columns : {3, 4, 5, 6}) {
    SCOPED_TRACE(std::to_string(columns) + " value columns");
    const Tables tables = write_tables(columns, writing(), loaded, 36, 94, Domain::North, {record});
    std::string header = "idnumber,x,y";
    std::string averages_line = "            1001,  36,  94";
    for (int32_t v = 0; v < columns; ++v) {
      const auto [average, last] = texts[v];
      EXPECT_EQ(tables.value_files.at(static_cast<std::size_t>(v)),
                std::string("            1001,2015, 3,2015, 5,") + average + ",   0.100E-29," +
                    last + " \r\n");
      header += ",v" + std::to_string(v + 1);
      averages_line += std::string(",") + average;
    }
    EXPECT_EQ(tables.standard_output, header + " \r\n" + averages_line + " \r\n");
  }
}

// The form of `value` by the exact method, which the rows' pieces and the averages are held to.
std::string exact_form(float value) {
  std::string form(text::ExponentForm::width, ' ');
  text::ExponentForm::put_exact(form.data(), value);
  return form;
}

// A column's months lie nv values apart in the store, and each goes to its place in its
// column's row, an odd and an even number of months alike; each average is its column's months
// summed one by one in single precision. Column counts of 1 to 5, windows of 1 to 4 months, from
// values that differ by month and by column.
TEST_P(RecordRows, PutEveryMonthOfEveryColumnInItsPlaceForEveryWindowLength) {
  std::vector<LoadedMonth> loaded;
  for (int32_t month = 1; month <= 6; ++month) {
    loaded.push_back({2015, month, 1.0f + 0.37f * static_cast<float>(month)});
  }
  std::vector<PlacedRecord> records;
  for (int32_t months = 1; months <= 4; ++months) {
    records.push_back({1000 + months, 2015, 2, 2015, 1 + months, 36, 94, Domain::North});
  }
  for (int32_t columns = 1; columns <= 5; ++columns) {
    SCOPED_TRACE(std::to_string(columns) + " value columns");
    const Tables tables = write_tables(columns, writing(), loaded, 36, 94, Domain::North, records);
    std::vector<std::string> rows(static_cast<std::size_t>(columns));
    std::string lines;
    for (const PlacedRecord& record : records) {
      // Appended piece by piece: chains of + on strings trip a false -Wrestrict in g++ 12.
      std::string id = "            ";
      id.append(std::to_string(record.id));
      std::string line = id;
      line.append(",  36,  94");
      for (int32_t v = 1; v <= columns; ++v) {
        std::string& row = rows[static_cast<std::size_t>(v - 1)];
        row.append(id).append(",2015, 2,2015, ").append(std::to_string(record.imonth_out));
        float sum = 0.0f;
        for (int32_t month = 2; month <= record.imonth_out; ++month) {
          const float value =
              loaded[static_cast<std::size_t>(month - 1)].value * static_cast<float>(v);
          sum += value;
          row.append(",").append(exact_form(value));
        }
        row.append(" \r\n");
        line.append(",").append(exact_form(sum / static_cast<float>(record.imonth_out - 1)));
      }
      lines.append(line).append(" \r\n");
    }
    for (int32_t v = 1; v <= columns; ++v) {
      EXPECT_EQ(tables.value_files.at(static_cast<std::size_t>(v - 1)),
                rows[static_cast<std::size_t>(v - 1)])
          << "v" << v;
    }
    EXPECT_EQ(tables.standard_output.substr(tables.standard_output.find('\n') + 1), lines);
  }
}

// An infinite value is written as such and makes the average infinite.
TEST_P(RecordRows, CarryAnInfiniteMonthIntoTheAverage) {
  const std::vector<LoadedMonth> loaded = {{2014, 1, std::numeric_limits<float>::infinity()},
                                           {2014, 2, 4.0f}};
  const Tables tables = write_tables(1, writing(), loaded, 57, 53, Domain::North,
                                     {{1001, 2014, 1, 2014, 2, 57, 53, Domain::North}});
  EXPECT_EQ(tables.value_files.at(0),
            "            1001,2014, 1,2014, 2,    Infinity,   0.400E+01 \r\n");
  EXPECT_EQ(tables.standard_output,
            averages_header_1 + "            1001,  57,  53,    Infinity \r\n");
}

// The rows come out the same whether the store keeps a text code per value or not, and
// whether the run's own thread writes them or a thread working ahead.
INSTANTIATE_TEST_SUITE_P(StoreTextCodesAndThreads, RecordRows,
                         testing::Values(Writing{false, false}, Writing{true, false},
                                         Writing{false, true}, Writing{true, true}),
                         [](const testing::TestParamInfo<Writing>& info) {
                           const char* codes =
                               info.param.with_piece_codes ? "WithTextCodes" : "FromTheValues";
                           const char* thread =
                               info.param.is_worked_ahead ? "WorkedAhead" : "OnTheRunsThread";
                           return std::string(codes) + thread;
                         });

}  // namespace
}  // namespace gridexposure::exposure
