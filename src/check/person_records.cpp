#include "check/person_records.h"

#include "exposure/month_window.h"
#include "runtime/report_registry.h"
#include "text/free_form.h"

namespace gridexposure::check {
namespace {

bool read_integer_field(const runtime::LineFields& fields, int32_t column, int32_t& value) {
  if (column < 1 || column > fields.count) return false;
  return text::read_integer(fields.field(column), value) == text::ReadOutcome::value;
}

bool is_month(int32_t month) {
  return month >= 1 && month <= grid::months_per_year;
}

}  // namespace

void RecordFactReader::read(const AuditRow& row, std::string_view line, RecordFactBatch& batch) {
  if (!row.is_checked) return;
  if (row.is_placed()) {
    const exposure::PlacedRecord& r = row.record;
    RecordFact fact;
    fact.line = row.line;
    fact.id = r.id;
    fact.first_month_index = exposure::month_index(r.iyear_in, r.imonth_in);
    fact.last_month_index = exposure::month_index(r.iyear_out, r.imonth_out);
    fact.x = r.x;
    fact.y = r.y;
    fact.domain = r.domain;
    fact.use = RecordUse::placed;
    batch.add(fact, row.id);
    return;
  }
  if (auto fact = read_fields(row, line)) batch.add(*fact, row.id);
}

// A record the run does not place: its id and dates read from its fields, as the run reads them.
std::optional<RecordFact> RecordFactReader::read_fields(const AuditRow& row,
                                                        std::string_view line) {
  const exposure::PeriodColumns& c = header_.columns;
  if (runtime::split_fields(input_, runtime::record_statements::statement_read_record, line,
                            fields_)) {
    return std::nullopt;
  }
  RecordFact fact;
  fact.line = row.line;
  if (!read_integer_field(fields_, c.icol_id, fact.id)) return std::nullopt;
  if (fields_.count != c.field_count) {
    fact.use = RecordUse::untrusted_fields;
    return fact;
  }
  int32_t year_in = 0;
  int32_t month_in = 0;
  int32_t year_out = 0;
  int32_t month_out = 0;
  const bool are_read = read_integer_field(fields_, c.icol_year_in, year_in) &&
                        read_integer_field(fields_, c.icol_month_in, month_in) &&
                        read_integer_field(fields_, c.icol_year_out, year_out) &&
                        read_integer_field(fields_, c.icol_month_out, month_out);
  if (!are_read || !is_month(month_in) || !is_month(month_out)) {
    fact.use = RecordUse::no_months;
    return fact;
  }
  fact.first_month_index = exposure::month_index(year_in, month_in);
  fact.last_month_index = exposure::month_index(year_out, month_out);
  fact.use = RecordUse::not_placed;
  return fact;
}

void CohortRecords::add(const RecordFactBatch& batch) {
  for (std::size_t i = 0; i < batch.facts.size(); ++i) {
    const RecordFact& fact = batch.facts[i];
    const auto [found, is_new] = persons_.try_emplace(fact.id, static_cast<uint32_t>(ids_.size()));
    if (is_new) {
      ids_.push_back(fact.id);
      id_texts_.emplace_back(batch.id_text(i));
    }
    facts_.push_back(fact);
    fact_persons_.push_back(found->second);
  }
}

// A counting sort by person, which keeps each person's records in input order.
void CohortRecords::group() {
  starts_.assign(ids_.size() + 1, 0);
  for (const uint32_t person : fact_persons_) ++starts_[person + 1];
  for (std::size_t p = 0; p < ids_.size(); ++p) starts_[p + 1] += starts_[p];
  grouped_.resize(facts_.size());
  std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
  for (std::size_t i = 0; i < facts_.size(); ++i) grouped_[next[fact_persons_[i]]++] = facts_[i];
  facts_ = {};
  fact_persons_ = {};
}

std::optional<uint32_t> CohortRecords::person_of(int32_t id) const {
  const auto found = persons_.find(id);
  if (found == persons_.end()) return std::nullopt;
  return found->second;
}

}  // namespace gridexposure::check
