#include "check/value_texts.h"

#include "check/table_output.h"

namespace gridexposure::check {

ValueTexts::ValueTexts(const store::ConcentrationStore& store) {
  if (!store.exists()) return;
  const std::size_t count = static_cast<std::size_t>(store.nv()) * store::elements_per_value_column;
  if (count > most_cached_elements) return;
  first_ = store.cell_values(1, 1, grid::Domain::North);
  texts_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Every shortest text of a float fits in 15 characters ("-1.17549435e-38").
    std::array<char, most_real_characters> text;
    const std::size_t length =
        static_cast<std::size_t>(put_real_text(text.data(), first_[i]) - text.data());
    texts_[i][0] = static_cast<char>(length);
    std::copy_n(text.data(), length, texts_[i].data() + 1);
  }
}

}  // namespace gridexposure::check
