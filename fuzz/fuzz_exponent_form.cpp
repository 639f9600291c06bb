// Fuzz target of the exponent form: any 4 bytes as a float.
//
// Checked on every input:
//  - ExponentForm::put (the fast path) writes the same 12 bytes as ExponentForm::put_exact;
//  - the text has the form's shape: "         NaN", "    Infinity", "   -Infinity", or blanks
//    (three, or two and "-") then "0.", three digits, "E", a sign and two digits, the first digit
//    not 0 unless the value is a zero, whose text is "0.000E+00" with the zero's sign;
//  - the digits read back ("0.ddde±XX" through strtod) are the float rounded to 3 significant
//    digits, as glibc's printf("%.2e") rounds it (exactly, ties to even), and the sign is the
//    float's.
// Each output goes to a heap block of exactly 12 bytes, so a write past the form is caught.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "text/exponent_form.h"

namespace {

using gridexposure::text::ExponentForm;

constexpr std::size_t width = ExponentForm::width;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string form_of(char* (*put)(char*, float), float value) {
  auto out = std::make_unique<char[]>(width);
  char* end = put(out.get(), value);
  FUZZ_CHECK(end == out.get() + width, "the form returned %td bytes past its start",
             end - out.get());
  return std::string(out.get(), width);
}

// "   0.dddE±xx" or "  -0.dddE±xx": the shape, and the number of leading blanks fits the sign.
bool has_number_shape(std::string_view text, bool is_negative) {
  const std::string_view lead = is_negative ? "  -0." : "   0.";
  return text.substr(0, 5) == lead && is_digit(text[5]) && is_digit(text[6]) && is_digit(text[7]) &&
         text[8] == 'E' && (text[9] == '+' || text[9] == '-') && is_digit(text[10]) &&
         is_digit(text[11]);
}

void check_special(std::string_view text, float value) {
  if (std::isnan(value)) {
    FUZZ_CHECK(text == "         NaN", "NaN written as \"%.12s\"", text.data());
  } else if (std::isinf(value)) {
    FUZZ_CHECK(text == (value > 0 ? "    Infinity" : "   -Infinity"),
               "an infinity written as \"%.12s\"", text.data());
  } else {
    FUZZ_CHECK(text == (std::signbit(value) ? "  -0.000E+00" : "   0.000E+00"),
               "a zero written as \"%.12s\"", text.data());
  }
}

void check_number(std::string_view text, float value) {
  const bool is_negative = std::signbit(value);
  FUZZ_CHECK(has_number_shape(text, is_negative), "%a written as \"%.12s\"",
             static_cast<double>(value), text.data());
  FUZZ_CHECK(text[5] != '0', "%a written with a leading zero digit: \"%.12s\"",
             static_cast<double>(value), text.data());
  const int exponent = (text[9] == '-' ? -1 : 1) * ((text[10] - '0') * 10 + (text[11] - '0'));
  FUZZ_CHECK(exponent >= -44 && exponent <= 39, "%a written with exponent %d",
             static_cast<double>(value), exponent);

  // "0.ddde±xx" read back, against the float rounded to d.dd × 10^e by printf.
  std::string shown = "0.";
  shown.append(text.substr(5, 3));
  shown += 'e';
  shown.append(text.substr(9, 3));
  const double read_back = std::strtod(shown.c_str(), nullptr);
  char rounded[32];
  std::snprintf(rounded, sizeof rounded, "%.2e", std::fabs(static_cast<double>(value)));
  const double expected = std::strtod(rounded, nullptr);
  FUZZ_CHECK(read_back == expected, "%a written as \"%.12s\", rounded to 3 digits it is %s",
             static_cast<double>(value), text.data(), rounded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < sizeof(float)) return 0;
  uint32_t bits;
  std::memcpy(&bits, data, sizeof bits);
  const float value = std::bit_cast<float>(bits);
  const std::string fast = form_of(ExponentForm::put, value);
  const std::string exact = form_of(ExponentForm::put_exact, value);
  FUZZ_CHECK(fast == exact, "%a (0x%08x): the fast path writes \"%s\", the exact one \"%s\"",
             static_cast<double>(value), bits, fast.c_str(), exact.c_str());
  if (!std::isfinite(value) || value == 0) {
    check_special(fast, value);
  } else {
    check_number(fast, value);
  }
  return 0;
}
