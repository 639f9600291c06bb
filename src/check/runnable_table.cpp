/*
 * Mends the header and the record lines of a period table so that the run can take them.
 * RunnableLines::mend decides from the audit row whether a line can need a change, rewrite drops
 * or mends it, and ends_run judges a changed line by the run's rules again. The pieces of a split
 * line are views into the caller's text, so that text must stay in place until join has built the
 * new line. The split pieces, the fields and the mended text are members reused from line to line.
 */
#include "check/runnable_table.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "text/free_form.h"

namespace gridexposure::check {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr int32_t last_year = grid::latest_record_year;
// The end a record ending after the last year is given: its window stays the same.
constexpr std::string_view last_year_text = "2016";
constexpr std::string_view last_month_text = "12";
// Ties the two texts above to the numbers they stand for: a new last year does not compile until
// its text is changed as well.
static_assert(last_year == 2016 && grid::months_per_year == 12);

bool is_blank_line(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Gives one piece more than there are commas, so an empty line is one empty piece and "a,,b" is
// three. Quotes are not looked at: a quoted field with a comma in it comes apart into pieces that
// each have a quote at one end only, which unquote_all leaves alone, and join puts the comma back.
void split_at_commas(std::string_view line, std::vector<std::string_view>& pieces) {
  pieces.clear();
  for (;;) {
    const std::size_t comma = line.find(',');
    pieces.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) return;
    line.remove_prefix(comma + 1);
  }
}

// Removes one pair of double quotes around each field that has them and holds no quote between
// them; true when any field lost its quotes.
bool unquote_all(std::vector<std::string_view>& pieces) {
  bool is_changed = false;
  for (std::string_view& piece : pieces) {
    const std::string_view text = without_blanks_around(piece);
    // The size test keeps out a lone quote, which both starts and ends with one.
    if (text.size() < 2 || !text.starts_with('"') || !text.ends_with('"')) continue;
    const std::string_view inside = text.substr(1, text.size() - 2);
    if (inside.find('"') != std::string_view::npos) continue;
    // Blanks outside the quotes go with them, while blanks between the quotes stay.
    piece = inside;
    is_changed = true;
  }
  return is_changed;
}

// The pieces must not be views into `line`, which is cleared before they are read.
void join(const std::vector<std::string_view>& pieces, std::string& line) {
  line.clear();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) line += ',';
    line += pieces[i];
  }
}

bool is_in(Outcome outcome, std::initializer_list<Outcome> outcomes) {
  return std::find(outcomes.begin(), outcomes.end(), outcome) != outcomes.end();
}

}  // namespace

std::string_view without_blanks_around(std::string_view text) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  while (text.ends_with(' ')) text.remove_suffix(1);
  return text;
}

bool is_missing_value_text(std::string_view text) {
  text = without_blanks_around(text);
  auto is_word = [&](std::string_view word) {
    // The sizes are compared first because this form of std::equal reads as many characters of the
    // word as the text has.
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
  };
  return text.empty() || is_word("na") || is_word("nan");
}

std::string runnable_header(std::string_view line, ChangeSet& changes) {
  changes = 0;
  // The mark goes before the split, since otherwise a quoted first field would not start with its
  // quote and would keep both.
  if (line.starts_with(byte_order_mark)) {
    line.remove_prefix(byte_order_mark.size());
    changes |= change_bit(Change::byte_order_mark);
  }
  std::vector<std::string_view> pieces;
  split_at_commas(line, pieces);
  if (unquote_all(pieces)) changes |= change_bit(Change::unquoted);
  std::string header;
  join(pieces, header);
  return header;
}

RunnableLines::RunnableLines(const HeaderCheck& header, const store::CoverageMask& mask,
                             const runtime::LineReader& input)
    : header_(header) {
  // Without rules, rewrite only drops blank lines and removes quotes, as the columns of the record
  // are not known.
  if (header.can_read_records()) rules_.emplace(header.columns, mask, input);
}

ChangeSet RunnableLines::rewrite(std::string_view line, std::string& mended) {
  // A dropped line returns its reason alone, without any quote change, and leaves `mended` as it
  // was.
  if (is_blank_line(line)) return change_bit(Change::blank_line_dropped);
  split_at_commas(line, pieces_);
  ChangeSet changes = unquote_all(pieces_) ? change_bit(Change::unquoted) : 0;
  if (rules_) {
    const exposure::PeriodColumns& c = header_.columns;
    auto field = [&](int32_t column) -> std::string_view* {
      const auto at = static_cast<std::size_t>(column - 1);
      // Column 0 stands for a column the header lacks, and a short line may not reach the column;
      // both give null.
      return column > 0 && at < pieces_.size() ? &pieces_[at] : nullptr;
    };
    auto year_or_month = [&](int32_t column, int32_t& value) {
      const std::string_view* text = field(column);
      return text != nullptr &&
             text::read_integer(without_blanks_around(*text), value) == text::ReadOutcome::value;
    };
    // The unused third place is 0, for which field() gives null, so the loop passes over it.
    const std::array<int32_t, 3> location =
        c.is_by_location() ? std::array<int32_t, 3>{c.icol_lat, c.icol_lon, 0}
                           : std::array<int32_t, 3>{c.icol_x, c.icol_y, c.icol_bb};
    for (const int32_t column : location) {
      const std::string_view* text = field(column);
      if (text != nullptr && is_missing_value_text(*text)) {
        return change_bit(Change::no_location_dropped);
      }
    }
    int32_t year_in = 0;
    // A start year that cannot be read does not drop the record; the run's rules are left to judge
    // it.
    if (year_or_month(c.icol_year_in, year_in) && year_in > last_year) {
      return change_bit(Change::late_start_dropped);
    }
    int32_t year_out = 0;
    int32_t month_out = 0;
    // An end of 2019-03 becomes 2016-12, but 2019-13 stays as it is, so that a bad month is not
    // hidden by the clipping. Both reads having succeeded, field() cannot give null in the
    // assignments below.
    if (year_or_month(c.icol_year_out, year_out) && year_out > last_year &&
        year_or_month(c.icol_month_out, month_out) && month_out >= 1 &&
        month_out <= grid::months_per_year) {
      *field(c.icol_year_out) = last_year_text;
      *field(c.icol_month_out) = last_month_text;
      changes |= change_bit(Change::end_clipped);
    }
  }
  // `mended` is filled only when something changed; after a result of 0 it may still hold an
  // earlier line.
  if (changes != 0) join(pieces_, mended);
  return changes;
}

bool RunnableLines::ends_run(std::string_view line) {
  return rules_ && rules_->judge(line, fields_).verdict == exposure::RecordVerdict::ends_run;
}

void RunnableLines::mend(std::string_view line, AuditRow& row, TableOutput* out) {
  // Only a line with a quote, a blank line, or a record the run would end at can need a change,
  // or one outside the grids whose position is not a number or whose dates do not pass (the
  // dates of others have been read and checked): the common record is kept as it is.
  const bool is_outside_to_look_into = row.outcome == Outcome::outside_grids &&
                                       (!row.window || (row.lat_deg && std::isnan(*row.lat_deg)) ||
                                        (row.lon_deg && std::isnan(*row.lon_deg)));
  const bool may_change = line.find('"') != std::string_view::npos || !row.is_checked ||
                          is_in(row.outcome, {Outcome::stop, Outcome::error}) ||
                          is_outside_to_look_into;
  row.changes = may_change ? rewrite(line, mended_) : 0;
  if ((row.changes & dropping_changes) != 0) {
    row.still_ends_run = false;
    return;
  }
  const std::string_view kept = row.changes == 0 ? line : std::string_view(mended_);
  // An unchanged line keeps the verdict the audit already reached, which saves judging it twice. A
  // changed line needs a new one, since removing quotes or clipping the end can alter the outcome.
  if (row.changes == 0) {
    row.still_ends_run = row.is_checked && is_in(row.outcome, {Outcome::stop, Outcome::error});
  } else {
    row.still_ends_run = ends_run(kept);
  }
  if (out != nullptr) {
    out->text(kept);
    out->end_row();
  }
}

}  // namespace gridexposure::check
