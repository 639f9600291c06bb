// Fuzz target of the free-form reads: any bytes (up to 64) as one field, read as a 32-bit
// integer, as a single-precision real and as a text of 8 characters, each against a reference
// written from the reading rules.
//
// Checked on every input:
//  - on every outcome but `value` the target keeps exactly what it held (bit for bit);
//  - the outcome that ends the item before its value (end of file, no value, a bad repeat count)
//    is the same for all three reads and is the reference's;
//  - integer: the outcome and the value are the reference's, for every field;
//  - real: a token of the valid syntax (decimal with an E, D or Q exponent or a signed exponent,
//    Inf, Infinity, NaN, NaN(...)) gives `value`, every other token `bad_real` or
//    `float_read_error`; a decimal gives the float that glibc's strtof (correctly rounded) gives
//    for the same digits, bit for bit; the words give the infinities of their sign and NaN;
//  - text: the 8 characters are the reference's, for unquoted and quoted values alike, and a
//    quoted value whose closing mark is followed by anything but a value end is
//    `invalid_string`.
// The field is a heap block of exactly its size, the text target one of exactly 8 bytes, so
// that AddressSanitizer catches a read or write past either.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "text/free_form.h"

namespace {

using gridexposure::text::read_integer;
using gridexposure::text::read_real;
using gridexposure::text::read_text;
using gridexposure::text::ReadOutcome;

constexpr std::size_t most_field_bytes = 64;
constexpr std::size_t text_target_bytes = 8;
constexpr uint64_t most_repeat_count = 200000000;

bool is_lead_skipped(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
bool is_separator(char c) {
  return c == ',' || c == '/' || c == ';';
}
bool is_value_end(char c) {
  return is_lead_skipped(c) || is_separator(c);
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_sign(char c) {
  return c == '+' || c == '-';
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != lower_word[i]) return false;
  }
  return true;
}

// The item of a field as the rules find it: trailing blanks dropped, leading blanks, tabs and
// CRs skipped, then an optional repeat factor. `outcome` is `value` when a value starts at
// `rest`.
struct Item {
  ReadOutcome outcome;
  std::string_view rest;
};

Item find_item(std::string_view field) {
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  while (!field.empty() && is_lead_skipped(field.front())) field.remove_prefix(1);
  if (field.empty()) return {ReadOutcome::end_of_file, {}};
  if (is_separator(field.front())) return {ReadOutcome::no_value, {}};
  std::size_t digits = 0;
  uint64_t count = 0;
  while (digits < field.size() && is_digit(field[digits])) {
    count = std::min<uint64_t>(count * 10 + static_cast<uint64_t>(field[digits] - '0'),
                               most_repeat_count + 1);
    ++digits;
  }
  if (digits == 0 || digits == field.size() || field[digits] != '*') {
    return {ReadOutcome::value, field};
  }
  if (count == 0) return {ReadOutcome::zero_repeat, {}};
  if (count > most_repeat_count) return {ReadOutcome::repeat_overflow, {}};
  field.remove_prefix(digits + 1);
  if (field.empty() || is_value_end(field.front())) return {ReadOutcome::no_value, {}};
  return {ReadOutcome::value, field};
}

std::string_view token_of(std::string_view rest) {
  std::size_t end = 0;
  while (end < rest.size() && !is_value_end(rest[end])) ++end;
  return rest.substr(0, end);
}

// ---- integer ----

struct IntegerResult {
  ReadOutcome outcome;
  int32_t value = 0;
};

IntegerResult reference_integer(std::string_view token) {
  std::string_view digits = token;
  const bool is_negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && is_sign(digits.front())) digits.remove_prefix(1);
  if (digits.empty()) return {ReadOutcome::bad_integer};
  for (char c : digits) {
    if (!is_digit(c)) return {ReadOutcome::bad_integer};
  }
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > 10) return {ReadOutcome::integer_overflow};
  const int64_t magnitude = std::strtoll(std::string(digits).c_str(), nullptr, 10);
  const int64_t value = is_negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return {ReadOutcome::integer_overflow};
  return {ReadOutcome::value, static_cast<int32_t>(value)};
}

// ---- real ----

// A decimal of the valid syntax rewritten for strtof: "[sign]mantissa[e[sign]digits]".
std::optional<std::string> decimal_for_strtof(std::string_view token) {
  std::string text;
  std::size_t i = 0;
  if (i < token.size() && is_sign(token[i])) text += token[i++];
  std::size_t mantissa_digits = 0;
  bool has_point = false;
  for (; i < token.size(); ++i) {
    if (is_digit(token[i])) {
      ++mantissa_digits;
    } else if (token[i] == '.' && !has_point) {
      has_point = true;
    } else {
      break;
    }
    text += token[i];
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i == token.size()) return text;
  const char l = lower(token[i]);
  if (l == 'e' || l == 'd' || l == 'q') {
    ++i;
  } else if (!is_sign(token[i])) {
    return std::nullopt;
  }
  text += 'e';
  if (i < token.size() && is_sign(token[i])) text += token[i++];
  if (i == token.size()) return std::nullopt;
  for (; i < token.size(); ++i) {
    if (!is_digit(token[i])) return std::nullopt;
    text += token[i];
  }
  return text;
}

// "Inf", "Infinity", "NaN" or "NaN(...)" with an optional sign: +1 or -1 for an infinity, 0
// for NaN, nothing for any other token.
std::optional<int> special_word(std::string_view token) {
  const bool is_negative = !token.empty() && token.front() == '-';
  if (!token.empty() && is_sign(token.front())) token.remove_prefix(1);
  if (equals_ignoring_case(token, "inf") || equals_ignoring_case(token, "infinity")) {
    return is_negative ? -1 : 1;
  }
  if (equals_ignoring_case(token, "nan")) return 0;
  const bool is_nan_with_text = token.size() >= 5 &&
                                equals_ignoring_case(token.substr(0, 3), "nan") &&
                                token[3] == '(' && token.find(')', 4) == token.size() - 1;
  if (is_nan_with_text) return 0;
  return std::nullopt;
}

bool has_mantissa_digit(std::string_view token) {
  std::size_t i = 0;
  if (i < token.size() && is_sign(token[i])) ++i;
  for (; i < token.size() && (is_digit(token[i]) || token[i] == '.'); ++i) {
    if (is_digit(token[i])) return true;
  }
  return false;
}

void check_real(std::string_view token, ReadOutcome outcome, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  if (const std::optional<std::string> decimal = decimal_for_strtof(token)) {
    FUZZ_CHECK(outcome == ReadOutcome::value, "real: the decimal \"%s\" gave outcome %d",
               decimal->c_str(), static_cast<int>(outcome));
    const float expected = std::strtof(decimal->c_str(), nullptr);
    FUZZ_CHECK(bits == std::bit_cast<uint32_t>(expected),
               "real: \"%s\" read as %a (0x%08x), strtof gives %a (0x%08x)", decimal->c_str(),
               static_cast<double>(value), bits, static_cast<double>(expected),
               std::bit_cast<uint32_t>(expected));
    return;
  }
  if (const std::optional<int> word = special_word(token)) {
    FUZZ_CHECK(outcome == ReadOutcome::value, "real: a special word gave outcome %d",
               static_cast<int>(outcome));
    if (*word == 0) {
      FUZZ_CHECK(std::isnan(value), "real: NaN read as %a", static_cast<double>(value));
    } else {
      FUZZ_CHECK(std::isinf(value) && (value < 0) == (*word < 0), "real: an infinity read as %a",
                 static_cast<double>(value));
    }
    return;
  }
  FUZZ_CHECK(outcome == ReadOutcome::bad_real || outcome == ReadOutcome::float_read_error,
             "real: a token outside the syntax gave outcome %d", static_cast<int>(outcome));
  FUZZ_CHECK(outcome != ReadOutcome::float_read_error || !has_mantissa_digit(token),
             "real: float_read_error for a mantissa with digits");
}

// ---- text ----

struct TextResult {
  ReadOutcome outcome;
  std::string value;  // text_target_bytes characters on `value`
};

TextResult reference_text(std::string_view rest) {
  std::string text;
  const char mark = rest.front();
  if (mark != '\'' && mark != '"') {
    text = std::string(token_of(rest));
  } else {
    std::size_t i = 1;
    for (;;) {
      if (i == rest.size()) break;  // unclosed: the text runs to the end of the field
      if (rest[i] != mark) {
        text += rest[i++];
      } else if (i + 1 < rest.size() && rest[i + 1] == mark) {
        text += mark;
        i += 2;
      } else {
        if (i + 1 < rest.size() && !is_value_end(rest[i + 1])) {
          return {ReadOutcome::invalid_string, {}};
        }
        break;
      }
    }
  }
  text.resize(text_target_bytes, ' ');
  return {ReadOutcome::value, text};
}

// ---- the three reads ----

constexpr int32_t integer_fill = 0x5a5a5a5a;
constexpr uint32_t real_fill_bits = 0x7fc0beefu;  // a NaN with a payload no read gives
constexpr char text_fill = '\x5a';

void check_integer(std::string_view field, const Item& item) {
  int32_t target = integer_fill;
  const ReadOutcome outcome = read_integer(field, target);
  IntegerResult expected{item.outcome};
  if (item.outcome == ReadOutcome::value) expected = reference_integer(token_of(item.rest));
  FUZZ_CHECK(outcome == expected.outcome, "integer: outcome %d, the reference's %d",
             static_cast<int>(outcome), static_cast<int>(expected.outcome));
  const int32_t expected_target = outcome == ReadOutcome::value ? expected.value : integer_fill;
  FUZZ_CHECK(target == expected_target, "integer: target %d, expected %d", target, expected_target);
}

void check_real_read(std::string_view field, const Item& item) {
  float target = std::bit_cast<float>(real_fill_bits);
  const ReadOutcome outcome = read_real(field, target);
  if (outcome != ReadOutcome::value) {
    FUZZ_CHECK(std::bit_cast<uint32_t>(target) == real_fill_bits,
               "real: outcome %d changed the target to 0x%08x", static_cast<int>(outcome),
               std::bit_cast<uint32_t>(target));
  }
  if (item.outcome != ReadOutcome::value) {
    FUZZ_CHECK(outcome == item.outcome, "real: outcome %d before the value, the reference's %d",
               static_cast<int>(outcome), static_cast<int>(item.outcome));
    return;
  }
  check_real(token_of(item.rest), outcome, target);
}

void check_text(std::string_view field, const Item& item) {
  auto target = std::make_unique<char[]>(text_target_bytes);
  std::memset(target.get(), text_fill, text_target_bytes);
  const ReadOutcome outcome = read_text(field, {target.get(), text_target_bytes});
  TextResult expected{item.outcome, {}};
  if (item.outcome == ReadOutcome::value) expected = reference_text(item.rest);
  FUZZ_CHECK(outcome == expected.outcome, "text: outcome %d, the reference's %d",
             static_cast<int>(outcome), static_cast<int>(expected.outcome));
  const std::string_view got(target.get(), text_target_bytes);
  if (outcome == ReadOutcome::value) {
    FUZZ_CHECK(got == expected.value, "text: \"%.8s\", the reference's \"%s\"", got.data(),
               expected.value.c_str());
  } else {
    FUZZ_CHECK(got == std::string(text_target_bytes, text_fill),
               "text: outcome %d changed the target", static_cast<int>(outcome));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  size = std::min(size, most_field_bytes);
  auto field_bytes = std::make_unique<char[]>(size);
  std::memcpy(field_bytes.get(), data, size);
  const std::string_view field(field_bytes.get(), size);
  const Item item = find_item(field);
  check_integer(field, item);
  check_real_read(field, item);
  check_text(field, item);
  return 0;
}
