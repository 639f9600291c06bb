/*
 * Counts what checked records show, one `add` per record, into plain sums that `merge` can combine
 * across tallies. Placed windows are kept as counts by first and last store month rather than
 * month by month, and `records_with_months` sums the cells that meet a range. Line numbers use 0
 * for "none yet", which `take_first` and `merge` rely on.
 */
#include "check/record_tally.h"

#include <span>

#include "exposure/month_window.h"
#include "exposure/window_values.h"

namespace gridexposure::check {
namespace {

std::size_t domain_at(grid::Domain domain) {
  return static_cast<std::size_t>(domain) - 1;
}

// `first` of 0 takes any line; otherwise the smaller stays, so 12 then 7 gives 7.
void take_first(int64_t& first, int64_t line) {
  if (first == 0 || line < first) first = line;
}

}  // namespace

void RecordTally::add(const AuditRow& row, const store::ConcentrationStore& store) {
  last_line = std::max(last_line, row.line);
  if ((row.changes & change_bit(Change::blank_line_dropped)) != 0) {
    ++blank_lines;
    take_first(first_blank_line, row.line);
    last_blank_line = std::max(last_blank_line, row.line);
  }
  for (const ChangeWords& words :
       row.changes == 0 ? std::span<const ChangeWords>{} : change_table) {
    if ((row.changes & change_bit(words.change)) != 0)
      ++changes[static_cast<std::size_t>(words.change)];
  }
  // A record with a dropping change counts as dropped only, even if it has other changes too, so
  // `dropped` and `changed` never overlap.
  if ((row.changes & dropping_changes) != 0) {
    ++dropped;
  } else if (row.changes != 0) {
    ++changed;
  }
  if (row.still_ends_run) {
    ++still_ending;
    take_first(first_still_ending_line, row.line);
  }
  if (row.is_checked && row.is_by_location && row.outcome == Outcome::outside_grids) {
    ++outside_by_location;
    would_lie_swapped += row.would_lie_swapped ? 1 : 0;
    would_lie_with_minus += row.would_lie_with_minus ? 1 : 0;
  }
  if (!row.is_checked || row.outcome != Outcome::placed || !row.window) {
    return;
  }
  const std::size_t domain = domain_at(row.record.domain);
  const int32_t first = row.window->first_month_index - exposure::first_store_month_index;
  const int32_t last = row.window->last_month_index - exposure::first_store_month_index;
  ++windows[domain][static_cast<std::size_t>(first)][static_cast<std::size_t>(last)];
  // Most records have data in every month of their window: only the others are looked into.
  if (row.data_months == row.window->month_count()) return;
  const exposure::WindowValues values = exposure::window_values(row.record, store);
  for (int32_t m = 0; m < values.month_count; ++m) {
    // `m` counts from the window's start: with `first` 5, `m` 2 adds to store month 7.
    if (!values.has_data(m)) ++no_data[domain][static_cast<std::size_t>(first + m)];
  }
}

void RecordTally::merge(const RecordTally& later) {
  for (std::size_t k = 0; k < change_count; ++k) changes[k] += later.changes[k];
  changed += later.changed;
  dropped += later.dropped;
  still_ending += later.still_ending;
  // A 0 from `later` must not reach `take_first`, which would take it as the smallest line.
  if (later.first_still_ending_line != 0) {
    take_first(first_still_ending_line, later.first_still_ending_line);
  }
  outside_by_location += later.outside_by_location;
  would_lie_swapped += later.would_lie_swapped;
  would_lie_with_minus += later.would_lie_with_minus;
  blank_lines += later.blank_lines;
  if (later.first_blank_line != 0) take_first(first_blank_line, later.first_blank_line);
  last_blank_line = std::max(last_blank_line, later.last_blank_line);
  last_line = std::max(last_line, later.last_line);
  for (std::size_t d = 0; d < grid::domain_count; ++d) {
    for (std::size_t f = 0; f < windows[d].size(); ++f) {
      // Starts at `f` because a window never ends before it begins, so the cells below hold
      // nothing.
      for (std::size_t l = f; l < windows[d][f].size(); ++l)
        windows[d][f][l] += later.windows[d][f][l];
    }
    for (std::size_t m = 0; m < no_data[d].size(); ++m) no_data[d][m] += later.no_data[d][m];
  }
}

int64_t RecordTally::records_with_months(grid::Domain domain, int32_t first, int32_t last) const {
  const WindowCounts& counts = windows[domain_at(domain)];
  int64_t records = 0;
  // A window [f, l] meets [first, last] when it begins no later than `last` and ends no earlier
  // than `first`.
  for (int32_t f = 0; f <= last; ++f) {
    // Each window sits in one cell, so none is counted twice. For months 3 to 5, window [1, 3]
    // counts, [1, 2] is passed over as `l` starts at 3, and [6, 8] as `f` stops at 5.
    for (int32_t l = std::max(f, first); l < store::store_months; ++l) {
      records += counts[static_cast<std::size_t>(f)][static_cast<std::size_t>(l)];
    }
  }
  return records;
}

}  // namespace gridexposure::check
