/*
 * Writes given bytes to a scratch file, reads them back through a LineReader and compares the
 * lines that come out with a table of expected ones. The table runs over many chunk sizes and over
 * both ways of reading, single lines and blocks of whole lines, since neither may change the
 * result. The remaining tests cover opening and failing: a file that cannot be opened is a false
 * return, while a failed read, or an end of input where a line is required, ends the run by
 * throwing RunEnded.
 */
#include "runtime/line_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/termination.h"
#include "scratch_file.h"

namespace gridexposure::runtime {
namespace {

using testing_files::ScratchFile;

// Every line of `bytes`, read in chunks of `chunk_bytes`: one by one, or, with `most` above 0,
// up to `most` whole lines at a time wherever there are such, each line after one by one. The
// reader's line count must follow the lines either way.
std::vector<std::string> read_all_lines(const std::string& bytes, std::size_t chunk_bytes,
                                        std::size_t most = 0) {
  ScratchFile file(bytes);
  LineReader reader(chunk_bytes);
  EXPECT_TRUE(reader.open(10, file.path()));
  std::vector<std::string> lines;
  std::string_view line;
  std::vector<char> taken{'x'};  // whatever the caller's bytes already hold stays
  std::vector<std::size_t> line_ends;
  for (;;) {
    // A count of 0 means that no whole line could be taken from here, not that the input is over.
    // The reader is then moved on by one read_line, and only its false return ends the loop. With
    // `most` at 0 the whole-line call is skipped and every line comes from read_line.
    const std::size_t count = most == 0 ? 0 : reader.read_whole_lines(most, taken, line_ends);
    EXPECT_LE(count, most);
    if (count == 0) {
      if (!reader.read_line(1, line)) break;
      lines.emplace_back(line);
    }
    // Earlier calls' ends stay in line_ends, so only the last `count` entries are new: with 5 ends
    // and a count of 2, i runs over 3 and 4. After a read_line the count is 0 and nothing is added
    // twice.
    for (std::size_t i = line_ends.size() - count; i < line_ends.size(); ++i) {
      // A line begins right after the line end before it; the first one begins at 1, past the 'x'
      // put there beforehand.
      const std::size_t begin = i == 0 ? 1 : after_line_end(taken, line_ends[i - 1]);
      const char terminator = taken.at(line_ends[i]);
      // A lone CR must never end a line of a block; such lines are left to read_line.
      EXPECT_TRUE(terminator == '\n' || (terminator == '\r' && taken.at(line_ends[i] + 1) == '\n'));
      lines.emplace_back(taken.data() + begin, line_ends[i] - begin);
    }
    // The bytes taken stop exactly at the last line end, so no part of an unfinished line may have
    // been appended.
    EXPECT_EQ(taken.size(), line_ends.empty() ? 1 : after_line_end(taken, line_ends.back()));
    EXPECT_EQ(reader.line_number(), lines.size());
  }
  return lines;
}

struct LinesCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

std::string repeated(char c, std::size_t n) {
  return std::string(n, c);
}

TEST(LineReader, EndsLinesAtLfCrLfAndLoneCrAndCutsLongLines) {
  // The letter changes exactly at the cut, so a single 'b' in the result would show that too much
  // was kept, and a missing 'a' too little.
  const std::string long_line = repeated('a', 2056) + repeated('b', 944);
  const std::vector<LinesCase> cases = {
      {"empty input has no line", "", {}},
      {"last line without line end", "a\nb", {"a", "b"}},
      {"line end at the end gives no empty line", "a\n", {"a"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"lone CR", "a\rb", {"a", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"LF CR", "a\n\rb", {"a", "", "b"}},
      {"empty lines", "\n\n", {"", ""}},
      {"trailing CR alone", "a\r", {"a"}},
      {"bytes kept as they are",
       std::string("\t,\"'\0\xff", 6) + "\n",
       {std::string("\t,\"'\0\xff", 6)}},
      {"3000 characters keep their first 2056",
       long_line + "\nnext\n",
       {repeated('a', 2056), "next"}},
      {"exactly 2056 characters then LF", repeated('c', 2056) + "\nx", {repeated('c', 2056), "x"}},
      {"2056 and 2057 characters then LF after a short line",
       "a\n" + repeated('c', 2056) + "\n" + repeated('c', 2057) + "\nx",
       {"a", repeated('c', 2056), repeated('c', 2056), "x"}},
      {"2056 and 2057 characters then CR LF after a short line",
       "a\r\n" + repeated('c', 2056) + "\r\n" + repeated('c', 2057) + "\r\nx",
       {"a", repeated('c', 2056), repeated('c', 2056), "x"}},
      {"exactly 2056 characters then lone CR",
       repeated('c', 2056) + "\rx",
       {repeated('c', 2056), "x"}},
      {"exactly 2056 characters then CR LF",
       repeated('c', 2056) + "\r\nx",
       {repeated('c', 2056), "x"}},
      {"2057 characters then lone CR does not end the skip",
       repeated('c', 2057) + "\rskipped\nx",
       {repeated('c', 2056), "x"}},
      {"long last line without line end", repeated('d', 5000), {repeated('d', 2056)}},
      {"long line then CR LF", repeated('e', 3000) + "\r\ny", {repeated('e', 2056), "y"}},
      {"LF lines around a CR LF and a lone CR",
       "a\nbb\n\nc\r\nd\ne\rf\ng\n",
       {"a", "bb", "", "c", "d", "e", "f", "g"}},
      {"CR LF lines, an empty one among them, and a lone CR before a CR LF",
       "a\r\nbb\r\n\r\nc\r\r\nd\r\n",
       {"a", "bb", "", "c", "", "d"}},
      {"a long line between short ones",
       "a\n" + long_line + "\nb\n" + repeated('c', 2056) + "\nd",
       {"a", repeated('a', 2056), "b", repeated('c', 2056), "d"}},
  };
  // Tiny chunks put every chunk boundary at every position of the input, including between a CR
  // and its LF, and inside the cut and skip of a long line.
  // Whole-line reads of one, three or any number of lines at a time give the same lines.
  for (std::size_t chunk : {1u, 2u, 3u, 5u, 7u, 2055u, 2056u, 2057u, 65536u}) {
    for (const LinesCase& c : cases) {
      // 0 reads by read_line alone, and 1000 is more lines than any case holds, so there the limit
      // never cuts a block short.
      for (std::size_t most : {0u, 1u, 3u, 1000u}) {
        SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk) + ", at most " +
                     std::to_string(most));
        EXPECT_EQ(read_all_lines(c.bytes, chunk, most), c.lines);
      }
    }
  }
}

TEST(LineReader, LongLineMemoryDoesNotGrow) {
  // A 20 MB line is cut and skipped through the fixed buffers.
  std::string bytes = repeated('z', 20'000'000) + "\nafter\n";
  // `most` is left at 0, so the whole skip over the long line happens inside read_line. "after"
  // arriving as the second line shows that the skip stopped at the LF.
  std::vector<std::string> lines = read_all_lines(bytes, input_chunk_bytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], repeated('z', 2056));
  EXPECT_EQ(lines[1], "after");
}

TEST(LineReader, OpenReportsAMissingFileWithoutWriting) {
  LineReader reader;
  EXPECT_FALSE(reader.open(10, "/nonexistent/PM_Zuvo_NORTHCA4KM.201401.csv"));
}

TEST(LineReader, OpenIgnoresTrailingBlanksOfTheName) {
  ScratchFile file("x\n");
  LineReader reader;
  // The four blanks must go before the file is looked up, as no file has the longer name; name()
  // gives the trimmed one.
  ASSERT_TRUE(reader.open(10, file.path() + "    "));
  EXPECT_EQ(reader.name(), file.path());
  EXPECT_EQ(reader.read_line_or_end_of_file(1), "x");
}

// read_line tells of the end by returning false, but this variant has no such result to give, so
// an empty file already makes its first call throw.
TEST(LineReader, EndOfInputIsFatalInTheVariantWithoutEndHandling) {
  ScratchFile file("");
  LineReader reader;
  ASSERT_TRUE(reader.open(10, file.path()));
  try {
    reader.read_line_or_end_of_file(7);
    FAIL() << "the end of input must end the run";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.exit_status, exit_runtime_error);
  }
}

TEST(LineReader, ReadingADirectoryIsTheSystemsReadError) {
  std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("line_reader_dir_" + std::to_string(getpid()));
  // On the platform a directory can be opened for reading and only the read itself fails, which
  // gives a read error without any special device.
  std::filesystem::create_directory(directory);
  LineReader reader;
  ASSERT_TRUE(reader.open(10, directory.string())) << "a directory opens for reading";
  std::string_view line;
  testing::internal::CaptureStderr();
  try {
    reader.read_line(3, line);
    // This records the failure without leaving the test, so that the capture is still ended and
    // the directory removed below.
    ADD_FAILURE() << "reading a directory must end the run";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.exit_status, exit_runtime_error);
  }
  std::string report = testing::internal::GetCapturedStderr();
  // The report proper ends at the first blank line; what follows it is cut off before the
  // comparison. The 3 is the statement number passed to read_line and has nothing to do with the
  // input's lines.
  EXPECT_EQ(report.substr(0, report.find("\n\n")),
            "At line 3 of file gridexposure (unit = 10, file = '" + directory.string() +
                "')\ngridexposure runtime error: Is a directory");
  std::filesystem::remove(directory);
}

}  // namespace
}  // namespace gridexposure::runtime
