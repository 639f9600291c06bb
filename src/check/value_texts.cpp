#include "check/value_texts.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "check/table_output.h"
#include "runtime/cores.h"
#include "runtime/parked_threads.h"

namespace gridexposure::check {
namespace {

constexpr unsigned most_threads = 16;
constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

// Room for `count` texts in pages of 2 MiB where the system gives them: a record's texts lie
// anywhere in the table, and in pages of 4 KiB nearly every record's would also miss the
// processor's cache of page addresses.
std::array<char, ValueTexts::text_bytes>* obtain_texts(std::size_t count) {
  const std::size_t pages =
      (count * ValueTexts::text_bytes + huge_page_bytes - 1) / huge_page_bytes;
  void* block = std::aligned_alloc(huge_page_bytes, pages * huge_page_bytes);
  if (block == nullptr) throw std::bad_alloc();
  // Advice only: refused, the pages stay small.
  ::madvise(block, pages * huge_page_bytes, MADV_HUGEPAGE);
  return static_cast<std::array<char, ValueTexts::text_bytes>*>(block);
}

}  // namespace

void ValueTexts::FreeDeleter::operator()(void* block) const {
  std::free(block);
}

ValueTexts::ValueTexts(const store::ConcentrationStore& store) {
  if (!store.exists()) return;
  const std::size_t count = static_cast<std::size_t>(store.nv()) * store::elements_per_value_column;
  if (count > most_cached_elements) return;
  first_ = store.cell_values(1, 1, grid::Domain::North);
  texts_.reset(obtain_texts(count));
  // Formatting every value costs about as much as loading the files: it is shared out among
  // the usable cores, each taking one stretch of the store.
  const std::size_t parts = std::max(1u, std::min(runtime::usable_core_count(), most_threads));
  const std::size_t stretch = (count + parts - 1) / parts;
  std::vector<runtime::ParkedThread> threads;
  for (std::size_t begin = stretch; begin < count; begin += stretch) {
    try {
      threads.emplace_back(
          [this, begin, end = std::min(count, begin + stretch)] { make_texts(begin, end); });
    } catch (const std::exception&) {
      make_texts(begin, std::min(count, begin + stretch));  // a refused thread's part
    }
  }
  make_texts(0, std::min(count, stretch));
  for (runtime::ParkedThread& thread : threads) thread.join();
}

void ValueTexts::make_texts(std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    // Every shortest text of a float fits in 15 characters ("-1.17549435e-38").
    std::array<char, most_real_characters> text;
    const std::size_t length =
        static_cast<std::size_t>(put_real_text(text.data(), first_[i]) - text.data());
    texts_[i][0] = static_cast<char>(length);
    // The whole slot's worth, a copy of a fixed size; the length says where the text ends.
    __builtin_memcpy(texts_[i].data() + 1, text.data(), text_bytes - 1);
  }
}

}  // namespace gridexposure::check
