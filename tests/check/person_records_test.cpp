// The records of a cohort put together person by person: every person once, in the order the
// ids first appear, with its records in input order and its id as first spelled, found by its id
// whatever bucket it falls in.
#include "check/person_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace gridexposure::check {
namespace {

// Ids from a small range, so that most repeat, negative ones among them, over many chunks and
// many buckets: as they are, close together, found by their place among them, and spread over
// the whole range of ids, found by a search in their bucket. Each in random order and sorted,
// as a table sorted by id gives them, which is taken in its order; sorted but for the last
// record, which is not.
enum class IdOrder { random, sorted, sorted_but_last };

TEST(CohortRecords, PutsEveryPersonsRecordsTogetherInInputOrder) {
  for (const IdOrder order : {IdOrder::random, IdOrder::sorted, IdOrder::sorted_but_last}) {
    for (const int32_t spread : {1, 2, 357913}) {
      SCOPED_TRACE(spread);
      SCOPED_TRACE(static_cast<int>(order));
      std::mt19937 random(22);
      // With a spread of 2, only even ids: the odd ones between have no person.
      std::uniform_int_distribution<int32_t> id_of(-3000, 3000);
      constexpr int chunks = 20;
      constexpr int records_per_chunk = 997;
      std::vector<int32_t> ids(chunks * records_per_chunk);
      for (int32_t& id : ids) id = id_of(random) * spread;
      if (order != IdOrder::random) std::sort(ids.begin(), ids.end());
      if (order == IdOrder::sorted_but_last) ids.back() = ids.front();
      CohortRecords cohort;
      std::vector<int32_t> first_order;
      std::map<int32_t, std::vector<int64_t>> lines_of;
      std::map<int32_t, std::string> spelling_of;
      int64_t line = 2;
      for (int chunk = 0; chunk < chunks; ++chunk) {
        RecordFactBatch batch;
        for (int i = 0; i < records_per_chunk; ++i, ++line) {
          RecordFact fact{};
          fact.line = line;
          fact.id = ids[static_cast<std::size_t>(line - 2)];
          std::string text = std::to_string(fact.id);
          if (line % 3 == 0) text.insert(text.begin(), '0');  // now and then with a leading zero
          if (!lines_of.contains(fact.id)) {
            first_order.push_back(fact.id);
            spelling_of[fact.id] = text;
          }
          lines_of[fact.id].push_back(line);
          batch.add(fact, text);
        }
        cohort.add(batch);
        EXPECT_TRUE(batch.facts.empty());
      }
      cohort.group();
      ASSERT_EQ(cohort.person_count(), first_order.size());
      for (std::size_t rank = 0; rank < first_order.size(); ++rank) {
        const uint32_t person = cohort.person_in_order(rank);
        const int32_t id = first_order[rank];
        ASSERT_EQ(cohort.id_of(person), id);
        EXPECT_EQ(cohort.person_of(id), person);
        EXPECT_EQ(cohort.id_text(person).view(), spelling_of[id]);
        std::vector<int64_t> lines;
        for (const RecordFact& fact : cohort.records_of(person)) lines.push_back(fact.line);
        EXPECT_EQ(lines, lines_of[id]) << "id " << id;
      }
      // No person for the ids between, below and above theirs.
      for (int64_t id = -3001 * int64_t{spread}; id <= 3001 * int64_t{spread};
           id += spread <= 2 ? 1 : spread / 2 + 1) {
        if (lines_of.contains(static_cast<int32_t>(id))) continue;
        EXPECT_EQ(cohort.person_of(static_cast<int32_t>(id)), std::nullopt) << "id " << id;
      }
      EXPECT_EQ(cohort.person_of(INT32_MIN), std::nullopt);
      EXPECT_EQ(cohort.person_of(INT32_MAX), std::nullopt);
    }
  }
}

// Only the text the id's own decimal spells is left to be made anew; any other spelling of the
// same value is kept.
TEST(CohortRecords, AnIdsTextIsKeptUnlessItIsThePlainDecimal) {
  const struct {
    std::string_view text;
    int32_t id;
    bool is_plain;
  } cases[] = {
      {"101", 101, true},
      {"0101", 101, false},
      {"-7", -7, true},
      {"+7", 7, false},
      {"0", 0, true},
      {"-0", 0, false},
      {"123456789", 123456789, true},
      {"2147483647", INT32_MAX, true},
      {"-2147483648", INT32_MIN, true},
      {" 7", 7, false},
      {"7 ", 7, false},
      {"1e3", 1000, false},
      {"12", 13, false},
      {"", 0, false},
      {"\xff\xff\xff\xff\xff\xff\xff\xff\xff", 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_plain_decimal(c.text, c.id), c.is_plain) << "'" << c.text << "'";
  }
}

TEST(CohortRecords, AnEmptyCohortHasNoPersons) {
  CohortRecords cohort;
  cohort.group();
  EXPECT_EQ(cohort.person_count(), 0u);
  EXPECT_EQ(cohort.person_of(1), std::nullopt);
}

}  // namespace
}  // namespace gridexposure::check
