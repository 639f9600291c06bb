// What the person tables (--persons, --history) take of each record of the period table,
// gathered in the same pass as the audit: the id as the run reads it, the span of months the
// record gives (not cut to the store's years), whether the run places it, and on which cell.
//
// Records count whatever the run does after a stop or a fatal end. A record whose fields cannot
// be trusted by position (a field count other than the header's) or whose dates name no months
// (a field that does not read as an integer, a month outside 1 to 12) covers no month and is
// only named; any other record the run passes over or ends at covers its months as not placed.
// A record whose id cannot be read belongs to no person and is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/large_array.h"
#include "check/period_check.h"
#include "grid/grid_model.h"
#include "runtime/line_fields.h"
#include "runtime/line_reader.h"

namespace gridexposure::check {

enum class RecordUse : uint8_t {
  placed,            // placed, or placed with an empty window: its months hold its cell's values
  not_placed,        // passed over, or ended at for another reason than the two below
  untrusted_fields,  // a field count other than the header's
  no_months,         // dates that name no months
};

// Without member initializers, so that room for a million of them is taken without writing it:
// `RecordFact fact{}` makes one of zeros.
struct RecordFact {
  int64_t line;
  int32_t id;
  int32_t first_month_index;
  int32_t last_month_index;
  uint32_t order;  // among the facts, in input order: set once they are spread into buckets
  int16_t x;
  int16_t y;
  grid::Domain domain;
  RecordUse use;

  bool has_span() const { return use == RecordUse::placed || use == RecordUse::not_placed; }
  bool ends_before_start() const { return has_span() && last_month_index < first_month_index; }
  // Whether the record is a residence of its person over its months.
  bool covers_months() const { return has_span() && first_month_index <= last_month_index; }
  bool covers(int32_t month_index) const {
    return has_span() && first_month_index <= month_index && month_index <= last_month_index;
  }
};

// Whether `text` is the plain decimal of `id` ("101", "-7"): such an id's text is not kept but
// made anew when written.
bool is_plain_decimal(std::string_view text, int32_t id);

// An id spelled otherwise than as its plain decimal ("0101", "+7"): the line of its record and
// the end of its text among the others'.
struct SpelledId {
  int64_t line;
  std::size_t text_end;
};

// The facts of the records of one chunk of lines, with the texts of the ids each record spells
// otherwise than as their plain decimal. Cleared, it keeps its room for the next chunk.
struct RecordFactBatch {
  std::vector<RecordFact> facts;
  std::string spelled_texts;
  std::vector<SpelledId> spelled;

  void add(const RecordFact& fact, std::string_view id_text) {
    if (facts.capacity() == 0) facts.reserve(facts_at_once);
    facts.push_back(fact);
    if (!is_plain_decimal(id_text, fact.id)) {
      spelled_texts.append(id_text);
      spelled.push_back({fact.line, spelled_texts.size()});
    }
  }
  void clear() {
    facts.clear();
    spelled_texts.clear();
    spelled.clear();
  }

 private:
  // Room for the facts of a chunk of the record stage at once, instead of growing to it a
  // doubling at a time, each copying what is there.
  static constexpr std::size_t facts_at_once = 2048;
};

// An id's text as a person's first record spells it: kept, or its plain decimal made anew.
class IdText {
 public:
  explicit IdText(std::string_view spelled) : spelled_(spelled) {}
  explicit IdText(int32_t id);
  std::string_view view() const {
    return spelled_.data() != nullptr ? spelled_ : std::string_view(digits_, size_);
  }

 private:
  std::string_view spelled_;
  char digits_[12] = {};
  uint8_t size_ = 0;
};

// Reads a judged record's facts; one per thread, as it keeps the fields of the line it splits.
class RecordFactReader {
 public:
  RecordFactReader(const HeaderCheck& header, const runtime::LineReader& input)
      : header_(header), input_(input) {}

  // Adds the facts of `row`, judged from `line`, to `batch`; nothing when its id is unread.
  void read(const AuditRow& row, std::string_view line, RecordFactBatch& batch);

 private:
  std::optional<RecordFact> read_fields(const AuditRow& row, std::string_view line);

  const HeaderCheck& header_;
  const runtime::LineReader& input_;
  runtime::LineFields fields_;
};

// Every person of the period table: the ids in the order they first appear, each with the text
// of its first record's id, and its records in input order.
//
// The chunks' facts are kept as they come, one after the other; once all are in, `group` puts
// them together person by person on the usable cores. Records whose ids never fall from one to
// the next (a table sorted by id, as a cohort's mostly is) are already person by person: they
// are taken as they stand, as one bucket. Otherwise the facts are spread into buckets by a hash
// of the id, keeping their order, and each bucket is sorted by id on its own. A person is then
// found by its id's bucket and a binary search among the bucket's ids, or, when the ids lie close
// together, by its place among them. Memory: 32 bytes per record (twice that while the buckets
// are filled), the texts of ids not spelled as their plain decimal, and about 16 bytes per
// person; all in pages of 2 MiB where the system gives them.
class CohortRecords {
 public:
  // In input order, one chunk after the other; `batch` is left empty, with its room.
  void add(RecordFactBatch& batch);
  // Once every record is added: the records put together person by person.
  void group();

  std::size_t person_count() const { return person_count_; }
  // The `rank`-th person in the order the ids first appear.
  uint32_t person_in_order(std::size_t rank) const {
    return are_persons_in_order_ ? static_cast<uint32_t>(rank) : persons_in_order_[rank];
  }
  std::optional<uint32_t> person_of(int32_t id) const;
  int32_t id_of(uint32_t person) const { return person_ids_[person]; }
  // The id as the person's first record spells it.
  IdText id_text(uint32_t person) const;
  std::span<const RecordFact> records_of(uint32_t person) const {
    return std::span<const RecordFact>(grouped_.data(), grouped_.size())
        .subspan(person_starts_[person], person_starts_[person + 1] - person_starts_[person]);
  }

 private:
  // The top bits of a multiplicative hash: ids in a row fall into different buckets.
  uint32_t bucket_of(int32_t id) const {
    const uint64_t hash = static_cast<uint32_t>(static_cast<uint32_t>(id) * 2654435761u);
    return static_cast<uint32_t>(hash >> bucket_shift_);
  }
  // The facts of the `part`-th of `parts` parts, as a range of their places.
  std::pair<std::size_t, std::size_t> facts_of(std::size_t part, std::size_t parts) const {
    return {fact_count_ * part / parts, fact_count_ * (part + 1) / parts};
  }
  bool are_ids_in_order() const;
  void take_persons_in_input_order();
  void spread_into_buckets();
  void sort_buckets_into_persons();
  void index_ids_densely();

  LargeArray<RecordFact> facts_;  // in input order, until grouped
  std::string spelled_texts_;
  std::vector<SpelledId> spelled_;  // in input order
  std::size_t fact_count_ = 0;
  int bucket_shift_ = 32;
  std::vector<std::size_t> bucket_starts_;         // into grouped_, per bucket and one more
  std::vector<std::size_t> bucket_person_starts_;  // into the persons, per bucket and one more
  LargeArray<RecordFact> grouped_;
  std::size_t person_count_ = 0;
  LargeArray<int32_t> person_ids_;      // sorted within each bucket
  LargeArray<uint32_t> person_starts_;  // into grouped_, per person and one more
  // The persons in the order of their first records, unless that is their own order.
  bool are_persons_in_order_ = false;
  LargeArray<uint32_t> persons_in_order_;
  // When the ids lie close together (a span of at most a few times their number, as a cohort
  // numbers its participants), each id's person by its place in the span: one look instead of a
  // search. Empty otherwise.
  int32_t dense_first_id_ = 0;
  std::size_t dense_span_ = 0;
  LargeArray<uint32_t> dense_persons_;
};

}  // namespace gridexposure::check
