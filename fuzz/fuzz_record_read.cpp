// Fuzz target of the quick read of a record line: any bytes as lines, each judged by the quick
// read and by the general rules, over the plain columns or over columns with a name first and a
// note last.
//
// Input: byte 0 picks the columns (even: "idnumber,year.in,month.in,year.out,month.out,latitude,
// longitude"; odd: a name column first and a note column last); the rest, cut at LF, are the
// lines. Every line is copied into a heap block of exactly its size, so that AddressSanitizer
// catches a read one byte past it.
//
// Checked on every line the quick read answers: the rules give the same outcome, field for
// field: the verdict, the reason a record is passed over, what was located and read, the
// latitude and longitude and their projected position bit for bit, and the record's id, dates,
// cell and domain. And the quick read of each line where it lies among the others (followed by
// its LF, the lines after it and the quick read's margin, as in a chunk of records; a line
// ending in CR also without the CR, followed by its CR LF) answers exactly when the quick read
// of the line alone does, with the same outcome.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "exposure/record_quick_read.h"
#include "exposure/record_rules.h"
#include "fuzz_check.h"
#include "runtime/line_fields.h"
#include "runtime/line_reader.h"

namespace {

namespace exposure = gridexposure::exposure;
using gridexposure::grid::Domain;

exposure::PeriodColumns columns_of(bool has_name_and_note) {
  const int32_t first = has_name_and_note ? 2 : 1;
  exposure::PeriodColumns c;
  c.icol_id = first;
  c.icol_year_in = first + 1;
  c.icol_month_in = first + 2;
  c.icol_year_out = first + 3;
  c.icol_month_out = first + 4;
  c.icol_lat = first + 5;
  c.icol_lon = first + 6;
  c.field_count = has_name_and_note ? 9 : 7;
  return c;
}

// Data on North (36, 94), the cell of 38.5, -121.5, South (65, 38), the cell of 34, -118, and
// North (57, 53), the origin's; every other cell has none.
const gridexposure::store::CoverageMask& mask() {
  static const auto* const marked = [] {
    auto* m = new gridexposure::store::CoverageMask;
    m->clear();
    m->mark(36, 94, Domain::North);
    m->mark(65, 38, Domain::South);
    m->mark(57, 53, Domain::North);
    return m;
  }();
  return *marked;
}

template <typename Number>
auto bits(Number value) {
  if constexpr (sizeof(Number) == 4) {
    return std::bit_cast<uint32_t>(value);
  } else {
    return std::bit_cast<uint64_t>(value);
  }
}

void check_same(const exposure::RecordOutcome& quick, const exposure::RecordOutcome& full) {
  FUZZ_CHECK(quick.verdict == full.verdict, "verdict %d, the rules' %d",
             static_cast<int>(quick.verdict), static_cast<int>(full.verdict));
  FUZZ_CHECK(quick.pass_over == full.pass_over, "passed over for %d, by the rules for %d",
             static_cast<int>(quick.pass_over), static_cast<int>(full.pass_over));
  FUZZ_CHECK(quick.is_located == full.is_located && quick.has_dates == full.has_dates &&
                 quick.has_position == full.has_position,
             "located %d, dates %d, position %d; the rules' %d, %d, %d", quick.is_located,
             quick.has_dates, quick.has_position, full.is_located, full.has_dates,
             full.has_position);
  FUZZ_CHECK(bits(quick.lat_deg) == bits(full.lat_deg) && bits(quick.lon_deg) == bits(full.lon_deg),
             "latitude, longitude %.9g, %.9g; the rules' %.9g, %.9g", quick.lat_deg, quick.lon_deg,
             full.lat_deg, full.lon_deg);
  const exposure::PlacedRecord& q = quick.record;
  const exposure::PlacedRecord& f = full.record;
  FUZZ_CHECK(q.id == f.id && q.iyear_in == f.iyear_in && q.imonth_in == f.imonth_in &&
                 q.iyear_out == f.iyear_out && q.imonth_out == f.imonth_out,
             "id %d, dates %d/%d to %d/%d; the rules' %d, %d/%d to %d/%d", q.id, q.imonth_in,
             q.iyear_in, q.imonth_out, q.iyear_out, f.id, f.imonth_in, f.iyear_in, f.imonth_out,
             f.iyear_out);
  FUZZ_CHECK(q.x == f.x && q.y == f.y && q.domain == f.domain,
             "cell %d, %d of domain %d; the rules' %d, %d of %d", q.x, q.y,
             static_cast<int>(q.domain), f.x, f.y, static_cast<int>(f.domain));
}

// The rules and the quick read over one set of columns, made once.
struct Judges {
  explicit Judges(bool has_name_and_note)
      : columns(columns_of(has_name_and_note)), rules(columns, mask(), input) {}
  const exposure::PeriodColumns columns;
  const gridexposure::runtime::LineReader input;
  const exposure::RecordRules rules;
};

using Seam = exposure::RecordRulesTestSeam;

void check_in_place(const exposure::RecordRules& rules, std::string_view line,
                    std::string_view line_where_it_lies) {
  exposure::RecordOutcome alone;
  exposure::RecordOutcome in_place;
  const bool is_answered = Seam::quickly(rules, line, alone);
  FUZZ_CHECK(
      Seam::quickly(rules, exposure::LineInPlace{line_where_it_lies}, in_place) == is_answered,
      "the line is answered alone: %d, where it lies: %d", is_answered, !is_answered);
  if (!is_answered) return;
  const exposure::PlacedRecord& a = alone.record;
  const exposure::PlacedRecord& b = in_place.record;
  FUZZ_CHECK(alone.verdict == in_place.verdict && alone.pass_over == in_place.pass_over &&
                 alone.is_located == in_place.is_located &&
                 bits(alone.lat_deg) == bits(in_place.lat_deg) &&
                 bits(alone.lon_deg) == bits(in_place.lon_deg) && a.id == b.id &&
                 a.iyear_in == b.iyear_in && a.imonth_in == b.imonth_in &&
                 a.iyear_out == b.iyear_out && a.imonth_out == b.imonth_out && a.x == b.x &&
                 a.y == b.y && a.domain == b.domain,
             "the line read where it lies gives another outcome than read alone");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const Judges plain(false);
  static const Judges with_name_and_note(true);
  const Judges& judges = data[0] % 2 == 1 ? with_name_and_note : plain;
  const exposure::RecordRules& rules = judges.rules;
  gridexposure::runtime::LineFields row;
  const std::string_view lines(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The lines as a chunk of records holds them: an LF after the last, then the margin.
  const std::size_t chunk_size = lines.size() + 1 + exposure::quick_read_margin;
  auto chunk = std::make_unique<char[]>(chunk_size);
  lines.copy(chunk.get(), lines.size());
  chunk[lines.size()] = '\n';
  std::size_t begin = 0;
  while (begin <= lines.size()) {
    std::size_t end = lines.find('\n', begin);
    if (end == std::string_view::npos) end = lines.size();
    const std::size_t length = end - begin;
    auto bytes = std::make_unique<char[]>(length);
    lines.copy(bytes.get(), length, begin);
    const std::string_view line(bytes.get(), length);
    exposure::RecordOutcome quick_outcome;
    if (Seam::quickly(rules, line, quick_outcome)) {
      check_same(quick_outcome, Seam::by_steps(rules, line, row));
    }
    check_in_place(rules, line, {chunk.get() + begin, length});
    // A line ended by CR LF, as the line reader gives it: without its CR, followed by it.
    if (length > 0 && line.back() == '\r') {
      check_in_place(rules, line.substr(0, length - 1), {chunk.get() + begin, length - 1});
    }
    begin = end + 1;
  }
  return 0;
}
