/*
 * Each piece claims its characters through reserve, which moves the write position on, and finish
 * blanks what no piece claimed.
 */
#include "runtime/text_builder.h"

#include <algorithm>
#include <cstring>

#include "runtime/termination.h"
#include "text/output_forms.h"

namespace gridexposure::runtime {

char* TextBuilder::reserve(std::size_t count) {
  // used_ never exceeds the target's size, so the subtraction cannot wrap: with 7 of 10 used, 3
  // fit and 4 end the run.
  if (count > target_.size() - used_) runtime_error(Locus::in_text(statement_), "End of record");
  char* place = target_.data() + used_;
  used_ += count;
  return place;
}

TextBuilder& TextBuilder::text(std::string_view piece) {
  std::memcpy(reserve(piece.size()), piece.data(), piece.size());
  return *this;
}

TextBuilder& TextBuilder::integer(int32_t value, int width) {
  text::put_integer(reserve(static_cast<std::size_t>(width)), value, width);
  return *this;
}

TextBuilder& TextBuilder::zero_padded(int32_t value, int width, int digits) {
  text::put_zero_padded(reserve(static_cast<std::size_t>(width)), value, width, digits);
  return *this;
}

std::string_view TextBuilder::finish() {
  std::fill(target_.begin() + static_cast<std::ptrdiff_t>(used_), target_.end(), ' ');
  // The view points into the target itself, not at a copy.
  return {target_.data(), used_};
}

}  // namespace gridexposure::runtime
