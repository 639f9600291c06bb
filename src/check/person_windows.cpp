#include "check/person_windows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "exposure/month_window.h"

namespace gridexposure::check {
namespace {

constexpr int32_t first_year_month = exposure::first_store_month_index;
constexpr int32_t last_year_month = exposure::month_index(grid::iyear_end, grid::months_per_year);

void add_note(std::string& notes, const std::string& note) {
  if (!notes.empty()) notes += "; ";
  notes += note;
}

void note_uncounted_records(std::span<const RecordFact> records, std::string& notes) {
  for (const RecordFact& record : records) {
    const std::string line = "line " + std::to_string(record.line);
    if (record.use == RecordUse::untrusted_fields) {
      add_note(notes, line + " not counted: its field count is not the header's");
    } else if (record.use == RecordUse::no_months) {
      add_note(notes, line + " not counted: its dates name no months");
    } else if (record.ends_before_start()) {
      add_note(notes, line + " ends before it starts");
    }
  }
}

// "2 records overlap in 2014-04 to 2014-06", one note per run of months with the same count.
class OverlapNotes {
 public:
  explicit OverlapNotes(std::string& notes) : notes_(notes) {}
  void month(int32_t month_index, int32_t covering) {
    if (covering == count_ && covering >= 2 && month_index == last_ + 1) {
      last_ = month_index;
      return;
    }
    close();
    count_ = covering;
    first_ = last_ = month_index;
  }
  void close() {
    if (count_ >= 2) {
      std::string note = std::to_string(count_) + " records overlap in " + month_index_text(first_);
      if (last_ != first_) note += " to " + month_index_text(last_);
      add_note(notes_, note);
    }
    count_ = 0;
  }

 private:
  std::string& notes_;
  int32_t count_ = 0;
  int32_t first_ = 0;
  int32_t last_ = 0;
};

// How the person's records cover one month: all of them, those the run places, and those of these
// with data in the month.
struct MonthCover {
  int32_t covering = 0;
  int32_t placed = 0;
  int32_t with_data = 0;
};

}  // namespace

void summarise_window(const PersonWindow& window, std::span<const RecordFact> records,
                      const store::ConcentrationStore& store, std::size_t nv,
                      WindowSummary& summary) {
  summary.months_in_window = window.last_month_index - window.first_month_index + 1;
  summary.months_with_data = 0;
  summary.lost = {};
  summary.months_shared = 0;
  summary.records = 0;
  summary.notes.clear();
  summary.means.assign(nv, 0.0f);
  if (records.empty()) add_note(summary.notes, "no record of this id");
  note_uncounted_records(records, summary.notes);

  const int32_t in_years_first = std::max(window.first_month_index, first_year_month);
  const int32_t in_years_last = std::min(window.last_month_index, last_year_month);
  const int32_t in_years = std::max(0, in_years_last - in_years_first + 1);
  summary.lost[static_cast<std::size_t>(LostReason::outside_years)] =
      summary.months_in_window - in_years;

  // The months any record covers: outside them, no month needs looking at record by record.
  int32_t covered_first = std::numeric_limits<int32_t>::max();
  int32_t covered_last = std::numeric_limits<int32_t>::min();
  for (const RecordFact& record : records) {
    if (!record.covers_months()) continue;
    if (record.first_month_index > window.last_month_index ||
        record.last_month_index < window.first_month_index) {
      continue;
    }
    ++summary.records;
    covered_first = std::min(covered_first, record.first_month_index);
    covered_last = std::max(covered_last, record.last_month_index);
  }
  const int32_t from = std::max(window.first_month_index, covered_first);
  const int32_t to = std::min(window.last_month_index, covered_last);

  const std::size_t store_nv = static_cast<std::size_t>(store.nv());
  std::vector<double> month_sums(nv, 0.0);
  std::vector<double> window_sums(nv, 0.0);
  OverlapNotes overlaps(summary.notes);
  int32_t months_looked_at_in_years = 0;
  for (int32_t m = from; m <= to; ++m) {
    MonthCover cover;
    const bool is_in_years = m >= first_year_month && m <= last_year_month;
    std::fill(month_sums.begin(), month_sums.end(), 0.0);
    for (const RecordFact& record : records) {
      if (!record.covers(m)) continue;
      ++cover.covering;
      if (!is_in_years || record.use != RecordUse::placed) continue;
      ++cover.placed;
      const float* values = store.cell_values(record.x, record.y, record.domain) +
                            store_nv * static_cast<std::size_t>(m - first_year_month);
      // Every value a monthly row reached is at least 1e-30: a 0 is a month without data.
      if (values[0] == 0.0f) continue;
      ++cover.with_data;
      for (std::size_t v = 0; v < nv; ++v) month_sums[v] += values[v];
    }
    overlaps.month(m, cover.covering);
    if (!is_in_years) continue;
    ++months_looked_at_in_years;
    if (cover.covering == 0) {
      ++summary.lost[static_cast<std::size_t>(LostReason::no_residence)];
    } else if (cover.placed == 0) {
      ++summary.lost[static_cast<std::size_t>(LostReason::not_placed)];
    } else if (cover.with_data == 0) {
      ++summary.lost[static_cast<std::size_t>(LostReason::no_data)];
    } else {
      ++summary.months_with_data;
      if (cover.with_data >= 2) ++summary.months_shared;
      for (std::size_t v = 0; v < nv; ++v) window_sums[v] += month_sums[v] / cover.with_data;
    }
  }
  overlaps.close();
  // The months of the years no record reaches.
  summary.lost[static_cast<std::size_t>(LostReason::no_residence)] +=
      in_years - months_looked_at_in_years;
  for (std::size_t v = 0; v < nv; ++v) {
    summary.means[v] = summary.months_with_data == 0
                           ? std::numeric_limits<float>::quiet_NaN()
                           : static_cast<float>(window_sums[v] / summary.months_with_data);
  }
}

std::vector<PersonWindow> calendar_year_windows(const CohortRecords& cohort) {
  std::vector<PersonWindow> windows;
  windows.reserve(cohort.person_count() * (grid::iyear_end - grid::iyear_start + 1));
  for (uint32_t person = 0; person < cohort.person_count(); ++person) {
    for (int32_t year = grid::iyear_start; year <= grid::iyear_end; ++year) {
      windows.push_back({cohort.id_text(person), cohort.id_of(person), std::to_string(year),
                         exposure::month_index(year, 1),
                         exposure::month_index(year, grid::months_per_year)});
    }
  }
  return windows;
}

namespace {

void write_header(TableOutput& table, const std::vector<std::string>& value_names) {
  table.text("idnumber,window,first,last,months_in_window,months_with_data");
  for (const std::string& name : value_names) {
    table.separator();
    table.field(name + "_mean");
  }
  table.text(
      ",lost_outside_years,lost_no_residence,lost_not_placed,lost_no_data,months_shared,records,"
      "notes");
  table.end_row();
}

void write_row(TableOutput& table, const PersonWindow& window, const WindowSummary& summary) {
  table.field(window.id_text);
  table.separator();
  table.field(window.name);
  table.separator();
  table.text(month_index_text(window.first_month_index));
  table.separator();
  table.text(month_index_text(window.last_month_index));
  table.separator();
  table.integer(summary.months_in_window);
  table.separator();
  table.integer(summary.months_with_data);
  for (const float mean : summary.means) {
    table.separator();
    table.real(mean);
  }
  for (const int32_t lost : summary.lost) {
    table.separator();
    table.integer(lost);
  }
  table.separator();
  table.integer(summary.months_shared);
  table.separator();
  table.integer(summary.records);
  table.separator();
  table.field(summary.notes);
  table.end_row();
}

}  // namespace

WindowTotals write_person_table(const std::vector<PersonWindow>& windows,
                                const CohortRecords& cohort, const store::ConcentrationStore& store,
                                const std::vector<std::string>& value_names, TableOutput* table) {
  // A later monthly header may name more or fewer columns than the store holds: they are paired
  // by position, as in the other tidy tables.
  const std::size_t nv = std::min(static_cast<std::size_t>(store.nv()), value_names.size());
  const std::vector<std::string> names(value_names.begin(),
                                       value_names.begin() + static_cast<std::ptrdiff_t>(nv));
  if (table != nullptr) write_header(*table, names);
  WindowTotals totals;
  std::unordered_map<int32_t, bool> persons;
  WindowSummary summary;
  for (const PersonWindow& window : windows) {
    const std::optional<uint32_t> person = cohort.person_of(window.id);
    const std::span<const RecordFact> records =
        person ? cohort.records_of(*person) : std::span<const RecordFact>();
    summarise_window(window, records, store, nv, summary);
    if (table != nullptr) write_row(*table, window, summary);
    ++totals.windows;
    persons.try_emplace(window.id, true);
    if (summary.months_with_data == summary.months_in_window) ++totals.with_data_every_month;
    if (summary.months_with_data == 0) ++totals.with_no_data;
    for (std::size_t k = 0; k < lost_reason_count; ++k) totals.lost[k] += summary.lost[k];
  }
  totals.persons = static_cast<int64_t>(persons.size());
  return totals;
}

}  // namespace gridexposure::check
