// The quick read of the common data row against the general rules: a table of tricky rows, each
// loaded by load_row (quick read first) into one store and by the general rules alone into
// another, must leave the same element bits, mask, floored count, outcome and floating-point
// flags; and the quick read must take exactly the rows of the common shape.
#include "store/row_quick_read.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <variant>

#include "../runtime/scratch_file.h"
#include "runtime/floating_point_flags.h"
#include "runtime/line_fields.h"
#include "runtime/line_reader.h"
#include "store/monthly_rules.h"
#include "text/padded_digits.h"

namespace gridexposure::store {
namespace {

using grid::Domain;
using namespace std::string_literals;

constexpr int32_t year = 2015;
constexpr int32_t month = 7;
constexpr Domain domain = Domain::South;

// The header "x,y,v1,v2,...", up to five value columns.
MonthlyHeader header_of(int32_t value_columns) {
  constexpr std::string_view names[] = {"x", "y", "v1", "v2", "v3", "v4", "v5"};
  MonthlyHeader header;
  header.nfield = 2 + value_columns;
  for (int32_t i = 0; i < header.nfield; ++i) header.names[i].assign(names[i]);
  return header;
}

// Everything a row's outcome says, as one text to compare.
std::string described(const RowOutcome& outcome) {
  std::string text = "cell " + std::to_string(outcome.x) + "," + std::to_string(outcome.y) +
                     " floored " + std::to_string(outcome.floored) + " column " +
                     std::to_string(outcome.failed_column);
  if (!outcome.ending) return text;
  if (const auto* stop = std::get_if<runtime::StopEnding>(&*outcome.ending)) {
    text += " stop " + std::string(stop->code);
    for (const runtime::DiagnosticLine& line : stop->lines) {
      text += " | " + std::to_string(line.statement) + " " + line.text;
    }
    return text;
  }
  const auto& error = std::get<runtime::ErrorEnding>(*outcome.ending);
  return text + " error " + std::to_string(static_cast<int>(error.kind)) + " " +
         std::to_string(error.statement) + " " + std::to_string(error.stream) + " " +
         error.stream_name + " | " + error.message + " | " + error.activity;
}

// Two stores of the same columns, one loaded row by row by load_row, the other by the general
// rules alone; piece codes on, as a run with worker threads has them.
class BothPaths {
 public:
  explicit BothPaths(int32_t value_columns) : header_(header_of(value_columns)) {
    for (ConcentrationStore* store : {&quick_store_, &general_store_}) {
      store->create(value_columns, true);
    }
    quick_mask_.clear();
    general_mask_.clear();
  }

  // Loads `line` both ways and compares; gives whether the quick read took it.
  bool load_and_compare(const std::string& line) {
    const bool is_quick = is_common_shape(line);
    runtime::clear_floating_point_flags();
    const RowOutcome quick = load_row(reader_, line, header_, year, month, domain, quick_store_,
                                      quick_mask_, quick_row_);
    const runtime::FloatingPointFlags quick_flags = runtime::current_floating_point_flags();
    runtime::clear_floating_point_flags();
    const RowOutcome general = load_split_row(reader_, line, header_, year, month, domain,
                                              general_store_, general_mask_, general_row_);
    const runtime::FloatingPointFlags general_flags = runtime::current_floating_point_flags();
    EXPECT_EQ(described(quick), described(general));
    EXPECT_EQ(quick_flags.raised, general_flags.raised);
    EXPECT_EQ(quick_flags.is_denormal, general_flags.is_denormal);
    if (general.ending) expect_same_fields();
    if (is_store_cell(general.x, general.y)) expect_same_cell(general.x, general.y);
    return is_quick;
  }

  // The cell's every month and value column, bit for bit, and its mark.
  void expect_same_cell(int32_t x, int32_t y) const {
    const std::size_t count = static_cast<std::size_t>(quick_store_.nv()) * store_months;
    const float* quick = quick_store_.cell_values(x, y, domain);
    const float* general = general_store_.cell_values(x, y, domain);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(std::bit_cast<uint32_t>(quick[i]), std::bit_cast<uint32_t>(general[i])) << i;
    }
    EXPECT_EQ(quick_mask_.is_covered(x, y, domain), general_mask_.is_covered(x, y, domain));
  }

  // The quick read alone, on stores of its own: whether it takes the line.
  bool is_common_shape(const std::string& line) const {
    ConcentrationStore store;
    store.create(quick_store_.nv());
    CoverageMask mask;
    mask.clear();
    RowOutcome outcome;
    return load_plain_row(line, header_, year, month, domain, store, mask, outcome);
  }

  const MonthlyHeader& header() const { return header_; }
  const ConcentrationStore& store() const { return quick_store_; }

 private:
  // A row that ends the run is reported with its fields.
  void expect_same_fields() const {
    ASSERT_EQ(quick_row_.count, general_row_.count);
    for (int32_t i = 1; i <= quick_row_.count; ++i) {
      EXPECT_EQ(quick_row_.field(i), general_row_.field(i)) << i;
    }
  }

  const runtime::LineReader reader_;
  MonthlyHeader header_;
  ConcentrationStore quick_store_;
  ConcentrationStore general_store_;
  CoverageMask quick_mask_;
  CoverageMask general_mask_;
  runtime::LineFields quick_row_;
  runtime::LineFields general_row_;
};

// "36,94,1,1,...": a row of `count` fields.
std::string row_of_fields(int32_t count) {
  std::string row = "36,94";
  for (int32_t i = 3; i <= count; ++i) row += ",1";
  return row;
}

// "36,94," and `values`.
std::string row_with_value(std::string_view values) {
  std::string row = "36,94,";
  row.append(values);
  return row;
}

struct RowCase {
  std::string line;
  bool is_quick;
  const char* what;
};

// Rows of three value columns, loaded one after the other into the same stores, so that later
// rows overwrite the cells of earlier ones.
const RowCase tricky_rows[] = {
    {"36,94,4.7453,9.64255,31.7442", true, "the common row"},
    {"36,94,1.5,2.5,3.5", true, "the same cell again overwrites it"},
    {"1,1,0,0,0", true, "zeros, all floored"},
    {"102,108,-1.5,-0.25,-7", true, "negatives at the grid's last cell, all floored"},
    {"5,6,0.5,0.0000000000001,-0", true, "values above the floor and a negative zero"},
    {"007,0094,00012.50,0.000,1.", true, "leading zeros and a trailing point"},
    {"36,94,.5,-.5,5.", true, "a point first or last"},
    {"000000036,94,1,2,3", true, "nine digits of cell number"},
    {"36,94,123456789012345,0.00000000000001,99999.9999999999", true, "fifteen digits"},
    {"36,94,.000000000000001,-999999999999999,1", true, "fifteen digits after the point"},
    {"36,94,16777217,1.90711909532547,35.4565372467041", true,
     "doubles halfway between two floats, the last two not the decimals: the exact read"},
    {"0000000036,94,1,2,3", false, "ten digits of cell number"},
    {"36,94,1234567890123456,1,2", false, "sixteen digits"},
    {"36,94,0.000000000000001,1,2", false, "sixteen digits with the zero before the point"},
    {"36,94,.0000000000000001,1,2", false, "sixteen digits after the point"},
    {"36,94,99999999999999999999999999999999999999999,1,1", false, "a huge value"},
    {"36,94,+1.5,2,3", false, "a plus sign"},
    {"+36,94,1,2,3", false, "a plus sign on the cell"},
    {"36,94,--1,2,3", false, "two minus signs"},
    {"36,94,1.5e3,2,3", false, "an exponent"},
    {"36,94,1.5D-3,2,3", false, "an exponent with D"},
    {"36,94,1.5-3,2,3", false, "an exponent by its sign alone"},
    {"36,94,1e-31,1e-30,1.1e-30", false, "values below, at and above the floor"},
    {"36,94,1e-40,-1e-45,1", false, "subnormal values"},
    {"36,94,3*7,2,3", false, "a repeat factor"},
    {"36,94,3*,2,3", false, "a repeat factor with nothing after it"},
    {"36,94,0*7,2,3", false, "a zero repeat factor"},
    {"36,94,'1',2,3", false, "a quoted value"},
    {"36,94,\"1\",2,3", false, "a double-quoted value"},
    {" 36,94,1,2,3", false, "a leading blank"},
    {"36, 94,1,2,3", false, "a blank before a field"},
    {"36,94,1 ,2,3", false, "a blank after a field"},
    {"36,94,1 2,2,3", false, "a blank inside a field"},
    {"36,94,1,2,3 ", false, "a trailing blank"},
    {"36,94,1,2,3\t", false, "a trailing tab"},
    {"36\t,94,1,2,3", false, "a tab after the cell"},
    {"36,94,1,2,3\r", false, "a CR left at the end"},
    {"36,94,\r1,2,3", false, "a CR before a value"},
    {"36,94,,2,3", false, "an empty value field"},
    {"36,,1,2,3", false, "an empty cell row"},
    {"36,94,1,2,", false, "an empty last field"},
    {"36,94,/,2,3", false, "a value field that gives no value"},
    {"36,94,1/,2,3", false, "a value ended by a slash"},
    {"36,94,1;,2,3", false, "a value ended by a semicolon"},
    {"36;94,1,2,3", false, "a semicolon between the cells"},
    {"36,94,.,2,3", false, "a point alone"},
    {"36,94,-,2,3", false, "a minus alone"},
    {"36,94,1.2.3,2,3", false, "two points"},
    {"36,94,1,2", false, "too few fields"},
    {"36,94,1,2,3,4", false, "too many fields"},
    {"36,94,1,2,3,", false, "a comma at the end"},
    {"36,94", false, "the cell alone"},
    {"3", false, "one character"},
    {"", false, "an empty line"},
    {"x,y,pm25,no2,o3", false, "a header line as a row"},
    {"36,94,NaN,Inf,-Infinity", false, "NaN and infinities"},
    {"36,94,nan(1),inf,-INF", false, "NaN with text and infinities in other cases"},
    {"36.0,94,1,2,3", false, "a cell number with a point"},
    {"-36,94,1,2,3", false, "a negative cell number"},
    {"2147483648,94,1,2,3", false, "a cell number beyond 32 bits"},
    {"0,94,1,2,3", false, "cell column 0"},
    {"103,94,1,2,3", false, "a cell column past the grid"},
    {"36,0,1,2,3", false, "cell row 0"},
    {"36,109,1,2,3", false, "a cell row past the grid"},
    {"36,94,1\xfa,2,3", false, "a high byte after a value"},
    {row_with_value(std::string(40, '1')), false, "a value field past 32 characters"},
    {row_with_value("1,2,3" + std::string(2048, ' ')), false, "a long run of trailing blanks"},
    {row_of_fields(101), false, "more than 100 fields"},
};

TEST(RowQuickRead, LoadsTrickyRowsAsTheGeneralRulesDo) {
  BothPaths paths(3);
  for (const RowCase& c : tricky_rows) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(paths.load_and_compare(c.line), c.is_quick);
  }
}

// Every place of the point in every count of digits up to one too many, with and without a
// sign, in each value column: fewer than eight digits about the point are read in one step, more
// part by part, and the two meet at eight.
TEST(RowQuickRead, ReadsThePointAnywhereAsTheGeneralRulesDo) {
  BothPaths paths(3);
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> any_digit(0, 9);
  int column = 0;
  for (int count = 1; count <= 16; ++count) {
    for (int point = -1; point <= count; ++point) {
      for (const char* sign : {"", "-"}) {
        std::string value = sign;
        for (int i = 0; i < count; ++i) {
          if (i == point) value += '.';
          value += static_cast<char>('0' + any_digit(random));
        }
        if (point == count) value += '.';
        std::string values[3] = {"1.5", "22.75", "0.125"};
        values[column] = value;
        column = (column + 1) % 3;
        const std::string line = "36,94," + values[0] + "," + values[1] + "," + values[2];
        SCOPED_TRACE(line);
        EXPECT_EQ(paths.load_and_compare(line), count <= text::most_padded_real_digits);
      }
    }
  }
}

// One and five value columns: the quick read takes a row of the header's field count only.
TEST(RowQuickRead, TakesOnlyTheHeadersFieldCount) {
  struct Case {
    int32_t value_columns;
    std::string line;
    bool is_quick;
  };
  const Case cases[] = {
      {1, "36,94,2.5", true},       {1, "36,94", false},         {1, "36,94,2.5,3", false},
      {5, "36,94,1,2,3,4,5", true}, {5, "36,94,1,2,3,4", false}, {5, "36,94,1,2,3,4,5,6", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    BothPaths paths(c.value_columns);
    EXPECT_EQ(paths.load_and_compare(c.line), c.is_quick);
  }
}

// The floored count and the floor itself, as the rules define them, in the elements the row
// names: value column first, then month, year and cell.
TEST(RowQuickRead, RaisesValuesAtOrBelowTheFloor) {
  BothPaths paths(3);
  ASSERT_TRUE(paths.load_and_compare("12,34,0,-2.5,0.75"));
  RowOutcome outcome;
  ConcentrationStore store;
  store.create(3);
  CoverageMask mask;
  mask.clear();
  ASSERT_TRUE(load_plain_row("12,34,0,-2.5,0.75", paths.header(), year, month, domain, store, mask,
                             outcome));
  EXPECT_EQ(outcome.x, 12);
  EXPECT_EQ(outcome.y, 34);
  EXPECT_EQ(outcome.floored, 2);
  EXPECT_FALSE(outcome.ending);
  const std::size_t at = store.offset(1, month, year, 12, 34, domain);
  EXPECT_EQ(store.element(at), grid::smallest_concentration);
  EXPECT_EQ(store.element(at + 1), grid::smallest_concentration);
  EXPECT_EQ(store.element(at + 2), 0.75f);
  EXPECT_TRUE(mask.is_covered(12, 34, domain));
  EXPECT_FALSE(mask.is_covered(12, 34, Domain::North));
}

// A row the quick read leaves loads nothing: not even the values before the field that makes it
// unusual, which the general rules may never reach.
TEST(RowQuickRead, LeavesAnUnusualRowUntouched) {
  const MonthlyHeader header = header_of(3);
  ConcentrationStore store;
  store.create(3);
  CoverageMask mask;
  mask.clear();
  for (const std::string& line : {"12,34,5,6,7,8"s, "12,34,5,6,7e0"s, "12,34,5,6, 7"s}) {
    SCOPED_TRACE(line);
    RowOutcome outcome;
    EXPECT_FALSE(load_plain_row(line, header, year, month, domain, store, mask, outcome));
    const float* cell = store.cell_values(12, 34, domain);
    for (int32_t i = 0; i < 3 * store_months; ++i) ASSERT_EQ(std::bit_cast<uint32_t>(cell[i]), 0u);
    EXPECT_FALSE(mask.is_covered(12, 34, domain));
  }
}

// The row is the view it is given: digits, a point or a comma that follow it in memory are no
// part of its last field, wherever they stand after it.
TEST(RowQuickRead, ReadsNothingPastTheRowsEnd) {
  const MonthlyHeader header = header_of(3);
  const std::string row = "12,34,5,6.25,71";
  for (const std::string& after : {"234567"s, ".5"s, ",8"s, "9999999999999999"s}) {
    SCOPED_TRACE(after);
    const std::string text = row + after;
    ConcentrationStore store;
    store.create(3);
    CoverageMask mask;
    mask.clear();
    RowOutcome outcome;
    ASSERT_TRUE(load_plain_row(std::string_view(text).substr(0, row.size()), header, year, month,
                               domain, store, mask, outcome));
    const std::size_t at = store.offset(1, month, year, 12, 34, domain);
    EXPECT_EQ(store.element(at + 1), 6.25f);
    EXPECT_EQ(store.element(at + 2), 71.0f);
  }
}

using testing_files::ScratchFile;

// A file's rows loaded into a store of its own: the ending, the reader's line count at the end and
// the floating-point flags.
struct FileLoad {
  ConcentrationStore store;
  CoverageMask mask;
  std::string ending;
  std::size_t lines_read = 0;
  runtime::FloatingPointFlags flags;
};

std::string described(const std::optional<runtime::Ending>& ending) {
  RowOutcome outcome;
  outcome.ending = ending;
  return ending ? described(outcome) : "none";
}

// The rows by load_rows, the plain ones read ahead loaded where they lie; or one line after the
// other by the general rules alone.
void load_file(const std::string& path, std::size_t chunk_bytes, bool is_in_place, FileLoad& load,
               int32_t value_columns = 3, bool with_piece_codes = true) {
  const MonthlyHeader header = header_of(value_columns);
  load.store.create(value_columns, with_piece_codes);
  load.mask.clear();
  runtime::LineReader reader(chunk_bytes);
  ASSERT_TRUE(reader.open(10, path));
  runtime::clear_floating_point_flags();
  if (is_in_place) {
    load.ending = described(load_rows(reader, header, year, month, domain, load.store, load.mask));
  } else {
    std::string_view line;
    runtime::LineFields row;
    while (reader.read_line(1, line)) {
      RowOutcome outcome =
          load_split_row(reader, line, header, year, month, domain, load.store, load.mask, row);
      if (outcome.ending) {
        load.ending = described(outcome.ending);
        break;
      }
    }
    if (load.ending.empty()) load.ending = "none";
  }
  load.flags = runtime::current_floating_point_flags();
  load.lines_read = reader.line_number();
}

// Plain rows with LF and CR LF ends, floored, exact, tied and long values, and a cell twice.
std::string plain_rows(int count, std::mt19937& random, int32_t value_columns = 3) {
  const char* const values[] = {
      "12.35",  "0.5",       "-3.25", "0",         "1234.5678", "0.000123456789012", "7",
      "99.995", "1.0000001", "0.1",   "1234567.8", "0.1234567", "12.345678",         "-.1234567"};
  std::uniform_int_distribution<int> any_value(0, std::size(values) - 1);
  std::uniform_int_distribution<int> any_x(1, 102);
  std::uniform_int_distribution<int> any_y(1, 108);
  std::string rows;
  for (int i = 0; i < count; ++i) {
    rows += std::to_string(any_x(random)) + "," + std::to_string(any_y(random));
    for (int v = 0; v < value_columns; ++v) rows += std::string(",") + values[any_value(random)];
    rows += i % 7 == 3 ? "\r\n" : "\n";
  }
  return rows;
}

// The same ending, line count, flags, element bits, piece codes and mask.
void expect_same_load(const FileLoad& in_place, const FileLoad& by_rules) {
  EXPECT_EQ(in_place.ending, by_rules.ending);
  EXPECT_EQ(in_place.lines_read, by_rules.lines_read);
  EXPECT_EQ(in_place.flags.raised, by_rules.flags.raised);
  EXPECT_EQ(in_place.flags.is_denormal, by_rules.flags.is_denormal);
  const ConcentrationStore& store = in_place.store;
  const std::size_t count =
      static_cast<std::size_t>(store.nv()) * static_cast<std::size_t>(elements_per_value_column);
  const float* values = store.cell_values(1, 1, Domain::North);
  const float* rule_values = by_rules.store.cell_values(1, 1, Domain::North);
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ(std::bit_cast<uint32_t>(values[i]), std::bit_cast<uint32_t>(rule_values[i])) << i;
  }
  if (store.has_piece_codes()) {
    const uint16_t* codes = store.cell_codes(1, 1, Domain::North);
    const uint16_t* rule_codes = by_rules.store.cell_codes(1, 1, Domain::North);
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(codes[i], rule_codes[i]) << i;
  }
  for (int32_t y = 1; y <= grid::cell_rows; ++y) {
    for (int32_t x = 1; x <= grid::cell_columns; ++x) {
      ASSERT_EQ(in_place.mask.is_covered(x, y, domain), by_rules.mask.is_covered(x, y, domain));
    }
  }
}

TEST(RowQuickRead, LoadsAFileWhereItsRowsLieAsTheRulesLoadItLineByLine) {
  std::mt19937 random(24);
  const std::string rows = plain_rows(300, random);
  const std::string more = plain_rows(300, random);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"plain rows", rows + more},
      {"the last row without a line end", rows + "5,6,1.5,2.5,3.5"},
      {"a lone CR, which ends a line of its own", rows + "5,6,1,2,3\r7,8,1,2,3\n" + more},
      {"a row of another shape among plain rows", rows + "5,6,1e-3,2,3\n" + more},
      {"blanks and a tab", rows + "5,6, 1,2,3\n9,9,1,\t2,3\n" + more},
      {"a cell outside the store", rows + "0,6,1,2,3\n" + more},
      {"a row of four fields, which stops the run", rows + "5,6,1,2\n" + more},
      {"a value that is no number, a fatal error", rows + "5,6,1,x,3\n" + more},
      {"a blank line", rows + "\n" + more},
      {"digits and a point after the last line", rows + "5,6,1,2,3\n123456789.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchFile file(c.bytes);
    // Chunks that cut rows anywhere, and one that holds the whole file.
    for (const std::size_t chunk_bytes :
         {std::size_t{7}, std::size_t{64}, std::size_t{1000}, runtime::input_chunk_bytes}) {
      SCOPED_TRACE(chunk_bytes);
      FileLoad in_place;
      FileLoad by_rules;
      load_file(file.path(), chunk_bytes, true, in_place);
      load_file(file.path(), chunk_bytes, false, by_rules);
      expect_same_load(in_place, by_rules);
    }
  }
}

// Each count of value columns the loader unrolls for, and one more, with and without piece codes.
TEST(RowQuickRead, LoadsAFileOfAnyColumnCountAsTheRulesDo) {
  for (int32_t value_columns = 1; value_columns <= 5; ++value_columns) {
    for (const bool with_piece_codes : {true, false}) {
      SCOPED_TRACE(value_columns);
      SCOPED_TRACE(with_piece_codes);
      std::mt19937 random(value_columns);
      const ScratchFile file(plain_rows(200, random, value_columns) + "5,6,1e-3\n" +
                             plain_rows(200, random, value_columns));
      FileLoad in_place;
      FileLoad by_rules;
      const std::size_t chunk_bytes = runtime::input_chunk_bytes;
      load_file(file.path(), chunk_bytes, true, in_place, value_columns, with_piece_codes);
      load_file(file.path(), chunk_bytes, false, by_rules, value_columns, with_piece_codes);
      expect_same_load(in_place, by_rules);
    }
  }
}

}  // namespace
}  // namespace gridexposure::store
