// gridcheck's files: what they hold, the disk space they keep, and a disk that fills up; and the
// integer text of their rows.
#include "check/table_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "check/queued_writes.h"
#include "e2e/harness/run_binary.h"
#include "e2e/harness/small_disk.h"

namespace gridexposure::check {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t mib = std::size_t{1} << 20;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Piece `k` of a table written in pieces: its bytes tell where in the table they stand.
std::string piece(std::size_t k, std::size_t size) {
  std::string bytes(size, static_cast<char>('a' + k % 26));
  bytes.replace(0, std::to_string(k).size(), std::to_string(k));
  bytes.back() = '\n';
  return bytes;
}

// Rows in the ways the record stage writes them: small texts through the buffer, and blocks of
// a chunk's rows written out as they are.
std::string write_rows(TableOutput& table, std::size_t pieces) {
  std::string expected;
  for (std::size_t k = 0; k < pieces; ++k) {
    const std::string bytes = piece(k, k % 3 == 0 ? 100 : 300'000 + k);
    if (k % 3 == 0) {
      table.text(bytes);
    } else {
      table.block(bytes);
    }
    expected += bytes;
  }
  return expected;
}

// The disk space a file is given ahead of its writes goes back when it is closed, and when it is
// dropped without closing (gridcheck ending on another failure): a file keeps no more space than
// its bytes need.
std::string integer_text(int64_t value) {
  char text[most_integer_characters];
  return {text, put_integer_text(text, value)};
}

std::string to_chars_text(int64_t value) {
  char text[most_integer_characters];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// The quick integer text is std::to_chars's: every value below ten million and its negative, the
// digit-count bounds and their neighbours, both ends of 32 and 64 bits, and random 64-bit values.
TEST(IntegerText, IsTheTextOfToChars) {
  const int64_t swept = std::getenv("GRIDEXPOSURE_SANITIZED") != nullptr ? 1'000'000 : 10'000'000;
  for (int64_t value = 0; value < swept; ++value) {
    ASSERT_EQ(integer_text(value), to_chars_text(value));
    ASSERT_EQ(integer_text(-value), to_chars_text(-value));
  }
  std::vector<int64_t> edges = {
      std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
      std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
      std::numeric_limits<uint32_t>::max()};
  for (int64_t power = 1; power <= std::numeric_limits<int64_t>::max() / 10; power *= 10) {
    for (const int64_t value : {power - 1, power, power + 1, power * 10 - 1}) {
      edges.push_back(value);
      edges.push_back(-value);
    }
  }
  for (const int64_t value : edges) EXPECT_EQ(integer_text(value), to_chars_text(value));
  std::mt19937_64 bits(2016);
  for (int i = 0; i < 1'000'000; ++i) {
    const auto value = static_cast<int64_t>(bits() >> (bits() % 64));
    ASSERT_EQ(integer_text(value), to_chars_text(value));
  }
}

// A field is quoted exactly when it holds a comma, a quote, a CR or an LF, a quote doubled.
TEST(CsvField, IsQuotedWhereItMustBe) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"100001", "100001"},
      {"not checked by the run: log_average_marker4",
       "not checked by the run: log_average_marker4"},
      {"a,b", "\"a,b\""},
      {"say \"no\"", "\"say \"\"no\"\"\""},
      {"a\rb", "\"a\rb\""},
      {"a\nb", "\"a\nb\""},
      {"tab\tand space", "tab\tand space"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(csv_field(value), expected);
    TableOutput table(TableOutput::in_memory);
    table.field(value);
    EXPECT_EQ(table.bytes(), expected);
  }
}

// Short fields are checked and copied a word at a time: each byte that needs quotes, and bytes
// near them that do not (below 0x2d, or above 0x7f), in every place of fields of 0 to 20 bytes,
// come out as the byte-by-byte rule has them.
TEST(CsvField, EveryPlaceOfEveryByteInShortFields) {
  const char bytes[] = {',', '"', '\r', '\n', ' ', '+', '\t', '\0', '\x7f', '\x80', '\xe9', '-'};
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t place = 0; place < length; ++place) {
      for (const char byte : bytes) {
        std::string value(length, '7');
        value[place] = byte;
        const bool is_quoted = byte == ',' || byte == '"' || byte == '\r' || byte == '\n';
        std::string expected = value;
        if (byte == '"') expected.insert(place, 1, '"');
        if (is_quoted) expected = "\"" + expected + "\"";
        SCOPED_TRACE(testing::Message()
                     << "length " << length << ", byte " << int{byte} << " at " << place);
        TableOutput table(TableOutput::in_memory);
        table.field(value);
        ASSERT_EQ(table.bytes(), expected);
      }
    }
  }
}

TEST(TableOutputFile, KeepsNoDiskSpaceBeyondItsEnd) {
  for (const bool is_closed : {true, false}) {
    SCOPED_TRACE(is_closed ? "closed" : "dropped");
    const e2e::ScratchDirectory folder("table_output");
    const fs::path path = folder.path() / "long.csv";
    std::string expected;
    {
      TableOutput table;
      ASSERT_TRUE(TableOutput::open_file(path, table));
      expected = write_rows(table, 40);
      if (is_closed) {
        EXPECT_TRUE(table.close());
      } else {
        EXPECT_TRUE(table.flush());
      }
    }
    EXPECT_EQ(read_file(path), expected);
    EXPECT_LE(e2e::allocated_bytes(path), expected.size() + 64 * 1024);
  }
}

// A disk that takes part of a file and then refuses more: the failure is kept with its error
// number and the file holds a prefix of its rows, the part that fits. On a disk of 4 MiB no space
// can be given ahead at all; on one of 80 MiB the first 64 MiB are, the next are not.
TEST(TableOutputFile, ADiskThatFillsUpLeavesAPrefix) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  struct Case {
    std::string disk_size;
    std::size_t disk_bytes;
  };
  for (const Case& disk_case : {Case{"4m", 4 * mib}, Case{"80m", 80 * mib}}) {
    SCOPED_TRACE("disk of " + disk_case.disk_size);
    const e2e::ScratchDirectory folder("table_output");
    const e2e::SmallDisk disk(folder.path() / "disk", disk_case.disk_size);
    if (!disk.is_mounted()) GTEST_SKIP() << "no tmpfs could be mounted: " << disk.error();
    const fs::path path = folder.path() / "disk" / "long.csv";
    TableOutput table;
    ASSERT_TRUE(TableOutput::open_file(path, table));
    std::string expected;
    for (std::size_t k = 0; expected.size() < disk_case.disk_bytes + 8 * mib; ++k) {
      const std::string bytes = piece(k, mib + k);
      table.block(bytes);
      expected += bytes;
    }
    EXPECT_FALSE(table.close());
    EXPECT_EQ(table.error_number(), ENOSPC);
    const std::string held = read_file(path);
    EXPECT_GT(held.size(), disk_case.disk_bytes * 3 / 4) << "the disk took part of the file";
    EXPECT_TRUE(expected.starts_with(held)) << "the file is not a prefix of its rows";
  }
}

// Pieces handed to a queue are written in the order given, each waited for by its ticket, while
// the pieces after it may still be going out.
TEST(QueuedWrites, WritesThePiecesInTheOrderQueued) {
  const e2e::ScratchDirectory folder("table_output");
  const fs::path path = folder.path() / "averages.csv";
  TableOutput table;
  ASSERT_TRUE(TableOutput::open_file(path, table));
  std::vector<std::string> pieces;
  for (std::size_t k = 0; k < 200; ++k) pieces.push_back(piece(k, 70'000 + 37 * k));
  std::string expected;
  {
    QueuedWrites queue(table);
    uint64_t ticket = 0;
    for (const std::string& bytes : pieces) {
      ticket = queue.add(bytes);
      expected += bytes;
    }
    queue.wait_for(ticket);
    EXPECT_EQ(fs::file_size(path), expected.size());
  }
  EXPECT_TRUE(table.close());
  EXPECT_EQ(read_file(path), expected);
}

}  // namespace
}  // namespace gridexposure::check
