// Fuzz target of the field splitter: any bytes as a line, split with any field width and any
// array capacities, against the splitter's own algorithm written out step by step.
//
// Input: byte 0 gives the field width (0..40), byte 1 the capacity of the field array (0..100),
// byte 2 that of the which-separator list (0..101), byte 3 the separator set (",", one byte, two
// bytes, or none), the following zero to two bytes the separators themselves; the rest is the
// line. Every array is a heap block of exactly its size, so that AddressSanitizer catches a
// write or read one element past it.
//
// Checked on every input:
//  - the outcome is `fits` exactly when the reference's fields fit both arrays;
//  - field_count never exceeds the capacity, and the fields written equal the reference's;
//  - every field is empty or a view into the line of at most `width` bytes, without leading or
//    trailing blanks;
//  - the which-separator list holds the reference's separator numbers at positions 1 to the
//    count of fields that end at a separator, and nothing is written anywhere else (position 0,
//    the final field's position and beyond keep their fill);
//  - without a blank among the separators, the line padded with blanks to the 2056 characters
//    of the line buffer splits into the same fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "runtime/line_reader.h"
#include "text/field_splitter.h"

namespace {

using gridexposure::text::parse;
using gridexposure::text::SplitOutcome;

constexpr int32_t unwritten = -99;

// The fields of a line by the splitter's rules, one step of the description at a time, with
// positions counted from 1 as there. Fields are kept cut to the width, without trailing blanks.
struct ReferenceSplit {
  std::vector<std::string> fields;
  std::vector<int32_t> which_separator;  // [k - 1]: number of the separator that ends field k
};

std::size_t first_non_blank(std::string_view text) {  // from 1; size when all blank
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ' ') return i + 1;
  }
  return text.size();
}

std::size_t last_non_blank(std::string_view text) {  // from 1; 1 when all blank
  for (std::size_t i = text.size(); i > 0; --i) {
    if (text[i - 1] != ' ') return i;
  }
  return 1;
}

std::string as_field(std::string_view piece, std::size_t width) {
  std::string field(piece.substr(0, width));
  while (!field.empty() && field.back() == ' ') field.pop_back();
  return field;
}

ReferenceSplit reference_split(std::string_view line, std::string_view separators,
                               std::size_t width) {
  ReferenceSplit split;
  if (line.empty()) return split;
  const std::size_t length = line.size();
  std::size_t p = first_non_blank(line);
  bool is_rest_empty = false;
  for (;;) {
    std::string_view rest = line.substr(p - 1);
    std::size_t best = 0;
    int32_t chosen = 0;
    for (std::size_t j = 0; j < separators.size(); ++j) {
      std::size_t found = rest.find(separators[j]);
      std::size_t offset = found == std::string_view::npos ? 0 : found + 1;
      if (offset != 0 && (best == 0 || offset < best)) {
        best = offset;
        chosen = static_cast<int32_t>(j + 1);
      }
    }
    if (best == 0) break;
    split.fields.push_back(as_field(rest.substr(0, best - 1), width));
    split.which_separator.push_back(chosen);
    p += best;
    while (p <= length && line[p - 1] == ' ') ++p;
    if (p > length) {
      is_rest_empty = true;
      break;
    }
  }
  if (last_non_blank(line) > first_non_blank(line)) {
    split.fields.push_back(is_rest_empty ? std::string() : as_field(line.substr(p - 1), width));
  }
  return split;
}

struct SplitCase {
  std::size_t width;
  std::size_t field_capacity;
  std::size_t which_capacity;
  std::string separators;
  std::string_view line;
};

bool take_case(const uint8_t* data, std::size_t size, SplitCase& split_case) {
  if (size < 4) return false;
  split_case.width = data[0] % 41;
  split_case.field_capacity = data[1] % 101;
  split_case.which_capacity = data[2] % 102;
  static const std::size_t separator_counts[] = {1, 1, 2, 0};
  const int mode = data[3] % 4;
  std::size_t count = separator_counts[mode];
  std::size_t header = 4 + (mode == 0 ? 0 : count);
  if (size < header) return false;
  split_case.separators = mode == 0 ? std::string(",") : std::string(data + 4, data + header);
  split_case.line = {reinterpret_cast<const char*>(data) + header, size - header};
  return true;
}

bool is_within(std::string_view part, std::string_view whole) {
  if (part.empty()) return true;
  const char* begin = whole.data();
  return part.data() >= begin && part.data() + part.size() <= begin + whole.size();
}

void check_fields(const SplitCase& c, std::string_view line, int32_t field_count,
                  const std::string_view* fields, const ReferenceSplit& reference) {
  for (int32_t k = 0; k < field_count; ++k) {
    std::string_view field = fields[k];
    FUZZ_CHECK(is_within(field, line), "field %d is not a view into the line", k + 1);
    FUZZ_CHECK(field.size() <= c.width, "field %d holds %zu bytes, width %zu", k + 1, field.size(),
               c.width);
    FUZZ_CHECK(field.empty() || (field.front() != ' ' && field.back() != ' '),
               "field %d has a leading or trailing blank", k + 1);
    FUZZ_CHECK(field == reference.fields[static_cast<std::size_t>(k)],
               "field %d is \"%.*s\", the reference's \"%s\"", k + 1,
               static_cast<int>(field.size()), field.data(),
               reference.fields[static_cast<std::size_t>(k)].c_str());
  }
}

void check_which_separator(const SplitCase& c, int32_t field_count, const int32_t* which,
                           const ReferenceSplit& reference) {
  const std::size_t written =
      std::min(static_cast<std::size_t>(field_count), reference.which_separator.size());
  for (std::size_t position = 0; position < c.which_capacity; ++position) {
    const bool is_written = position >= 1 && position <= written;
    const int32_t expected = is_written ? reference.which_separator[position - 1] : unwritten;
    FUZZ_CHECK(which[position] == expected, "which_separator[%zu] is %d, expected %d", position,
               which[position], expected);
  }
}

// Splits `line` (copied into a block of exactly its size) and checks everything against the
// reference. Returns the fields, as texts, when the line fits.
std::vector<std::string> split_and_check(const SplitCase& c, std::string_view original) {
  auto line_bytes = std::make_unique<char[]>(original.size());
  std::copy(original.begin(), original.end(), line_bytes.get());
  const std::string_view line(line_bytes.get(), original.size());
  auto separator_bytes = std::make_unique<char[]>(c.separators.size());
  std::copy(c.separators.begin(), c.separators.end(), separator_bytes.get());
  const std::string_view separators(separator_bytes.get(), c.separators.size());
  auto fields = std::make_unique<std::string_view[]>(c.field_capacity);
  auto which = std::make_unique<int32_t[]>(c.which_capacity);
  std::fill_n(which.get(), c.which_capacity, unwritten);

  int32_t field_count = unwritten;
  const SplitOutcome outcome = parse(line, separators, field_count, {which.get(), c.which_capacity},
                                     {fields.get(), c.field_capacity}, c.width);

  const ReferenceSplit reference = reference_split(line, separators, c.width);
  const std::size_t separator_fields = reference.which_separator.size();
  const bool should_fit = reference.fields.size() <= c.field_capacity &&
                          (separator_fields == 0 || separator_fields < c.which_capacity);
  FUZZ_CHECK((outcome == SplitOutcome::fits) == should_fit,
             "outcome %s, the reference has %zu fields (%zu end at a separator) for capacities "
             "%zu and %zu",
             outcome == SplitOutcome::fits ? "fits" : "too_many_fields", reference.fields.size(),
             separator_fields, c.field_capacity, c.which_capacity);
  FUZZ_CHECK(field_count >= 0 && static_cast<std::size_t>(field_count) <= c.field_capacity &&
                 static_cast<std::size_t>(field_count) <= reference.fields.size(),
             "field_count %d, capacity %zu, reference %zu", field_count, c.field_capacity,
             reference.fields.size());
  if (outcome == SplitOutcome::fits) {
    FUZZ_CHECK(static_cast<std::size_t>(field_count) == reference.fields.size(),
               "field_count %d, the reference has %zu", field_count, reference.fields.size());
  }
  check_fields(c, line, field_count, fields.get(), reference);
  check_which_separator(c, field_count, which.get(), reference);
  if (outcome != SplitOutcome::fits) return {};
  return reference.fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  SplitCase split_case;
  if (!take_case(data, size, split_case)) return 0;
  const std::vector<std::string> fields = split_and_check(split_case, split_case.line);
  if (split_case.separators.find(' ') != std::string::npos) return 0;
  // The line buffer as a whole-line read leaves it: the line, then blanks up to 2056 characters.
  std::string padded(split_case.line);
  if (padded.size() < gridexposure::runtime::line_buffer_length) {
    padded.resize(gridexposure::runtime::line_buffer_length, ' ');
  }
  const std::vector<std::string> padded_fields = split_and_check(split_case, padded);
  FUZZ_CHECK(padded_fields == fields,
             "the line padded with blanks splits into %zu fields, the "
             "line itself into %zu",
             padded_fields.size(), fields.size());
  return 0;
}
