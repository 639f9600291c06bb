// Every word gridcheck writes for what it found, in one place: the audit's outcomes, the short
// codes of its reasons, and the kinds of change --runnable makes, each with the words the summary
// and the manual page use for it.
//
// A code is a stable word for a script or R's table(): one cause gives one code, whatever values
// the record holds (the `reason` text names them). The room the audit takes for a word is
// derived from these tables (`most_word_characters`), never restated.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gridexposure::check {

// What the run does with a record.
enum class Outcome : uint8_t {
  placed,
  empty_window,
  outside_grids,
  outside_accepted_cells,
  no_data_cell,
  stop,
  error,
};

struct OutcomeWords {
  Outcome outcome;
  std::string_view word;     // the audit's word, used as it is by the summary and the map
  std::string_view meaning;  // for a person, after the count in the summary
};

inline constexpr std::array<OutcomeWords, 7> outcome_table = {{
    {Outcome::placed, "placed", "rows in the value files and a line in the averages table"},
    {Outcome::empty_window, "empty-window",
     "a line of NaN averages and a one-blank value-file row: no month in 2014 to 2016"},
    {Outcome::outside_grids, "outside-grids", "passed over: beyond both grids or between them"},
    {Outcome::outside_accepted_cells, "outside-accepted-cells",
     "passed over: North columns 1 to 6, South rows 61 to 108"},
    {Outcome::no_data_cell, "no-data-cell", "passed over: no monthly file has a row for the cell"},
    {Outcome::stop, "stop", "the run would stop here"},
    {Outcome::error, "error", "the run would end here with a fatal error"},
}};
inline constexpr std::size_t outcome_count = outcome_table.size();

// "placed", "empty-window", "outside-grids", ... as the audit writes them.
constexpr std::string_view outcome_word(Outcome outcome) {
  return outcome_table[static_cast<std::size_t>(outcome)].word;
}

// Why a record is not placed, as one short code.
enum class ReasonCode : uint8_t {
  none,  // placed, empty-window, or not checked
  outside_grids,
  between_grids,
  beyond_grid_cells,
  accepted_columns,
  accepted_rows,
  no_data_cell,
  no_location,
  blank_line,
  field_count,
  bad_dates,
  bad_domain,
  quoted_field,
  empty_field,
  no_value,
  bad_number,
  too_many_fields,
  read_error,
};

struct ReasonWords {
  ReasonCode code;
  std::string_view word;     // the audit's `reason_code`
  std::string_view outcome;  // the outcome it comes with
  std::string_view meaning;
};

inline constexpr std::array<ReasonWords, 18> reason_table = {{
    {ReasonCode::none, "", "", "no reason: placed, empty window or not checked"},
    {ReasonCode::outside_grids, "outside-grids", "outside-grids",
     "the latitude and longitude lie beyond both grids"},
    {ReasonCode::between_grids, "between-grids", "outside-grids",
     "the latitude and longitude lie in the strip between the grids"},
    {ReasonCode::beyond_grid_cells, "beyond-grid-cells", "outside-grids",
     "the named cell lies beyond its grid's 102 columns and 108 rows"},
    {ReasonCode::accepted_columns, "accepted-columns", "outside-accepted-cells",
     "North columns 1 to 6, never accepted"},
    {ReasonCode::accepted_rows, "accepted-rows", "outside-accepted-cells",
     "South rows 61 to 108, never accepted"},
    {ReasonCode::no_data_cell, "no-data-cell", "no-data-cell",
     "no monthly file of the domain has a row for the cell"},
    {ReasonCode::no_location, "no-location", "error, outside-grids",
     "a location field is empty, NA or NaN"},
    {ReasonCode::blank_line, "blank-line", "stop", "the line is blank"},
    {ReasonCode::field_count, "field-count", "stop",
     "the record has more or fewer fields than the header"},
    {ReasonCode::bad_dates, "bad-dates", "stop",
     "a year outside 1916 to 2016 or a month outside 1 to 12"},
    {ReasonCode::bad_domain, "bad-domain", "stop", "which.bb names neither North nor South"},
    {ReasonCode::quoted_field, "quoted-field", "error", "a used field is in double quotes"},
    {ReasonCode::empty_field, "empty-field", "error", "a used field is empty or all blanks"},
    {ReasonCode::no_value, "no-value", "error", "a used field begins with '/' or ';'"},
    {ReasonCode::bad_number, "bad-number", "error",
     "a used field is not a number the run can read (or an id beyond 32 bits)"},
    {ReasonCode::too_many_fields, "too-many-fields", "error", "the line has more than 100 fields"},
    {ReasonCode::read_error, "read-error", "error", "standard input could not be read"},
}};
inline constexpr std::size_t reason_code_count = reason_table.size();

constexpr std::string_view reason_code_word(ReasonCode code) {
  return reason_table[static_cast<std::size_t>(code)].word;
}

// What --runnable changes in a line of the period table.
enum class Change : uint8_t {
  byte_order_mark,  // the header only
  unquoted,
  blank_line_dropped,
  end_clipped,
  late_start_dropped,
  no_location_dropped,
};

struct ChangeWords {
  Change change;
  std::string_view word;     // the audit's `changes`
  std::string_view meaning;  // the summary's
};

inline constexpr std::array<ChangeWords, 6> change_table = {{
    {Change::byte_order_mark, "byte-order-mark", "byte order mark removed"},
    {Change::unquoted, "unquoted", "one pair of double quotes removed around fields"},
    {Change::blank_line_dropped, "dropped-blank-line", "blank line dropped"},
    {Change::end_clipped, "end-clipped", "end after 2016-12 clipped to 2016-12"},
    {Change::late_start_dropped, "dropped-late-start",
     "dropped: starts after 2016-12 (empty window)"},
    {Change::no_location_dropped, "dropped-no-location", "dropped: location empty, NA or NaN"},
}};
inline constexpr std::size_t change_count = change_table.size();

// The kinds of change made to one line, one bit each.
using ChangeSet = uint8_t;
constexpr ChangeSet change_bit(Change change) {
  return static_cast<ChangeSet>(1u << static_cast<unsigned>(change));
}
constexpr std::string_view change_word(Change change) {
  return change_table[static_cast<std::size_t>(change)].word;
}

// The changes that drop the line.
inline constexpr ChangeSet dropping_changes = change_bit(Change::blank_line_dropped) |
                                              change_bit(Change::late_start_dropped) |
                                              change_bit(Change::no_location_dropped);

// The flag of a kept line that would still end the run.
inline constexpr std::string_view still_ends_run_word = "still-ends-run";

// The longest word the audit writes between its free texts: outcomes, reason codes, modes and
// domains.
inline constexpr std::size_t most_word_characters = [] {
  std::size_t most = std::string_view("latlon").size();
  for (const OutcomeWords& words : outcome_table) most = std::max(most, words.word.size());
  for (const ReasonWords& words : reason_table) most = std::max(most, words.word.size());
  return most;
}();

// The longest `changes` text: every change word and the flag, each after a ';'.
inline constexpr std::size_t most_changes_characters = [] {
  std::size_t total = still_ends_run_word.size() + 1;
  for (const ChangeWords& words : change_table) total += words.word.size() + 1;
  return total;
}();

// Each table lists its enum in order, so that an enum value indexes its words.
constexpr bool is_in_enum_order() {
  for (std::size_t i = 0; i < outcome_table.size(); ++i) {
    if (static_cast<std::size_t>(outcome_table[i].outcome) != i) return false;
  }
  for (std::size_t i = 0; i < reason_table.size(); ++i) {
    if (static_cast<std::size_t>(reason_table[i].code) != i) return false;
  }
  for (std::size_t i = 0; i < change_table.size(); ++i) {
    if (static_cast<std::size_t>(change_table[i].change) != i) return false;
  }
  return true;
}
static_assert(is_in_enum_order());
static_assert(outcome_count == static_cast<std::size_t>(Outcome::error) + 1);
static_assert(reason_code_count == static_cast<std::size_t>(ReasonCode::read_error) + 1);
static_assert(change_count == static_cast<std::size_t>(Change::no_location_dropped) + 1);
static_assert(change_count <= 8 * sizeof(ChangeSet));

}  // namespace gridexposure::check
