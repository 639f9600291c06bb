// Writes into a fixed-length text: pieces from its first character on, then blanks to its end.
// Builds the monthly file names, the month labels and the domain names. A text that does not fit
// is the fatal error "End of record".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace gridexposure::runtime {

class TextBuilder {
 public:
  TextBuilder(int32_t statement, std::span<char> target) : statement_(statement), target_(target) {}

  TextBuilder& text(std::string_view piece);
  TextBuilder& integer(int32_t value, int width);
  TextBuilder& zero_padded(int32_t value, int width, int digits);
  // Blank-fills the rest of the target; returns the characters written before the fill.
  std::string_view finish();

 private:
  char* reserve(std::size_t count);

  int32_t statement_;
  std::span<char> target_;
  std::size_t used_ = 0;
};

}  // namespace gridexposure::runtime
