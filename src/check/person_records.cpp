#include "check/person_records.h"

#include <algorithm>
#include <charconv>

#include "check/shared_work.h"
#include "exposure/month_window.h"
#include "runtime/report_registry.h"
#include "text/free_form.h"

namespace gridexposure::check {
namespace {

bool read_integer_field(const runtime::LineFields& fields, int32_t column, int32_t& value) {
  if (column < 1 || column > fields.count) return false;
  return text::read_integer(fields.field(column), value) == text::ReadOutcome::value;
}

constexpr std::size_t most_facts_per_bucket = 1024;
constexpr std::size_t buckets_per_block = 64;
constexpr uint32_t no_dense_person = UINT32_MAX;

// A year far beyond any window, such as a year of 10 digits the run stops at, is held at a
// million years from 0, so that its month index stays in range.
int32_t clamped_year(int32_t year) {
  constexpr int32_t farthest_year = 1'000'000;
  return std::clamp(year, -farthest_year, farthest_year);
}

bool is_month(int32_t month) {
  return month >= 1 && month <= grid::months_per_year;
}

// Sorts the facts of a bucket, which are in input order, by id and then input order, returning
// the number of ids: keys of the id and the place are sorted, then the facts put in their order.
std::size_t sort_by_id(std::span<RecordFact> facts, std::vector<uint64_t>& keys,
                       std::vector<RecordFact>& sorted) {
  keys.resize(facts.size());
  for (std::size_t i = 0; i < facts.size(); ++i) {
    // The id's bits with the sign bit flipped order the ids as numbers.
    const uint64_t id_bits = static_cast<uint32_t>(facts[i].id) ^ 0x80000000u;
    keys[i] = id_bits << 32 | i;
  }
  std::sort(keys.begin(), keys.end());
  sorted.resize(facts.size());
  std::size_t ids = 0;
  for (std::size_t i = 0; i < facts.size(); ++i) {
    sorted[i] = facts[static_cast<uint32_t>(keys[i])];
    ids += i == 0 || (keys[i - 1] >> 32) != (keys[i] >> 32);
  }
  std::copy(sorted.begin(), sorted.end(), facts.begin());
  return ids;
}

}  // namespace

void RecordFactReader::read(const AuditRow& row, std::string_view line, RecordFactBatch& batch) {
  if (!row.is_checked) return;
  if (row.is_placed()) {
    const exposure::PlacedRecord& r = row.record;
    RecordFact fact{};
    fact.line = row.line;
    fact.id = r.id;
    fact.first_month_index = exposure::month_index(r.iyear_in, r.imonth_in);
    fact.last_month_index = exposure::month_index(r.iyear_out, r.imonth_out);
    fact.x = static_cast<int16_t>(r.x);
    fact.y = static_cast<int16_t>(r.y);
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
  RecordFact fact{};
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
  fact.first_month_index = exposure::month_index(clamped_year(year_in), month_in);
  fact.last_month_index = exposure::month_index(clamped_year(year_out), month_out);
  fact.use = RecordUse::not_placed;
  return fact;
}

// On the thread that takes the chunks in order: as little as it can be, a copy.
void CohortRecords::add(RecordFactBatch& batch) {
  facts_.append(batch.facts);
  const std::size_t texts_before = spelled_texts_.size();
  spelled_texts_.append(batch.spelled_texts);
  for (const SpelledId& id : batch.spelled) {
    spelled_.push_back({id.line, texts_before + id.text_end});
  }
  fact_count_ += batch.facts.size();
  batch.clear();
}

void CohortRecords::group() {
  // 512 to 1024 records per bucket on average: each bucket's sort stays in the cache.
  std::size_t buckets = 1;
  bucket_shift_ = 32;
  while (buckets * most_facts_per_bucket < fact_count_) {
    buckets *= 2;
    --bucket_shift_;
  }
  bucket_starts_.assign(buckets + 1, 0);
  if (are_ids_in_order()) {
    take_persons_in_input_order();
  } else {
    spread_into_buckets();
    sort_buckets_into_persons();
  }
  index_ids_densely();
}

// Whether no record's id is below the one before it, each part looking at its own facts.
bool CohortRecords::are_ids_in_order() const {
  const std::size_t parts = sharing_threads();
  std::vector<uint8_t> part_in_order(parts, 1);
  share_out(parts, [&](std::size_t part) {
    const auto [first, end] = facts_of(part, parts);
    for (std::size_t i = std::max<std::size_t>(first, 1); i < end; ++i) {
      if (facts_[i].id < facts_[i - 1].id) {
        part_in_order[part] = 0;
        return;
      }
    }
  });
  return std::all_of(part_in_order.begin(), part_in_order.end(),
                     [](uint8_t in_order) { return in_order != 0; });
}

// Ids that never fall from one record to the next: the records are already person by person, in
// input order, and the persons in the order of their ids as well as of their first records.
// They are taken as they stand, in one bucket.
void CohortRecords::take_persons_in_input_order() {
  bucket_shift_ = 32;
  bucket_starts_.assign({0, fact_count_});
  grouped_ = std::move(facts_);
  const std::size_t parts = sharing_threads();
  auto is_first_of_person = [&](std::size_t i) {
    return i == 0 || grouped_[i - 1].id != grouped_[i].id;
  };
  std::vector<std::size_t> persons_before(parts + 1, 0);
  share_out(parts, [&](std::size_t part) {
    const auto [first, end] = facts_of(part, parts);
    std::size_t persons = 0;
    for (std::size_t i = first; i < end; ++i) persons += is_first_of_person(i);
    persons_before[part + 1] = persons;
  });
  for (std::size_t part = 0; part < parts; ++part) persons_before[part + 1] += persons_before[part];
  person_count_ = persons_before[parts];
  bucket_person_starts_.assign({0, person_count_});
  person_ids_.resize_for_overwrite(person_count_);
  person_starts_.resize_for_overwrite(person_count_ + 1);
  person_starts_[person_count_] = static_cast<uint32_t>(fact_count_);
  are_persons_in_order_ = true;
  share_out(parts, [&](std::size_t part) {
    const auto [first, end] = facts_of(part, parts);
    std::size_t person = persons_before[part];
    for (std::size_t i = first; i < end; ++i) {
      if (!is_first_of_person(i)) continue;
      person_ids_[person] = grouped_[i].id;
      person_starts_[person] = static_cast<uint32_t>(i);
      ++person;
    }
  });
}

void CohortRecords::index_ids_densely() {
  constexpr std::size_t most_slots_per_person = 4;
  if (person_count_ == 0) return;
  const std::size_t parts = sharing_threads();
  auto persons_of = [&](std::size_t part) {
    return std::pair{person_count_ * part / parts, person_count_ * (part + 1) / parts};
  };
  std::vector<std::pair<int32_t, int32_t>> ranges(parts, {INT32_MAX, INT32_MIN});
  share_out(parts, [&](std::size_t part) {
    const auto [first, end] = persons_of(part);
    for (std::size_t p = first; p < end; ++p) {
      ranges[part].first = std::min(ranges[part].first, person_ids_[p]);
      ranges[part].second = std::max(ranges[part].second, person_ids_[p]);
    }
  });
  int32_t lowest = INT32_MAX;
  int32_t highest = INT32_MIN;
  for (const auto& [low, high] : ranges) {
    lowest = std::min(lowest, low);
    highest = std::max(highest, high);
  }
  const auto span = static_cast<std::size_t>(int64_t{highest} - lowest + 1);
  if (span > most_slots_per_person * person_count_) return;
  dense_first_id_ = lowest;
  dense_span_ = span;
  dense_persons_.resize_for_overwrite(span);
  share_out(parts, [&](std::size_t part) {
    std::fill(dense_persons_.data() + span * part / parts,
              dense_persons_.data() + span * (part + 1) / parts, no_dense_person);
  });
  share_out(parts, [&](std::size_t part) {
    const auto [first, end] = persons_of(part);
    for (std::size_t p = first; p < end; ++p) {
      dense_persons_[static_cast<std::size_t>(int64_t{person_ids_[p]} - lowest)] =
          static_cast<uint32_t>(p);
    }
  });
}

// Each part of the facts counts its facts per bucket, then puts them at their place: a bucket
// holds the facts of the first part, then of the second, ..., each in input order.
void CohortRecords::spread_into_buckets() {
  const std::size_t buckets = bucket_starts_.size() - 1;
  const std::size_t parts = sharing_threads();
  std::vector<std::vector<std::size_t>> places(parts, std::vector<std::size_t>(buckets, 0));
  share_out(parts, [&](std::size_t part) {
    const auto [first, end] = facts_of(part, parts);
    for (std::size_t i = first; i < end; ++i) ++places[part][bucket_of(facts_[i].id)];
  });
  std::size_t place = 0;
  for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
    bucket_starts_[bucket] = place;
    for (std::size_t part = 0; part < parts; ++part) {
      const std::size_t count = places[part][bucket];
      places[part][bucket] = place;
      place += count;
    }
  }
  bucket_starts_[buckets] = place;
  grouped_.resize_for_overwrite(fact_count_);
  share_out(parts, [&](std::size_t part) {
    const auto [first, end] = facts_of(part, parts);
    for (std::size_t i = first; i < end; ++i) {
      RecordFact& fact = grouped_[places[part][bucket_of(facts_[i].id)]++];
      fact = facts_[i];
      fact.order = static_cast<uint32_t>(i);
    }
  });
  facts_.release();
}

// Each bucket sorted by id, the order breaking ties, so that a person's records are together and
// in input order; then the persons numbered bucket by bucket, and put in the order of their
// first records.
void CohortRecords::sort_buckets_into_persons() {
  const std::size_t buckets = bucket_starts_.size() - 1;
  const std::size_t blocks = (buckets + buckets_per_block - 1) / buckets_per_block;
  std::vector<std::size_t> persons_in_bucket(buckets, 0);
  share_out(blocks, [&](std::size_t block) {
    std::vector<uint64_t> keys;
    std::vector<RecordFact> sorted;
    const std::size_t end = std::min(buckets, (block + 1) * buckets_per_block);
    for (std::size_t bucket = block * buckets_per_block; bucket < end; ++bucket) {
      persons_in_bucket[bucket] = sort_by_id({grouped_.data() + bucket_starts_[bucket],
                                              bucket_starts_[bucket + 1] - bucket_starts_[bucket]},
                                             keys, sorted);
    }
  });
  bucket_person_starts_.assign(buckets + 1, 0);
  for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
    bucket_person_starts_[bucket + 1] = bucket_person_starts_[bucket] + persons_in_bucket[bucket];
  }
  person_count_ = bucket_person_starts_[buckets];
  person_ids_.resize_for_overwrite(person_count_);
  person_starts_.resize_for_overwrite(person_count_ + 1);
  person_starts_[person_count_] = static_cast<uint32_t>(fact_count_);
  // Which person's first record each fact is, if any: filled, then marked, then read in order,
  // each step on the usable cores.
  constexpr uint32_t no_person = UINT32_MAX;
  LargeArray<uint32_t> person_at_order(fact_count_);
  const std::size_t parts = sharing_threads();
  share_out(parts, [&](std::size_t part) {
    const auto [first, end] = facts_of(part, parts);
    std::fill(person_at_order.data() + first, person_at_order.data() + end, no_person);
  });
  share_out(blocks, [&](std::size_t block) {
    const std::size_t end = std::min(buckets, (block + 1) * buckets_per_block);
    for (std::size_t bucket = block * buckets_per_block; bucket < end; ++bucket) {
      std::size_t person = bucket_person_starts_[bucket];
      for (std::size_t i = bucket_starts_[bucket]; i < bucket_starts_[bucket + 1]; ++i) {
        if (i > bucket_starts_[bucket] && grouped_[i - 1].id == grouped_[i].id) continue;
        person_ids_[person] = grouped_[i].id;
        person_starts_[person] = static_cast<uint32_t>(i);
        person_at_order[grouped_[i].order] = static_cast<uint32_t>(person);
        ++person;
      }
    }
  });
  std::vector<std::size_t> firsts_before(parts + 1, 0);
  share_out(parts, [&](std::size_t part) {
    const auto [first, end] = facts_of(part, parts);
    firsts_before[part + 1] = static_cast<std::size_t>(
        std::count_if(person_at_order.data() + first, person_at_order.data() + end,
                      [](uint32_t person) { return person != no_person; }));
  });
  for (std::size_t part = 0; part < parts; ++part) firsts_before[part + 1] += firsts_before[part];
  persons_in_order_.resize_for_overwrite(person_count_);
  share_out(parts, [&](std::size_t part) {
    const auto [first, end] = facts_of(part, parts);
    std::copy_if(person_at_order.data() + first, person_at_order.data() + end,
                 persons_in_order_.data() + firsts_before[part],
                 [](uint32_t person) { return person != no_person; });
  });
}

std::optional<uint32_t> CohortRecords::person_of(int32_t id) const {
  if (person_count_ == 0) return std::nullopt;
  if (dense_span_ != 0) {
    const auto place = static_cast<uint64_t>(int64_t{id} - dense_first_id_);
    if (place >= dense_span_ || dense_persons_[place] == no_dense_person) return std::nullopt;
    return dense_persons_[place];
  }
  const uint32_t bucket = bucket_of(id);
  // The first id not below `id` among the bucket's, halving the span without a branch on the
  // ids compared: the ids looked up come in no order the branches could learn.
  const int32_t* first = person_ids_.data() + bucket_person_starts_[bucket];
  std::size_t count = bucket_person_starts_[bucket + 1] - bucket_person_starts_[bucket];
  if (count == 0) return std::nullopt;
  while (count > 1) {
    const std::size_t half = count / 2;
    first += static_cast<std::size_t>(first[half - 1] < id) * half;
    count -= half;
  }
  if (*first < id) ++first;  // beyond the bucket's last id: no such person
  if (first == person_ids_.data() + bucket_person_starts_[bucket + 1] || *first != id) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(first - person_ids_.data());
}

IdText CohortRecords::id_text(uint32_t person) const {
  const RecordFact& first = grouped_[person_starts_[person]];
  const auto spelled =
      std::lower_bound(spelled_.begin(), spelled_.end(), first.line,
                       [](const SpelledId& id, int64_t line) { return id.line < line; });
  if (spelled == spelled_.end() || spelled->line != first.line) return IdText(first.id);
  const std::size_t begin = spelled == spelled_.begin() ? 0 : (spelled - 1)->text_end;
  return IdText(std::string_view(spelled_texts_).substr(begin, spelled->text_end - begin));
}

bool is_plain_decimal(std::string_view text, int32_t id) {
  // The common id, of up to 9 digits without a leading 0, read digit by digit.
  if (!text.empty() && text.size() <= 9 && text[0] != '0') {
    int32_t value = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
      const auto digit = static_cast<uint32_t>(text[i] - '0');
      if (digit > 9) break;
      value = value * 10 + static_cast<int32_t>(digit);
    }
    if (i == text.size()) return value == id;
  }
  char digits[12];
  const auto made = std::to_chars(digits, digits + sizeof digits, id);
  return std::string_view(digits, static_cast<std::size_t>(made.ptr - digits)) == text;
}

IdText::IdText(int32_t id) {
  const auto made = std::to_chars(digits_, digits_ + sizeof digits_, id);
  size_ = static_cast<uint8_t>(made.ptr - digits_);
}

}  // namespace gridexposure::check
