// Fuzz target of the quick read of a monthly data row: any bytes as rows of a monthly file, each
// loaded by load_row (the quick read first) into one store and by the general rules alone into
// another.
//
// Input: byte 0 picks the file's value columns (1, 2, 3 or 5: its header "x,y,v1,...") from its
// low two bits and its domain (North or South) from the next; the rest, cut at LF, are the rows.
// Every row is copied into a heap block of exactly its size, so that AddressSanitizer catches a
// read one byte past it. The stores of each column count live across inputs, as a file's rows
// overwrite the cells of earlier ones.
//
// Checked on every row: the same outcome (cell, floored count, the failed field's column and the
// ending, stop lines and error text included), the same fields of a row that ends the run, the
// same floating-point flags raised, and the same bits in every element of the row's cell and of
// the cell its first two fields name, with the same marks in the mask. After the last row: both
// stores and masks whole, bit for bit.
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "runtime/floating_point_flags.h"
#include "runtime/line_fields.h"
#include "runtime/line_reader.h"
#include "store/concentration_store.h"
#include "store/monthly_rules.h"

namespace {

namespace store = gridexposure::store;
namespace runtime = gridexposure::runtime;
using gridexposure::grid::Domain;

constexpr int32_t year = 2016;
constexpr int32_t month = 2;

store::MonthlyHeader header_of(int32_t value_columns) {
  constexpr std::string_view names[] = {"x", "y", "v1", "v2", "v3", "v4", "v5"};
  store::MonthlyHeader header;
  header.nfield = 2 + value_columns;
  for (int32_t i = 0; i < header.nfield; ++i) header.names[i].assign(names[i]);
  return header;
}

// Everything a row's outcome says, as one text to compare.
std::string described(const store::RowOutcome& outcome) {
  std::string text = std::to_string(outcome.x) + "," + std::to_string(outcome.y) + " floored " +
                     std::to_string(outcome.floored) + " column " +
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

// The cell a row's first two fields name when both start with digits, whatever follows them:
// the only cell a quick read of the row could reach.
bool named_cell(std::string_view line, int32_t& x, int32_t& y) {
  const char* const end = line.data() + line.size();
  const auto [x_end, x_error] = std::from_chars(line.data(), end, x);
  if (x_error != std::errc{} || x_end == end || *x_end != ',') return false;
  const auto [y_end, y_error] = std::from_chars(x_end + 1, end, y);
  return y_error == std::errc{} && store::is_store_cell(x, y);
}

// Two stores of one column count and their masks: one loaded by load_row, one by the rules alone.
struct BothPaths {
  explicit BothPaths(int32_t value_columns) : header(header_of(value_columns)) {
    quick_store.create(value_columns, true);
    general_store.create(value_columns, true);
    quick_mask.clear();
    general_mask.clear();
  }

  void check_cell(int32_t x, int32_t y, Domain domain) const {
    const std::size_t count = static_cast<std::size_t>(quick_store.nv()) * store::store_months;
    FUZZ_CHECK(std::memcmp(quick_store.cell_values(x, y, domain),
                           general_store.cell_values(x, y, domain), count * sizeof(float)) == 0,
               "cell %d, %d holds other values than the rules load", x, y);
    FUZZ_CHECK(quick_mask.is_covered(x, y, domain) == general_mask.is_covered(x, y, domain),
               "cell %d, %d is marked %d, by the rules %d", x, y,
               quick_mask.is_covered(x, y, domain), general_mask.is_covered(x, y, domain));
  }

  void check_whole() const {
    const std::size_t count =
        static_cast<std::size_t>(quick_store.nv()) * store::elements_per_value_column;
    FUZZ_CHECK(
        std::memcmp(quick_store.cell_values(1, 1, Domain::North),
                    general_store.cell_values(1, 1, Domain::North), count * sizeof(float)) == 0,
        "the stores differ");
    for (const Domain domain : {Domain::North, Domain::South}) {
      for (int32_t y = 1; y <= gridexposure::grid::cell_rows; ++y) {
        for (int32_t x = 1; x <= gridexposure::grid::cell_columns; ++x) {
          FUZZ_CHECK(quick_mask.is_covered(x, y, domain) == general_mask.is_covered(x, y, domain),
                     "cell %d, %d is marked otherwise than by the rules", x, y);
        }
      }
    }
  }

  const runtime::LineReader reader;
  const store::MonthlyHeader header;
  store::ConcentrationStore quick_store;
  store::ConcentrationStore general_store;
  store::CoverageMask quick_mask;
  store::CoverageMask general_mask;
  runtime::LineFields quick_row;
  runtime::LineFields general_row;
};

void check_row(BothPaths& paths, std::string_view line, Domain domain) {
  runtime::clear_floating_point_flags();
  const store::RowOutcome quick =
      store::load_row(paths.reader, line, paths.header, year, month, domain, paths.quick_store,
                      paths.quick_mask, paths.quick_row);
  const runtime::FloatingPointFlags quick_flags = runtime::current_floating_point_flags();
  runtime::clear_floating_point_flags();
  const store::RowOutcome general =
      store::load_split_row(paths.reader, line, paths.header, year, month, domain,
                            paths.general_store, paths.general_mask, paths.general_row);
  const runtime::FloatingPointFlags general_flags = runtime::current_floating_point_flags();
  const std::string quick_text = described(quick);
  const std::string general_text = described(general);
  FUZZ_CHECK(quick_text == general_text, "outcome %s; the rules' %s", quick_text.c_str(),
             general_text.c_str());
  FUZZ_CHECK(quick_flags.raised == general_flags.raised &&
                 quick_flags.is_denormal == general_flags.is_denormal,
             "flags %#x (denormal %d); the rules' %#x (%d)", quick_flags.raised,
             quick_flags.is_denormal, general_flags.raised, general_flags.is_denormal);
  if (general.ending) {
    FUZZ_CHECK(paths.quick_row.count == paths.general_row.count, "field counts differ");
    for (int32_t i = 1; i <= paths.quick_row.count; ++i) {
      FUZZ_CHECK(paths.quick_row.field(i) == paths.general_row.field(i), "field %d differs", i);
    }
  }
  if (store::is_store_cell(general.x, general.y)) paths.check_cell(general.x, general.y, domain);
  int32_t x = 0;
  int32_t y = 0;
  if (named_cell(line, x, y)) paths.check_cell(x, y, domain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static BothPaths one(1);
  static BothPaths two(2);
  static BothPaths three(3);
  static BothPaths five(5);
  BothPaths* const by_columns[] = {&one, &two, &three, &five};
  BothPaths& paths = *by_columns[data[0] & 3];
  const Domain domain = (data[0] & 4) != 0 ? Domain::South : Domain::North;
  const std::string_view lines(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t begin = 0;
  while (begin <= lines.size()) {
    std::size_t end = lines.find('\n', begin);
    if (end == std::string_view::npos) end = lines.size();
    const std::size_t length = end - begin;
    auto bytes = std::make_unique<char[]>(length);
    lines.copy(bytes.get(), length, begin);
    check_row(paths, {bytes.get(), length}, domain);
    begin = end + 1;
  }
  paths.check_whole();
  return 0;
}
