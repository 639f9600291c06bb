// The concentration store and the coverage mask.
//
// `field` holds every loaded value as single precision, addressed by (value column v, month,
// year, cell column x, cell row y, domain), the first index varying fastest, in one contiguous
// block of nv x 793,152 values allocated once. Elements that no data row reached stay exactly 0;
// an element a row reached holds its value raised to at least 1e-30. `mask` tells whether any
// data row of any monthly file of a domain named a cell. The store is only read once loaded:
// the record stage keeps its own sums for the averages.
//
// When the records will be written by worker threads, the store also keeps a 16-bit piece code
// per element (text/exponent_form.h), set as each value is loaded, so that a value-file month
// is one copy from the table of pieces instead of a conversion.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "grid/grid_model.h"
#include "text/exponent_form.h"

namespace gridexposure::store {

inline constexpr int32_t store_years = grid::iyear_end - grid::iyear_start + 1;
inline constexpr int32_t store_months = grid::months_per_year * store_years;
inline constexpr int32_t cells_per_domain = grid::cell_columns * grid::cell_rows;
inline constexpr int32_t elements_per_value_column =
    store_months * cells_per_domain * grid::domain_count;

// Raises a loaded value to at least 1e-30; a NaN, which is greater than nothing, becomes 1e-30.
inline float with_floor(float value) {
  return value > grid::smallest_concentration ? value : grid::smallest_concentration;
}

// Position of cell (x, y) of a domain among all cells, x fastest, then y, then the domain.
inline std::size_t cell_index(int32_t x, int32_t y, grid::Domain domain) {
  return static_cast<std::size_t>(x - 1) +
         grid::cell_columns *
             (static_cast<std::size_t>(y - 1) + grid::cell_rows * grid::domain_index(domain));
}

class ConcentrationStore {
 public:
  // Creates `field` with every element 0, for nv value columns. Fatal errors: the size
  // leaves the 32-bit range ("Integer overflow when calculating the amount of memory to
  // allocate"); the memory cannot be had ("Allocation would exceed memory limit", exit status 1).
  // With `with_piece_codes`, every element also gets a piece code (0, "   0.000E+00", at first).
  void create(int32_t nv, bool with_piece_codes = false);
  bool exists() const { return values_ != nullptr; }
  int32_t nv() const { return nv_; }

  // Position of element (v, month, year, x, y, domain) in the block, all indices from 1 (year as
  // the calendar year).
  std::size_t offset(int32_t v, int32_t month, int32_t year, int32_t x, int32_t y,
                     grid::Domain domain) const {
    return static_cast<std::size_t>(v - 1) +
           static_cast<std::size_t>(nv_) * cell_month_offset(month, year, x, y, domain);
  }
  float& element(std::size_t offset) { return values_[offset]; }
  float element(std::size_t offset) const { return values_[offset]; }

  // Raises the element a data row has just reached to the floor and sets its piece code. Safe
  // while other threads finish other elements at the same time.
  void finish_loaded(std::size_t offset) { finish_loaded(offset, text::ExponentForm::no_code); }
  // The same, with `known_code` the piece code of the element's value when its caller knows it
  // already, for a value above the floor (ExponentForm::no_code when it does not).
  [[gnu::always_inline]] void finish_loaded(std::size_t offset, uint16_t known_code) {
    store_loaded(offset, values_[offset], known_code);
  }
  // The same for a value read outside the store: it goes into the element raised to the floor.
  [[gnu::always_inline]] void store_loaded(std::size_t offset, float value, uint16_t known_code) {
    const float floored = with_floor(value);
    values_[offset] = floored;
    if (!codes_) return;
    const uint16_t code =
        known_code != text::ExponentForm::no_code ? known_code : text::ExponentForm::code(floored);
    codes_[offset] = code;
    if (code == text::ExponentForm::no_code) [[unlikely]] {
      std::atomic_ref<bool>(has_value_without_code_).store(true, std::memory_order_relaxed);
    }
  }

  // The nv values of every month of a cell from January of the first year on: a cell's months
  // are contiguous, value column fastest.
  const float* cell_values(int32_t x, int32_t y, grid::Domain domain) const {
    return values_.get() +
           static_cast<std::size_t>(nv_) * cell_month_offset(1, grid::iyear_start, x, y, domain);
  }

  // The piece codes, laid out as the values; only when the store was created with them.
  bool has_piece_codes() const { return codes_ != nullptr; }
  // Whether every element has a code: a floored value always has one, so the writer of the
  // months may copy pieces without looking for a value that has none.
  bool has_every_piece_code() const { return codes_ != nullptr && !has_value_without_code_; }
  const uint16_t* cell_codes(int32_t x, int32_t y, grid::Domain domain) const {
    return codes_.get() +
           static_cast<std::size_t>(nv_) * cell_month_offset(1, grid::iyear_start, x, y, domain);
  }
  // The code of the element at `value`, a place in the values.
  const uint16_t* codes_at(const float* value) const {
    return codes_.get() + (value - values_.get());
  }
  const text::ExponentForm& pieces() const { return *pieces_; }

  // Asks the processor to bring in the values, and the piece codes when there are any, of
  // `months` months of a cell from store month `first_month` (0: January of the first year) on,
  // ahead of their use.
  [[gnu::always_inline]] void prefetch_months(int32_t x, int32_t y, grid::Domain domain,
                                              int32_t first_month, int32_t months) const {
    if (months <= 0) return;
    const std::size_t begin =
        static_cast<std::size_t>(nv_) * (cell_month_offset(1, grid::iyear_start, x, y, domain) +
                                         static_cast<std::size_t>(first_month));
    const std::size_t count = static_cast<std::size_t>(nv_) * static_cast<std::size_t>(months);
    prefetch_bytes(values_.get() + begin, count * sizeof(float));
    if (codes_) prefetch_bytes(codes_.get() + begin, count * sizeof(uint16_t));
  }

 private:
  static std::size_t cell_month_offset(int32_t month, int32_t year, int32_t x, int32_t y,
                                       grid::Domain domain) {
    std::size_t cell = cell_index(x, y, domain);
    return static_cast<std::size_t>(month - 1) +
           grid::months_per_year *
               (static_cast<std::size_t>(year - grid::iyear_start) + store_years * cell);
  }

  // The first three lines and the last, without a loop: all of a window of up to 16 months of
  // three columns, and the start of a longer one, whose later lines the reads bring in behind.
  // A prefetch past the bytes asked for does no harm.
  [[gnu::always_inline]] static void prefetch_bytes(const void* start, std::size_t bytes) {
    constexpr std::size_t cache_line = 64;
    const char* const first = static_cast<const char*>(start);
    __builtin_prefetch(first);
    __builtin_prefetch(first + cache_line);
    __builtin_prefetch(first + 2 * cache_line);
    __builtin_prefetch(first + bytes - 1);
  }

  struct FreeDeleter {
    void operator()(void* block) const;
  };

  int32_t nv_ = 0;
  std::unique_ptr<float[], FreeDeleter> values_;
  std::unique_ptr<uint16_t[], FreeDeleter> codes_;
  const text::ExponentForm* pieces_ = nullptr;
  bool has_value_without_code_ = false;
};

class CoverageMask {
 public:
  void clear() { covered_.fill(0); }
  // Safe while other threads mark other files' cells at the same time.
  void mark(int32_t x, int32_t y, grid::Domain domain) {
    std::atomic_ref<int32_t>(covered_[cell_index(x, y, domain)])
        .store(1, std::memory_order_relaxed);
  }
  bool is_covered(int32_t x, int32_t y, grid::Domain domain) const {
    return covered_[cell_index(x, y, domain)] > 0;
  }

 private:
  std::array<int32_t, static_cast<std::size_t>(cells_per_domain) * grid::domain_count> covered_{};
};

}  // namespace gridexposure::store
