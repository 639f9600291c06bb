#include "check/person_windows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

#include "check/shared_work.h"
#include "exposure/month_window.h"
#include "text/field_splitter.h"
#include "text/output_forms.h"

namespace gridexposure::check {
namespace {

constexpr int32_t first_year_month = exposure::first_store_month_index;
constexpr int32_t last_year_month = exposure::month_index(grid::iyear_end, grid::months_per_year);

void add_note(std::string& notes, const std::string& note) {
  if (!notes.empty()) notes += "; ";
  notes += note;
}

// The note on a record that covers no months: it counts in no window, or ends before it starts.
[[gnu::cold, gnu::noinline]] void note_uncounted_record(const RecordFact& record,
                                                        std::string& notes) {
  const char* why = record.use == RecordUse::untrusted_fields
                        ? " not counted: its field count is not the header's"
                    : record.use == RecordUse::no_months ? " not counted: its dates name no months"
                                                         : " ends before it starts";
  add_note(notes, "line " + std::to_string(record.line) + why);
}

// The first `nv` sums set to 0; those of up to four value columns (the common tables) without a
// call.
void zero_sums(std::span<double> sums, std::size_t nv) {
  if (nv <= 4) {
    for (std::size_t v = 0; v < 4; ++v) sums[v] = 0.0;
    return;
  }
  std::fill_n(sums.begin(), nv, 0.0);
}

// "2 records overlap in 2014-04 to 2014-06", one note per run of months with the same count of
// records at once. A move within a month is no overlap: in its month the records that end there
// come before those that start there, so the count is that of the records going on through the
// month and the larger of those ending and those starting in it.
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
  int32_t starting = 0;  // of the covering records, those starting in the month
  int32_t ending = 0;    // those ending in it, started before it

  int32_t at_once() const {
    const int32_t going_on = covering - starting - ending;
    return going_on + std::max(starting, ending);
  }
};

// Adds the `nv` values at `values` to `sums`, those of three value columns (the common table)
// without a loop.
inline void add_values(std::span<double> sums, const float* values, std::size_t nv) {
  if (nv == 3) {
    sums[0] += values[0];
    sums[1] += values[1];
    sums[2] += values[2];
    return;
  }
  for (std::size_t v = 0; v < nv; ++v) sums[v] += values[v];
}

// The window's months in the years over the one record of the person that reaches into it:
// each has its value or is lost on its own, no month being shared.
void add_months_of_one_record(const RecordFact& record, int32_t in_years_first,
                              int32_t in_years_last, const store::ConcentrationStore& store,
                              std::size_t nv, std::span<double> window_sums,
                              WindowSummary& summary) {
  const int32_t in_years = std::max(0, in_years_last - in_years_first + 1);
  const int32_t first = std::max(in_years_first, record.first_month_index);
  const int32_t last = std::min(in_years_last, record.last_month_index);
  const int32_t covered = std::max(0, last - first + 1);
  summary.lost[static_cast<std::size_t>(LostReason::no_residence)] += in_years - covered;
  if (covered == 0) return;
  if (record.use != RecordUse::placed) {
    summary.lost[static_cast<std::size_t>(LostReason::not_placed)] += covered;
    return;
  }
  const std::size_t store_nv = static_cast<std::size_t>(store.nv());
  const float* values = store.cell_values(record.x, record.y, record.domain) +
                        store_nv * static_cast<std::size_t>(first - first_year_month);
  int32_t with_data = 0;
  for (int32_t m = 0; m < covered; ++m, values += store_nv) {
    // Every value a monthly row reached is at least 1e-30: a 0 is a month without data.
    if (values[0] == 0.0f) continue;
    ++with_data;
    add_values(window_sums, values, nv);
  }
  summary.months_with_data += with_data;
  summary.lost[static_cast<std::size_t>(LostReason::no_data)] += covered - with_data;
}

// The window's months from the first to the last any record covers, month by month over every
// record of the person; the others of the years have no residence.
void add_months_of_records(const PersonWindow& window, std::span<const RecordFact> records,
                           int32_t covered_first, int32_t covered_last,
                           const store::ConcentrationStore& store, std::size_t nv,
                           std::span<double> window_sums, WindowSummary& summary) {
  const int32_t in_years_first = std::max(window.first_month_index, first_year_month);
  const int32_t in_years_last = std::min(window.last_month_index, last_year_month);
  const int32_t in_years = std::max(0, in_years_last - in_years_first + 1);
  const int32_t from = std::max(window.first_month_index, covered_first);
  const int32_t to = std::min(window.last_month_index, covered_last);
  const std::size_t store_nv = static_cast<std::size_t>(store.nv());
  std::array<double, text::fields_per_line> month_sums;
  OverlapNotes overlaps(summary.notes);
  int32_t months_looked_at_in_years = 0;
  for (int32_t m = from; m <= to; ++m) {
    MonthCover cover;
    const bool is_in_years = m >= first_year_month && m <= last_year_month;
    zero_sums(month_sums, nv);
    for (const RecordFact& record : records) {
      if (!record.covers(m)) continue;
      ++cover.covering;
      cover.starting += record.first_month_index == m;
      cover.ending += record.last_month_index == m && record.first_month_index < m;
      if (!is_in_years || record.use != RecordUse::placed) continue;
      ++cover.placed;
      const float* values = store.cell_values(record.x, record.y, record.domain) +
                            store_nv * static_cast<std::size_t>(m - first_year_month);
      // Every value a monthly row reached is at least 1e-30: a 0 is a month without data.
      if (values[0] == 0.0f) continue;
      ++cover.with_data;
      for (std::size_t v = 0; v < nv; ++v) month_sums[v] += values[v];
    }
    overlaps.month(m, cover.at_once());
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
}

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
  summary.means.resize(nv);  // each written below
  if (records.empty()) add_note(summary.notes, "no record of this id");

  const int32_t in_years_first = std::max(window.first_month_index, first_year_month);
  const int32_t in_years_last = std::min(window.last_month_index, last_year_month);
  const int32_t in_years = std::max(0, in_years_last - in_years_first + 1);
  summary.lost[static_cast<std::size_t>(LostReason::outside_years)] =
      summary.months_in_window - in_years;

  // The months any record covers: outside them, no month needs looking at record by record.
  int32_t covered_first = std::numeric_limits<int32_t>::max();
  int32_t covered_last = std::numeric_limits<int32_t>::min();
  const RecordFact* overlapping = nullptr;
  for (const RecordFact& record : records) {
    if (!record.covers_months()) {
      note_uncounted_record(record, summary.notes);
      continue;
    }
    if (record.first_month_index > window.last_month_index ||
        record.last_month_index < window.first_month_index) {
      continue;
    }
    ++summary.records;
    overlapping = &record;
    covered_first = std::min(covered_first, record.first_month_index);
    covered_last = std::max(covered_last, record.last_month_index);
  }
  std::array<double, text::fields_per_line> window_sums;
  zero_sums(window_sums, nv);
  if (summary.records == 1) {
    add_months_of_one_record(*overlapping, in_years_first, in_years_last, store, nv, window_sums,
                             summary);
  } else {
    add_months_of_records(window, records, covered_first, covered_last, store, nv, window_sums,
                          summary);
  }
  for (std::size_t v = 0; v < nv; ++v) {
    summary.means[v] = summary.months_with_data == 0
                           ? std::numeric_limits<float>::quiet_NaN()
                           : static_cast<float>(window_sums[v] / summary.months_with_data);
  }
}

WindowPieces calendar_year_windows(const CohortRecords& cohort) {
  static constexpr std::array<std::string_view, 3> year_names = {"2014", "2015", "2016"};
  static_assert(year_names.size() == grid::iyear_end - grid::iyear_start + 1);
  constexpr std::size_t persons_per_piece = 2048;
  WindowPieces windows;
  std::vector<std::vector<PersonWindow>> pieces;
  std::vector<IdText> id_texts;
  for (std::size_t rank = 0; rank < cohort.person_count(); rank += persons_per_piece) {
    std::vector<PersonWindow>& piece = pieces.emplace_back();
    const std::size_t end = std::min(cohort.person_count(), rank + persons_per_piece);
    piece.reserve((end - rank) * year_names.size());
    // The ids' texts of the piece, kept with the windows.
    id_texts.clear();
    std::size_t text_bytes = 0;
    for (std::size_t r = rank; r < end; ++r) {
      id_texts.push_back(cohort.id_text(cohort.person_in_order(r)));
      text_bytes += id_texts.back().view().size();
    }
    char* kept = windows.kept.emplace_back(std::make_unique<char[]>(text_bytes + 1)).get();
    for (std::size_t r = rank; r < end; ++r) {
      const uint32_t person = cohort.person_in_order(r);
      const std::string_view spelled = id_texts[r - rank].view();
      const std::string_view id_text(kept, spelled.size());
      kept = std::copy(spelled.begin(), spelled.end(), kept);
      const bool is_plain = !needs_csv_quotes(id_text);  // the years' names are
      for (std::size_t y = 0; y < year_names.size(); ++y) {
        const int32_t year = grid::iyear_start + static_cast<int32_t>(y);
        piece.push_back({id_text, year_names[y], cohort.id_of(person),
                         exposure::month_index(year, 1),
                         exposure::month_index(year, grid::months_per_year), is_plain});
      }
    }
  }
  windows.add_pieces(pieces);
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

// A text field: copied as it stands into the `room` bytes taken at `at`, or quoted by the table
// when it holds a separator, a quote or a line end, the room then taken anew after it.
char* put_text_field(TableOutput& table, char* at, std::string_view text, std::size_t room) {
  if (needs_csv_quotes(text)) {
    table.commit(at);
    table.field(text);
    return table.room(room);
  }
  return put_short_text(at, text);
}

// A text known to need no quotes, copied as it stands into its room.
char* put_plain_field(char* at, std::string_view text) {
  return put_short_text(at, text);
}

// A count of months or records, most often below 100, written at `at`.
char* put_count_text(char* at, int32_t count) {
  if (count < 0 || count >= 100) return put_integer_text(at, count);
  if (count < 10) {
    *at = static_cast<char>('0' + count);
    return at + 1;
  }
  __builtin_memcpy(at, text::digit_pairs + 2 * count, 2);
  return at + 2;
}

// The row in one piece of room: its texts, integers and means written straight into it.
void write_row(TableOutput& table, const PersonWindow& window, const WindowSummary& summary) {
  constexpr std::size_t month_texts_room = 2 * 24;
  const std::size_t room = window.id_text().size() + window.name().size() + month_texts_room +
                           (lost_reason_count + 4) * (most_integer_characters + 1) +
                           summary.means.size() * (most_real_characters + 1) +
                           summary.notes.size() + 8;
  char* at = table.room(room);
  if (window.has_plain_texts) {
    at = put_plain_field(at, window.id_text());
    *at++ = ',';
    at = put_plain_field(at, window.name());
  } else {
    at = put_text_field(table, at, window.id_text(), room);
    *at++ = ',';
    at = put_text_field(table, at, window.name(), room);
  }
  *at++ = ',';
  at = put_month_index_text(at, window.first_month_index);
  *at++ = ',';
  at = put_month_index_text(at, window.last_month_index);
  *at++ = ',';
  at = put_count_text(at, summary.months_in_window);
  *at++ = ',';
  at = put_count_text(at, summary.months_with_data);
  for (const float mean : summary.means) {
    *at++ = ',';
    at = put_real_text(at, mean);
  }
  for (const int32_t lost : summary.lost) {
    *at++ = ',';
    at = put_count_text(at, lost);
  }
  *at++ = ',';
  at = put_count_text(at, summary.months_shared);
  *at++ = ',';
  at = put_count_text(at, summary.records);
  *at++ = ',';
  if (!summary.notes.empty()) at = put_text_field(table, at, summary.notes, room);
  *at++ = '\n';
  table.commit(at);
}

// Windows summarised ahead of the one being summarised whose records and first cell months are
// asked for: far enough for the memory to answer, near enough for them to stay in the cache.
constexpr std::size_t prefetch_distance = 4;

// Always inline: a call whose only effect is a prefetch is taken for one without effect, and the
// compiler drops it. The months of the window on its first record's cell, from the first to the
// last, lie on one to three cache lines.
[[gnu::always_inline]] inline void prefetch_first_months(const PersonWindow& window,
                                                         std::span<const RecordFact> records,
                                                         const store::ConcentrationStore& store) {
  if (records.empty() || records[0].use != RecordUse::placed) return;
  const RecordFact& record = records[0];
  const int32_t first = std::clamp(std::max(window.first_month_index, record.first_month_index),
                                   first_year_month, last_year_month);
  const int32_t last = std::clamp(std::min(window.last_month_index, record.last_month_index), first,
                                  last_year_month);
  const std::size_t nv = static_cast<std::size_t>(store.nv());
  const float* const cell = store.cell_values(record.x, record.y, record.domain);
  const float* const from = cell + nv * static_cast<std::size_t>(first - first_year_month);
  const float* const to = cell + nv * static_cast<std::size_t>(last - first_year_month + 1);
  constexpr std::size_t floats_per_line = 64 / sizeof(float);
  for (const float* at = from; at < to; at += floats_per_line) __builtin_prefetch(at);
  __builtin_prefetch(to - 1);
}

// What one piece of windows adds to the summary.
struct PieceTotals {
  WindowTotals totals;
  std::vector<int32_t> ids_without_records;
};

// The windows of one piece of the file, cut into runs of at most this many: a round of runs
// holds their rows, a few per thread, and rows of about 80 bytes each keep it to a few MiB.
constexpr std::size_t windows_per_run = 1024;

struct WindowRun {
  std::span<const PersonWindow> windows;
};

std::vector<WindowRun> window_runs(const WindowPieces& windows) {
  std::vector<WindowRun> runs;
  for (const std::span<const PersonWindow> piece : windows.pieces) {
    for (std::size_t first = 0; first < piece.size(); first += windows_per_run) {
      runs.push_back({piece.subspan(first, std::min(windows_per_run, piece.size() - first))});
    }
  }
  return runs;
}

}  // namespace

WindowTotals write_person_table(const WindowPieces& windows, const CohortRecords& cohort,
                                const store::ConcentrationStore& store,
                                const std::vector<std::string>& value_names, TableOutput* table) {
  // A later monthly header may name more or fewer columns than the store holds: they are paired
  // by position, as in the other tidy tables.
  const std::size_t nv = std::min(static_cast<std::size_t>(store.nv()), value_names.size());
  const std::vector<std::string> names(value_names.begin(),
                                       value_names.begin() + static_cast<std::ptrdiff_t>(nv));
  if (table != nullptr) write_header(*table, names);
  const std::vector<WindowRun> runs = window_runs(windows);
  std::vector<PieceTotals> pieces(runs.size());
  // Whether a person has a window: set from any thread, to the same value.
  std::vector<std::atomic<uint8_t>> has_window(cohort.person_count());
  write_in_order(runs.size(), table, [&](std::size_t p, TableOutput& rows) {
    WindowSummary summary;
    PieceTotals& piece = pieces[p];
    const std::span<const PersonWindow> list = runs[p].windows;
    // Every window's person first, then where its records lie, each step's lookups side by side;
    // then each window summarised while the records and cell months of those a few windows on
    // are asked for from the memory.
    std::vector<std::optional<uint32_t>> persons(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) persons[i] = cohort.person_of(list[i].id);
    std::vector<std::span<const RecordFact>> window_records(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (persons[i]) window_records[i] = cohort.records_of(*persons[i]);
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i + 2 * prefetch_distance < list.size()) {
        __builtin_prefetch(window_records[i + 2 * prefetch_distance].data());
      }
      if (i + prefetch_distance < list.size()) {
        prefetch_first_months(list[i + prefetch_distance], window_records[i + prefetch_distance],
                              store);
      }
      const PersonWindow& window = list[i];
      const std::optional<uint32_t> person = persons[i];
      if (person) {
        has_window[*person].store(1, std::memory_order_relaxed);
      } else {
        piece.ids_without_records.push_back(window.id);
      }
      summarise_window(window, window_records[i], store, nv, summary);
      write_row(rows, window, summary);
      WindowTotals& totals = piece.totals;
      ++totals.windows;
      if (summary.months_with_data == summary.months_in_window) ++totals.with_data_every_month;
      if (summary.months_with_data == 0) ++totals.with_no_data;
      for (std::size_t k = 0; k < lost_reason_count; ++k) totals.lost[k] += summary.lost[k];
    }
  });
  WindowTotals totals;
  std::vector<int32_t> ids_without_records;
  for (const PieceTotals& piece : pieces) {
    totals.windows += piece.totals.windows;
    totals.with_data_every_month += piece.totals.with_data_every_month;
    totals.with_no_data += piece.totals.with_no_data;
    for (std::size_t k = 0; k < lost_reason_count; ++k) totals.lost[k] += piece.totals.lost[k];
    ids_without_records.insert(ids_without_records.end(), piece.ids_without_records.begin(),
                               piece.ids_without_records.end());
  }
  std::sort(ids_without_records.begin(), ids_without_records.end());
  totals.persons = std::unique(ids_without_records.begin(), ids_without_records.end()) -
                   ids_without_records.begin();
  for (const std::atomic<uint8_t>& flag : has_window) totals.persons += flag.load() != 0;
  return totals;
}

}  // namespace gridexposure::check
