#include "store/concentration_store.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include "runtime/termination.h"

namespace gridexposure::store {
namespace {

constexpr std::string_view size_overflow_message =
    "Integer overflow when calculating the amount of memory to allocate";
constexpr std::string_view allocation_message = "Allocation would exceed memory limit";

// The byte count of `factors` multiplied in order, every partial product of the element count
// held in signed 32 bits and the byte count in unsigned 32 bits, as the sizes of the store
// always have been; a size beyond them is a fatal error.
uint32_t checked_byte_count(std::initializer_list<int32_t> factors) {
  int32_t elements = 1;
  for (int32_t factor : factors) {
    if (__builtin_mul_overflow(elements, factor, &elements)) {
      runtime::runtime_error(runtime::Locus::none(), size_overflow_message);
    }
  }
  uint32_t bytes = 0;
  if (elements < 0 || __builtin_mul_overflow(static_cast<uint32_t>(elements), 4u, &bytes)) {
    runtime::runtime_error(runtime::Locus::none(), size_overflow_message);
  }
  return bytes;
}

template <typename Element = float>
Element* obtain(std::size_t bytes, bool is_zeroed) {
  void* block = is_zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  if (block == nullptr && bytes > 0) runtime::os_error(errno, allocation_message);
  return static_cast<Element*>(block);
}

}  // namespace

void ConcentrationStore::FreeDeleter::operator()(void* block) const {
  std::free(block);
}

void ConcentrationStore::create(int32_t nv, bool with_piece_codes) {
  uint32_t store_bytes =
      checked_byte_count({nv, grid::months_per_year, store_years, grid::cell_columns,
                          grid::cell_rows, grid::domain_count});
  values_.reset(obtain(store_bytes, true));
  if (with_piece_codes) {
    // Two bytes per element, all 0: the code of the zeros of creation.
    codes_.reset(obtain<uint16_t>(std::size_t{store_bytes} / 2, true));
    try {
      pieces_ = &text::ExponentForm::table();
    } catch (const std::bad_alloc&) {
      runtime::os_error(ENOMEM, allocation_message);
    }
  }
  has_value_without_code_ = false;
  nv_ = nv;
}

}  // namespace gridexposure::store
