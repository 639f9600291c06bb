// Fuzz target of the shortest float text: any 4 bytes as a float.
//
// Checked on every input:
//  - put_shortest_float writes the same bytes as std::to_chars(first, last, value);
//  - the text of a finite value reads back (strtof) to the same bits.
// Each output goes to a heap block of exactly shortest_float_room bytes, so a write past it is
// caught; the text itself must end within shortest_float_bytes.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "text/shortest_float.h"

namespace {

using gridexposure::text::shortest_float_bytes;
using gridexposure::text::shortest_float_room;

std::string shortest_text(float value) {
  auto out = std::make_unique<char[]>(shortest_float_room);
  char* end = gridexposure::text::put_shortest_float(out.get(), value);
  FUZZ_CHECK(end > out.get() && end <= out.get() + shortest_float_bytes,
             "the text ends %td bytes past its start", end - out.get());
  return std::string(out.get(), end);
}

std::string standard_text(float value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < sizeof(float)) return 0;
  uint32_t bits;
  std::memcpy(&bits, data, sizeof bits);
  const float value = std::bit_cast<float>(bits);
  const std::string ours = shortest_text(value);
  const std::string standard = standard_text(value);
  FUZZ_CHECK(ours == standard, "0x%08x: ours \"%s\", std::to_chars \"%s\"", bits, ours.c_str(),
             standard.c_str());
  if (std::isfinite(value)) {
    const float read_back = std::strtof(ours.c_str(), nullptr);
    FUZZ_CHECK(std::bit_cast<uint32_t>(read_back) == bits, "0x%08x: \"%s\" reads back as 0x%08x",
               bits, ours.c_str(), std::bit_cast<uint32_t>(read_back));
  }
  return 0;
}
