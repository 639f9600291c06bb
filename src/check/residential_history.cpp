#include "check/residential_history.h"

#include <algorithm>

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
      if (record->first_month_index < furthest->last_month_index) {
        found.push_back({HistoryKind::overlap, furthest->line, record->line,
                         record->first_month_index,
                         std::min(furthest->last_month_index, record->last_month_index)});
      } else if (record->first_month_index > furthest->last_month_index + 1) {
        found.push_back({HistoryKind::gap, furthest->line, record->line,
                         furthest->last_month_index + 1, record->first_month_index - 1});
      }
    }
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
  for (uint32_t person = 0; person < cohort.person_count(); ++person) {
    for (const HistoryIrregularity& row : history_irregularities(cohort.records_of(person))) {
      table.field(cohort.id_text(person));
      table.separator();
      table.text(history_kind_word(row.kind));
      table.separator();
      table.integer(row.line_a);
      table.separator();
      table.integer(row.line_b);
      table.separator();
      table.text(month_index_text(row.first_month_index));
      table.separator();
      table.text(month_index_text(row.last_month_index));
      table.separator();
      table.integer(row.last_month_index - row.first_month_index + 1);
      table.end_row();
    }
  }
}

}  // namespace gridexposure::check
