/*
 * Cuts a line by a loop that finds the next separator, stores the text before it and skips the
 * blanks behind it, then hands the remainder to one shared closing step. The entry point resets
 * the count, locates the first non-blank character and picks a single-pass scan for a lone
 * separator or a search per separator for a larger set; both paths must yield the same fields. The
 * running count doubles as the index of the next free field. Stored fields point into the caller's
 * line, so its buffer must outlive them.
 */
#include "text/field_splitter.h"

#include <cstring>

namespace gridexposure::text {
namespace {

constexpr char blank = ' ';

// Cuts before it trims, so blanks that the cut leaves at the end go as well: "ab  cd" at width 4
// becomes "ab  " and then "ab".
std::string_view field_text(std::string_view piece, std::size_t field_width) {
  if (piece.size() > field_width) piece = piece.substr(0, field_width);
  while (!piece.empty() && piece.back() == blank) piece.remove_suffix(1);
  return piece;
}

// Offset (from 1) of the nearest separator in `rest`, 0 when none occurs. The lower-numbered
// separator stays the choice on equal offsets; `chosen` receives its number.
std::size_t nearest_separator(std::string_view rest, std::string_view separators, int32_t& chosen) {
  // Offsets count from 1, which leaves 0 free to mean that nothing was found.
  std::size_t best = 0;
  for (std::size_t j = 0; j < separators.size(); ++j) {
    const void* found = std::memchr(rest.data(), separators[j], rest.size());
    if (found == nullptr) continue;
    std::size_t offset = static_cast<const char*>(found) - rest.data() + 1;
    if (best == 0 || offset < best) {
      best = offset;
      chosen = static_cast<int32_t>(j + 1);
    }
  }
  return best;
}

std::size_t skip_blanks(std::string_view line, std::size_t position) {
  while (position < line.size() && line[position] == blank) ++position;
  return position;
}

// The final field of a split whose fields before it end at `rest`: counted only when the line's
// last non-blank character lies after its first.
SplitOutcome add_final_field(std::string_view line, int32_t first_non_blank, bool is_rest_empty,
                             std::string_view rest, int32_t& field_count,
                             std::span<std::string_view> fields, std::size_t field_width);

// The same split for a set of one separator, the run's only kind, in one pass over the line.
SplitOutcome split_at_one_separator(char separator, std::string_view line, int32_t first_non_blank,
                                    int32_t& field_count, std::span<int32_t> which_separator,
                                    std::span<std::string_view> fields, std::size_t field_width) {
  const char* const end = line.data() + line.size();
  // On a line of blanks only, first_non_blank equals the length, so the scan starts on the last
  // blank and still inside the line.
  const char* next = line.data() + (first_non_blank - 1);
  bool is_rest_empty = false;
  for (;;) {
    const char* found = next;
    while (found != end && *found != separator) ++found;
    if (found == end) break;
    const std::size_t index = static_cast<std::size_t>(field_count);
    // Tested before either write, so on failure field_count is the number of fields already
    // stored. Element 0 of which_separator stays unused, so it needs one element more than the
    // fields that separators end.
    if (index >= fields.size() || index + 1 >= which_separator.size()) {
      return SplitOutcome::too_many_fields;
    }
    which_separator[index + 1] = 1;
    fields[index] = field_text({next, static_cast<std::size_t>(found - next)}, field_width);
    ++field_count;
    next = found + 1;
    while (next != end && *next == blank) ++next;
    if (next == end) {
      is_rest_empty = true;
      break;
    }
  }
  return add_final_field(line, first_non_blank, is_rest_empty,
                         {next, static_cast<std::size_t>(end - next)}, field_count, fields,
                         field_width);
}

}  // namespace

std::string_view without_trailing_blanks(std::string_view text) {
  std::size_t last = text.find_last_not_of(blank);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

int32_t nblankl(std::string_view text) {
  std::size_t first = text.find_first_not_of(blank);
  if (first == std::string_view::npos) return static_cast<int32_t>(text.size());
  return static_cast<int32_t>(first + 1);
}

int32_t nblankr(std::string_view text) {
  std::size_t last = text.find_last_not_of(blank);
  if (last == std::string_view::npos) return 1;
  return static_cast<int32_t>(last + 1);
}

SplitOutcome parse(std::string_view line, std::string_view separators, int32_t& field_count,
                   std::span<int32_t> which_separator, std::span<std::string_view> fields,
                   std::size_t field_width) {
  field_count = 0;
  if (line.empty()) return SplitOutcome::fits;
  const int32_t first_non_blank = nblankl(line);
  // An empty set takes the general loop, which finds no separator and leaves the whole line to the
  // closing step.
  if (separators.size() == 1) {
    return split_at_one_separator(separators.front(), line, first_non_blank, field_count,
                                  which_separator, fields, field_width);
  }
  std::size_t position = static_cast<std::size_t>(first_non_blank - 1);
  bool is_rest_empty = false;
  while (!is_rest_empty) {
    std::string_view rest = line.substr(position);
    int32_t chosen = 0;
    std::size_t offset = nearest_separator(rest, separators, chosen);
    if (offset == 0) break;
    std::size_t index = static_cast<std::size_t>(field_count);
    if (index >= fields.size() || index + 1 >= which_separator.size()) {
      return SplitOutcome::too_many_fields;
    }
    which_separator[index + 1] = chosen;
    fields[index] = field_text(rest.substr(0, offset - 1), field_width);
    ++field_count;
    // The offset counts from 1, so adding it lands just past the separator. In "a, b" split at
    // ",;", offset 2 moves position from 0 to 2, and the blank skip moves it to 3, the "b".
    position = skip_blanks(line, position + offset);
    is_rest_empty = position >= line.size();
  }
  return add_final_field(line, first_non_blank, is_rest_empty,
                         is_rest_empty ? std::string_view{} : line.substr(position), field_count,
                         fields, field_width);
}

namespace {

SplitOutcome add_final_field(std::string_view line, int32_t first_non_blank, bool is_rest_empty,
                             std::string_view rest, int32_t& field_count,
                             std::span<std::string_view> fields, std::size_t field_width) {
  // A blank line stops here too: nblankr gives 1 and nblankl the length, which is at least 1.
  if (nblankr(line) <= first_non_blank) return SplitOutcome::fits;
  const std::size_t index = static_cast<std::size_t>(field_count);
  // No separator ends this field, so only the room in fields matters.
  if (index >= fields.size()) return SplitOutcome::too_many_fields;
  fields[index] = is_rest_empty ? std::string_view{} : field_text(rest, field_width);
  ++field_count;
  return SplitOutcome::fits;
}

}  // namespace

}  // namespace gridexposure::text
