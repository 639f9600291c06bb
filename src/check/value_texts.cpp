#include "check/value_texts.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <vector>

#include "check/table_output.h"
#include "runtime/cores.h"
#include "runtime/parked_threads.h"
#include "text/shortest_float.h"

namespace gridexposure::check {
namespace {

constexpr unsigned most_threads = 16;
// The room in which one row is made, on the stack of the thread making it: a thread that asked
// for memory here could fail with nobody to catch it.
constexpr std::size_t row_buffer_bytes = 512;
constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

// "2014,12," and has_data, each value's "," and text, and the LF.
constexpr std::size_t most_month_characters = 8;
std::size_t most_row_characters(std::size_t columns) {
  return most_month_characters + 1 + columns * (1 + text::shortest_float_bytes) + 1;
}

// Room for `bytes` in pages of 2 MiB where the system gives them: a record's rows lie anywhere
// in the table, and in pages of 4 KiB nearly every record's would also miss the processor's
// cache of page addresses.
char* obtain_texts(std::size_t bytes) {
  const std::size_t pages = (bytes + huge_page_bytes - 1) / huge_page_bytes;
  void* block = std::aligned_alloc(huge_page_bytes, pages * huge_page_bytes);
  if (block == nullptr) throw std::bad_alloc();
  // Advice only: refused, the pages stay small.
  ::madvise(block, pages * huge_page_bytes, MADV_HUGEPAGE);
  return static_cast<char*>(block);
}

// Whether the cell at position `cell` of the store is one a record may be placed on: only the
// rows of those are ever written.
bool is_accepted_cell(std::size_t cell) {
  const auto x = static_cast<int32_t>(cell % grid::cell_columns) + 1;
  const auto y = static_cast<int32_t>(cell / grid::cell_columns % grid::cell_rows) + 1;
  const grid::Domain domain = grid::domains[cell / store::cells_per_domain];
  return grid::accepted_cells(domain).contains(x, y);
}

}  // namespace

const std::array<MonthText, store::store_months>& store_month_texts() {
  static const std::array<MonthText, store::store_months> texts = [] {
    std::array<MonthText, store::store_months> made;
    for (int32_t m = 0; m < store::store_months; ++m) {
      std::array<char, 2 * most_integer_characters + 2> text;
      char* at = put_integer_text(text.data(), grid::iyear_start + m / grid::months_per_year);
      *at++ = ',';
      at = put_integer_text(at, m % grid::months_per_year + 1);
      *at++ = ',';
      MonthText& month = made[static_cast<std::size_t>(m)];
      month.length = static_cast<std::size_t>(at - text.data());
      std::copy(text.data(), at, month.text.begin());
    }
    return made;
  }();
  return texts;
}

void ValueTexts::FreeDeleter::operator()(void* block) const {
  std::free(block);
}

ValueTexts::ValueTexts(const store::ConcentrationStore& store, std::size_t columns) {
  if (!store.exists() || store.nv() < 1) return;
  nv_ = static_cast<std::size_t>(store.nv());
  columns_ = std::min(columns, nv_);
  // The text and its length byte, in whole pieces.
  slot_bytes_ = (most_row_characters(columns_) + 1 + piece_bytes - 1) / piece_bytes * piece_bytes;
  const std::size_t count = static_cast<std::size_t>(store::elements_per_value_column);
  if (count * slot_bytes_ > most_text_bytes) return;
  if (slot_bytes_ + most_row_characters(columns_) + most_real_characters > row_buffer_bytes) return;
  store_month_texts();  // made once, before any thread asks for them
  first_ = store.cell_values(1, 1, grid::Domain::North);
  texts_.reset(obtain_texts(count * slot_bytes_ + least_copy_bytes));
  // Formatting every value costs about as much as loading the files: it is shared out among
  // the usable cores, each taking one stretch of the store.
  const std::size_t parts = std::max(1u, std::min(runtime::usable_core_count(), most_threads));
  const std::size_t stretch = (count + parts - 1) / parts;
  runtime::ThreadTeam threads;
  threads.reserve(parts);
  for (std::size_t begin = stretch; begin < count; begin += stretch) {
    const std::size_t end = std::min(count, begin + stretch);
    if (!threads.add([this, begin, end] { make_rows(begin, end); })) {
      make_rows(begin, end);  // a refused thread's part
    }
  }
  make_rows(0, std::min(count, stretch));
}

void ValueTexts::make_rows(std::size_t begin, std::size_t end) {
  const std::array<MonthText, store::store_months>& month_texts = store_month_texts();
  // The row is made here and copied into its slot a piece at a time: a text written into the
  // slot itself could reach past it, into the stretch of another thread.
  std::array<char, row_buffer_bytes> text;
  constexpr auto months = static_cast<std::size_t>(store::store_months);
  // A cell at a time: whether it is accepted is asked once for all its months.
  for (std::size_t i = begin; i < end;) {
    const std::size_t cell = i / months;
    const std::size_t cell_end = std::min(end, (cell + 1) * months);
    if (!is_accepted_cell(cell)) {
      i = cell_end;
      continue;
    }
    for (std::size_t month = i - cell * months; i < cell_end; ++i, ++month) {
      const float* values = first_ + i * nv_;
      __builtin_memcpy(text.data(), month_texts[month].text.data(), MonthText::slot);
      char* at = text.data() + month_texts[month].length;
      // A 0 is a month no row reached: every value a row reached is at least the floor.
      *at++ = values[0] != 0.0f ? '1' : '0';
      for (std::size_t v = 0; v < columns_; ++v) {
        *at++ = ',';
        at = put_real_text(at, values[v]);
      }
      *at++ = '\n';
      char* slot = texts_.get() + i * slot_bytes_;
      for (std::size_t piece = 0; piece < slot_bytes_; piece += piece_bytes) {
        __builtin_memcpy(slot + piece, text.data() + piece, piece_bytes);
      }
      slot[slot_bytes_ - 1] = static_cast<char>(at - text.data());
    }
  }
}

}  // namespace gridexposure::check
