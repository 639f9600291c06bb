/*
 * Finds the same starts, overlaps and gaps in each person's records and writes them as
 * comma-separated rows. write_history_table cuts the cohort into pieces that write_in_order may
 * make on several threads, and each piece runs history_irregularities on one person at a time. The
 * pieces are written in order, so the rows follow the cohort's person order however the work was
 * shared.
 */
#include "check/residential_history.h"

#include <algorithm>

#include "check/shared_work.h"
#include "check/windows_file.h"

namespace gridexposure::check {

std::string_view history_kind_word(HistoryKind kind) {
  switch (kind) {
    case HistoryKind::same_start:
      return "same-start";
    case HistoryKind::overlap:
      return "overlap";
    case HistoryKind::gap:
      break;
  }
  return "gap";
}

std::vector<HistoryIrregularity> history_irregularities(std::span<const RecordFact> records) {
  std::vector<const RecordFact*> order;
  for (const RecordFact& record : records) {
    // Pointers are sorted rather than records, so the caller's span keeps its order.
    if (record.covers_months()) order.push_back(&record);
  }
  std::sort(order.begin(), order.end(), [](const RecordFact* a, const RecordFact* b) {
    if (a->first_month_index != b->first_month_index) {
      return a->first_month_index < b->first_month_index;
    }
    return a->line < b->line;
  });
  std::vector<HistoryIrregularity> found;
  const RecordFact* furthest = nullptr;
  const RecordFact* before = nullptr;
  for (const RecordFact* record : order) {
    if (before != nullptr && record->first_month_index == before->first_month_index) {
      found.push_back({HistoryKind::same_start, before->line, record->line,
                       record->first_month_index,
                       std::min(before->last_month_index, record->last_month_index)});
    } else if (furthest != nullptr) {
      // Neither test fires on a normal move: after an end in month 20, a start in 20 or 21 matches
      // none. With records 10-20, 12-14 and 23-25, the second gives the overlap 12-14 and the
      // third the gap 21-22, measured from the first record because it still reaches furthest.
      if (record->first_month_index < furthest->last_month_index) {
        found.push_back({HistoryKind::overlap, furthest->line, record->line,
                         record->first_month_index,
                         std::min(furthest->last_month_index, record->last_month_index)});
      } else if (record->first_month_index > furthest->last_month_index + 1) {
        found.push_back({HistoryKind::gap, furthest->line, record->line,
                         furthest->last_month_index + 1, record->first_month_index - 1});
      }
    }
    // This runs after a same-start row too, so a longer record with the same start becomes the one
    // later records are measured from.
    if (furthest == nullptr || record->last_month_index > furthest->last_month_index) {
      furthest = record;
    }
    before = record;
  }
  return found;
}

void write_history_table(const CohortRecords& cohort, TableOutput& table) {
  table.text("idnumber,kind,line_a,line_b,first,last,months");
  table.end_row();
  constexpr std::size_t persons_per_piece = 4096;
  // Rounds up: 5000 persons make 2 pieces, and an empty cohort makes none, which leaves the
  // heading alone.
  const std::size_t pieces = (cohort.person_count() + persons_per_piece - 1) / persons_per_piece;
  write_in_order(pieces, &table, [&](std::size_t piece, TableOutput& rows) {
    const std::size_t end = std::min(cohort.person_count(), (piece + 1) * persons_per_piece);
    for (std::size_t rank = piece * persons_per_piece; rank < end; ++rank) {
      const uint32_t person = cohort.person_in_order(rank);
      const std::span<const RecordFact> records = cohort.records_of(person);
      // A single record has nothing to be compared with.
      if (records.size() < 2) continue;
      for (const HistoryIrregularity& row : history_irregularities(records)) {
        rows.field(cohort.id_text(person).view());
        // The rest of the row is written through this pointer, so the size has to cover the kind,
        // both months, the integers and the separators.
        char* at = rows.room(2 * 24 + 4 * (most_integer_characters + 1) + 16);
        *at++ = ',';
        const std::string_view kind = history_kind_word(row.kind);
        at = std::copy(kind.begin(), kind.end(), at);
        *at++ = ',';
        at = put_integer_text(at, row.line_a);
        *at++ = ',';
        at = put_integer_text(at, row.line_b);
        *at++ = ',';
        at = put_month_index_text(at, row.first_month_index);
        *at++ = ',';
        at = put_month_index_text(at, row.last_month_index);
        *at++ = ',';
        // Both ends count, so months 21 to 22 are 2.
        at = put_integer_text(at, row.last_month_index - row.first_month_index + 1);
        *at++ = '\n';
        rows.commit(at);
      }
    }
  });
}

}  // namespace gridexposure::check
