// Every word gridcheck writes for what it found, in one place: the audit's outcomes, the short
// codes of its reasons, the words of each rule by which the run passes a record over and of each
// stop it makes at a record, the audit's notes, modes and reached flags, the kinds of change
// --runnable makes, and the verdict's words, each with the words the summary and the manual page
// use for it.
//
// The run's rules decide (exposure/pass_over.h, runtime/report_registry.h's stop codes) and never
// word a record they pass over; the tables here word each decision, keyed by the run's own enum or
// code. The stop codes, diagnostic lines and fatal messages of a record that ends the run are the
// run's own, repeated as they are.
//
// A code is a stable word for a script or R's table(): one cause gives one code, whatever values
// the record holds (the `reason` text names them). The room the audit takes for a word is
// derived from these tables (`most_word_characters`), never restated; the checks at the foot of
// this file tie every table to its enum and every word to the others.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exposure/pass_over.h"
#include "grid/grid_model.h"
#include "runtime/report_registry.h"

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

// How the audit words each rule by which the run passes a record over: its outcome, its code and
// the `reason` text for a person. gridproj names a cell beyond its grid in the same words.
struct PassOverWords {
  exposure::PassOver rule;
  Outcome outcome;
  ReasonCode code;
  std::string_view reason;
};

inline constexpr std::array<PassOverWords, 8> pass_over_table = {{
    {exposure::PassOver::none, Outcome::placed, ReasonCode::none, ""},
    {exposure::PassOver::outside_grids, Outcome::outside_grids, ReasonCode::outside_grids,
     "outside both grids"},
    {exposure::PassOver::between_grids, Outcome::outside_grids, ReasonCode::between_grids,
     "in the strip between the grids (projected y from -235 to -211 km)"},
    {exposure::PassOver::north_columns_1_to_6, Outcome::outside_accepted_cells,
     ReasonCode::accepted_columns, "North columns 1 to 6, never accepted"},
    {exposure::PassOver::south_rows_61_to_108, Outcome::outside_accepted_cells,
     ReasonCode::accepted_rows, "South rows 61 to 108, never accepted"},
    {exposure::PassOver::outside_north_cells, Outcome::outside_grids, ReasonCode::beyond_grid_cells,
     "outside the North grid (columns 1 to 102, rows 1 to 108)"},
    {exposure::PassOver::outside_south_cells, Outcome::outside_grids, ReasonCode::beyond_grid_cells,
     "outside the South grid (columns 1 to 102, rows 1 to 108)"},
    {exposure::PassOver::no_data_cell, Outcome::no_data_cell, ReasonCode::no_data_cell,
     "no monthly file of the domain has a row for the cell"},
}};

constexpr const PassOverWords& pass_over_words(exposure::PassOver rule) {
  return pass_over_table[static_cast<std::size_t>(rule)];
}

// The code of each stop the run makes at a record, by its stop code. A blank line stops the run
// as a record of the wrong field count does, under the same stop code: its code is `blank_line`.
struct StopWords {
  std::string_view stop_code;
  ReasonCode code;
};

inline constexpr std::array<StopWords, 3> record_stop_table = {{
    {runtime::stop_codes::record_field_count, ReasonCode::field_count},
    {runtime::stop_codes::bad_dates, ReasonCode::bad_dates},
    {runtime::stop_codes::bad_domain, ReasonCode::bad_domain},
}};

constexpr ReasonCode record_stop_code(std::string_view stop_code, bool is_blank_line) {
  if (is_blank_line) return ReasonCode::blank_line;
  for (const StopWords& words : record_stop_table) {
    if (words.stop_code == stop_code) return words.code;
  }
  return ReasonCode::field_count;
}

// The audit's notes: fields the run never reads or checks at a record (each followed by the
// ending they would give), and the slips that would put a record outside the grids on them.
inline constexpr std::string_view not_read_note = "not read by the run: ";
inline constexpr std::string_view not_checked_note = "not checked by the run: ";
inline constexpr std::string_view swapped_note =
    "latitude and longitude swapped would lie on the grids";
inline constexpr std::string_view minus_sign_note =
    "the longitude with a minus sign would lie on the grids";
inline constexpr std::string_view note_separator = "; ";

// How the header places records, as the audit's `mode`.
inline constexpr std::string_view latlon_mode_word = "latlon";
inline constexpr std::string_view cell_mode_word = "cell";

// Whether the run would get to a record, as the audit's `reached`.
inline constexpr std::string_view reached_word = "yes";
inline constexpr std::string_view not_reached_word = "no";

// Where an ending was met, as the audit and the summary name it.
inline constexpr std::string_view standard_input_name = "standard input";
inline constexpr std::string_view monthly_files_name = "the monthly files";

// The summary's verdict: "the run would end normally", "the run would stop at line 7 with code
// log_average_marker4", "the run would fail in <file> line 2 with message ...".
namespace verdict_words {
inline constexpr std::string_view ends_normally = "the run would end normally";
inline constexpr std::string_view would_stop = "the run would stop ";
inline constexpr std::string_view would_fail = "the run would fail ";
inline constexpr std::string_view with_code = " with code ";
inline constexpr std::string_view with_message = " with message ";
inline constexpr std::string_view at_output_set_up = "at the output set-up";
}  // namespace verdict_words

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

// The longest word the audit writes between its free texts: outcomes, reason codes, modes,
// domains and reached flags.
inline constexpr std::size_t most_word_characters = [] {
  std::size_t most = std::max({latlon_mode_word.size(), cell_mode_word.size(), reached_word.size(),
                               not_reached_word.size()});
  for (const grid::Domain domain : grid::domains) most = std::max(most, record_word(domain).size());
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
  for (std::size_t i = 0; i < pass_over_table.size(); ++i) {
    if (static_cast<std::size_t>(pass_over_table[i].rule) != i) return false;
  }
  return true;
}
static_assert(is_in_enum_order());
static_assert(outcome_count == static_cast<std::size_t>(Outcome::error) + 1);
static_assert(reason_code_count == static_cast<std::size_t>(ReasonCode::read_error) + 1);
static_assert(change_count == static_cast<std::size_t>(Change::no_location_dropped) + 1);
static_assert(change_count <= 8 * sizeof(ChangeSet));
static_assert(pass_over_table.size() ==
              static_cast<std::size_t>(exposure::PassOver::no_data_cell) + 1);

namespace audit_words_detail {

// Whether `is_good` holds for each of the ", "-separated words of `list`.
template <typename Predicate>
constexpr bool each_listed(std::string_view list, Predicate is_good) {
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(", "), list.size());
    if (!is_good(list.substr(0, end))) return false;
    list.remove_prefix(std::min(end + 2, list.size()));
  }
  return true;
}

// Whether the outcomes of reason `code` name `outcome`.
constexpr bool lists_outcome(ReasonCode code, Outcome outcome) {
  const std::string_view outcomes = reason_table[static_cast<std::size_t>(code)].outcome;
  return !each_listed(outcomes,
                      [&](std::string_view word) { return word != outcome_word(outcome); });
}

constexpr bool is_outcome_word(std::string_view word) {
  return std::ranges::any_of(outcome_table, [&](const OutcomeWords& w) { return w.word == word; });
}

// A word a CSV reader and R's table() take as it is: no separator, quote or blank.
constexpr bool is_plain_word(std::string_view word) {
  return word.find_first_of(",;\" ") == std::string_view::npos;
}

template <typename Table>
constexpr bool has_distinct_plain_words(const Table& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!is_plain_word(table[i].word)) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (table[i].word == table[j].word) return false;
    }
  }
  return true;
}

// Every reason code's outcomes are outcome words; every rule that passes a record over, and every
// stop at a record, comes with a code that lists its outcome (the rule `none` passes nothing over
// and has no code).
constexpr bool are_outcomes_consistent() {
  for (const ReasonWords& words : reason_table) {
    if (!each_listed(words.outcome, is_outcome_word)) return false;
  }
  for (const PassOverWords& words : pass_over_table) {
    const bool is_none = words.rule == exposure::PassOver::none;
    if (is_none ? words.code != ReasonCode::none || !words.reason.empty()
                : !lists_outcome(words.code, words.outcome)) {
      return false;
    }
  }
  for (const StopWords& words : record_stop_table) {
    if (!lists_outcome(words.code, Outcome::stop)) return false;
  }
  return lists_outcome(ReasonCode::blank_line, Outcome::stop);
}

}  // namespace audit_words_detail

static_assert(audit_words_detail::has_distinct_plain_words(outcome_table));
static_assert(audit_words_detail::has_distinct_plain_words(reason_table));
static_assert(audit_words_detail::has_distinct_plain_words(change_table));
static_assert(audit_words_detail::are_outcomes_consistent());

}  // namespace gridexposure::check
