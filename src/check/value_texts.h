// The --long table's text of every cell month of the store, made once after loading, so that
// the table, which writes each cell month as often as records lie on that cell, copies it instead
// of making it again: "year,month,has_data,<value>,...\n", each value as its shortest decimal
// text, the part of a --long row after the record's "line,id,<kept...>,domain,x,y,".
//
// Each cell month has a slot of `slot_bytes()` (a multiple of 16), the text from its start and
// its length in its last byte. Only the cells a record may be placed on (a domain's accepted
// cells) have their rows made: the slots of the others are left as they come. Only a table of at
// most `most_text_bytes` is made; for a larger one `has_texts` is false and the rows are formatted
// as they are written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "grid/grid_model.h"
#include "store/concentration_store.h"

namespace gridexposure::check {

// "2014,1," to "2016,12,": the year and month fields of a month of the store, in a slot of a
// fixed size so that it is copied whole, without a call.
struct MonthText {
  static constexpr std::size_t slot = 8;
  std::array<char, slot> text{};
  std::size_t length = 0;
};
// Those of every month of the store, from January of its first year on.
const std::array<MonthText, store::store_months>& store_month_texts();

class ValueTexts {
 public:
  // Room for the rows of five value columns.
  static constexpr std::size_t most_text_bytes = std::size_t{80} << 20;
  static constexpr std::size_t piece_bytes = 16;
  // What a copy of a row takes at least: the table holds that many readable bytes after every
  // slot's start, the last slot's included.
  static constexpr std::size_t least_copy_bytes = 64;
  static constexpr std::size_t cache_line_bytes = 64;

  // The rows of the first `columns` value columns of every cell month (at most the store's).
  ValueTexts(const store::ConcentrationStore& store, std::size_t columns);

  bool has_texts() const { return texts_ != nullptr; }
  std::size_t slot_bytes() const { return slot_bytes_; }
  std::size_t columns() const { return columns_; }

  // Asks the memory for the rows of `months` cell months from the one whose values begin at
  // `values` (a pointer into the store), ahead of their use: the months of a cell lie together,
  // but a record's cell is anywhere in the store. Always inline: a call whose only effect is a
  // prefetch is taken for one without effect, and dropped.
  [[gnu::always_inline]] void prefetch(const float* values, std::size_t months) const {
    const char* begin = slot(values);
    const char* end = begin + months * slot_bytes_;
    for (const char* line = begin; line < end; line += cache_line_bytes) __builtin_prefetch(line);
  }

  // Whether the rows of cell (x, y) of `domain` are made.
  static bool has_rows_of(int32_t x, int32_t y, grid::Domain domain) {
    return grid::accepted_cells(domain).contains(x, y);
  }

  // The slot of the cell month whose values begin at `values`.
  const char* slot(const float* values) const {
    const auto cell_month = static_cast<std::size_t>(values - first_) / nv_;
    return texts_.get() + cell_month * slot_bytes_;
  }
  // The row text of that cell month.
  std::string_view row(const float* values) const {
    const char* at = slot(values);
    return {at, static_cast<unsigned char>(at[slot_bytes_ - 1])};
  }

 private:
  void make_rows(std::size_t begin, std::size_t end);

  struct FreeDeleter {
    void operator()(void* block) const;
  };

  const float* first_ = nullptr;
  std::size_t nv_ = 1;
  std::size_t columns_ = 0;
  std::size_t slot_bytes_ = 0;
  // Left uninitialised when made, so that each thread making rows is the first to touch its
  // stretch: the pages are then found side by side instead of on one thread ahead.
  std::unique_ptr<char[], FreeDeleter> texts_;
};

}  // namespace gridexposure::check
