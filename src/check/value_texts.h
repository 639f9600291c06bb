// The shortest decimal text of every value of the store, made once after loading, so that the
// --long table, which writes each value of a cell as often as records lie on that cell, copies
// it instead of making it again. Only a store of at most `most_cached_elements` values is
// covered (64 MiB of texts); for a larger one `has_texts` is false and values are formatted as
// they are written.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "store/concentration_store.h"

namespace gridexposure::check {

class ValueTexts {
 public:
  static constexpr std::size_t text_bytes = 16;
  static constexpr std::size_t most_cached_elements = (std::size_t{64} << 20) / text_bytes;
  static constexpr std::size_t cache_line_bytes = 64;

  explicit ValueTexts(const store::ConcentrationStore& store);

  bool has_texts() const { return texts_ != nullptr; }
  // Asks the memory for the texts of `count` store values from `first` on, ahead of their use:
  // the texts of a cell lie together, but a record's cell is anywhere in the store. Always
  // inline: a call whose only effect is a prefetch is taken for one without effect, and dropped.
  [[gnu::always_inline]] void prefetch(const float* first, std::size_t count) const {
    const char* begin = texts_[static_cast<std::size_t>(first - first_)].data();
    const char* end = begin + count * text_bytes;
    for (const char* line = begin; line < end; line += cache_line_bytes) __builtin_prefetch(line);
  }

  // The text of the store value at `value` (a pointer into the store).
  std::string_view text(const float* value) const {
    const std::array<char, text_bytes>& text = texts_[static_cast<std::size_t>(value - first_)];
    return {text.data() + 1, static_cast<std::size_t>(text[0])};
  }

 private:
  void make_texts(std::size_t begin, std::size_t end);

  struct FreeDeleter {
    void operator()(void* block) const;
  };

  const float* first_ = nullptr;
  // Left uninitialised when made, so that each thread making texts is the first to touch its
  // stretch: the pages are then found side by side instead of on one thread ahead.
  std::unique_ptr<std::array<char, text_bytes>[], FreeDeleter> texts_;
};

}  // namespace gridexposure::check
