#include "text/free_form.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace gridexposure::text {
namespace {

constexpr uint32_t kMaxRepeatCount = 200000000;

// Byte classes, looked up once per byte on the hot path.
constexpr uint8_t kDigitClass = 1;
constexpr uint8_t kLeadSkippedClass = 2;  // skipped before a value, and ends one
constexpr uint8_t kSeparatorClass = 4;    // no value when first, and ends a value

constexpr std::array<uint8_t, 256> make_byte_classes() {
  std::array<uint8_t, 256> classes{};
  for (char c = '0'; c <= '9'; ++c) classes[static_cast<unsigned char>(c)] = kDigitClass;
  for (char c : {' ', '\t', '\r'}) classes[static_cast<unsigned char>(c)] = kLeadSkippedClass;
  for (char c : {',', '/', ';'}) classes[static_cast<unsigned char>(c)] = kSeparatorClass;
  return classes;
}
constexpr std::array<uint8_t, 256> kByteClasses = make_byte_classes();

bool has_class(char c, uint8_t byte_class) {
  return (kByteClasses[static_cast<unsigned char>(c)] & byte_class) != 0;
}
bool is_digit(char c) {
  return has_class(c, kDigitClass);
}
bool is_lead_skipped(char c) {
  return has_class(c, kLeadSkippedClass);
}
bool is_separator(char c) {
  return has_class(c, kSeparatorClass);
}
bool is_value_end(char c) {
  return has_class(c, kLeadSkippedClass | kSeparatorClass);
}
int digit_value(char c) {
  return c - '0';
}
bool is_sign(char c) {
  return c == '+' || c == '-';
}
bool is_quote_mark(char c) {
  return c == '\'' || c == '"';
}

size_t count_leading_digits(std::string_view text) {
  size_t count = 0;
  while (count < text.size() && is_digit(text[count])) ++count;
  return count;
}

bool is_all_digits(std::string_view text) {
  return count_leading_digits(text) == text.size();
}

// Fields come blank-padded to 32 bytes, so the padding is passed eight bytes at a time.
std::string_view without_trailing_blanks(std::string_view field) {
  constexpr uint64_t kEightBlanks = 0x2020202020202020;
  size_t size = field.size();
  while (size >= sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, field.data() + size - sizeof word, sizeof word);
    const uint64_t non_blank_bytes = word ^ kEightBlanks;
    if (non_blank_bytes != 0) {
      // The field's last bytes are the word's high bytes.
      static_assert(std::endian::native == std::endian::little);
      return field.substr(0, size - std::countl_zero(non_blank_bytes) / 8);
    }
    size -= sizeof word;
  }
  while (size > 0 && field[size - 1] == ' ') --size;
  return field.substr(0, size);
}

std::string_view without_leading_skipped(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && is_lead_skipped(text[start])) ++start;
  return text.substr(start);
}

// The count of a repeat factor only decides between going on and failing: every read of
// this system is of one item, so the count itself is not used.
ReadOutcome check_repeat_count(std::string_view digits) {
  uint32_t count = 0;
  for (char c : digits) {
    count = count * 10 + digit_value(c);
    // Stopping here keeps the count within 32 bits however many digits follow.
    if (count > kMaxRepeatCount) return ReadOutcome::repeat_overflow;
  }
  return count == 0 ? ReadOutcome::zero_repeat : ReadOutcome::value;
}

// Where the item's value starts once blanks and a repeat factor are passed. `outcome` is
// `value` when a value starts at `rest` (never empty, never at a value end); `rest` runs to
// the last non-blank byte of the field.
struct ItemStart {
  ReadOutcome outcome;
  std::string_view rest;
};

ItemStart find_item(std::string_view field) {
  std::string_view text = without_leading_skipped(without_trailing_blanks(field));
  if (text.empty()) return {ReadOutcome::end_of_file, {}};
  if (is_separator(text.front())) return {ReadOutcome::no_value, {}};
  const size_t count_digits = count_leading_digits(text);
  const bool has_repeat_factor =
      count_digits > 0 && count_digits < text.size() && text[count_digits] == '*';
  if (!has_repeat_factor) return {ReadOutcome::value, text};
  const ReadOutcome count_outcome = check_repeat_count(text.substr(0, count_digits));
  if (count_outcome != ReadOutcome::value) return {count_outcome, {}};
  text.remove_prefix(count_digits + 1);
  if (text.empty() || is_value_end(text.front())) return {ReadOutcome::no_value, {}};
  return {ReadOutcome::value, text};
}

std::string_view value_token(std::string_view rest) {
  size_t end = 0;
  while (end < rest.size() && !is_value_end(rest[end])) ++end;
  return rest.substr(0, end);
}

// ---- integers ----

// One pass: the magnitude stops growing past the limit, but every byte is still checked, so
// a bad byte anywhere wins over the overflow.
ReadOutcome parse_integer(std::string_view token, int32_t& target) {
  const bool is_negative = token.front() == '-';
  if (is_sign(token.front())) token.remove_prefix(1);
  if (token.empty()) return ReadOutcome::bad_integer;
  const uint64_t magnitude_limit = is_negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  uint64_t magnitude = 0;
  for (char c : token) {
    if (!is_digit(c)) return ReadOutcome::bad_integer;
    if (magnitude <= magnitude_limit) magnitude = magnitude * 10 + digit_value(c);
  }
  if (magnitude > magnitude_limit) return ReadOutcome::integer_overflow;
  const int64_t signed_value =
      is_negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  target = static_cast<int32_t>(signed_value);
  return ReadOutcome::value;
}

// ---- reals: syntax ----

bool equals_ignoring_case(std::string_view text, std::string_view lower_case_word) {
  if (text.size() != lower_case_word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((text[i] | 0x20) != lower_case_word[i]) return false;
  }
  return true;
}

// "NaN(...)": the first ")" must close the text and be the value's last byte.
bool is_nan_with_text(std::string_view word) {
  return word.size() >= 5 && equals_ignoring_case(word.substr(0, 3), "nan") && word[3] == '(' &&
         word.find(')', 4) == word.size() - 1;
}

bool is_special_word_start(char c) {
  const int lower = c | 0x20;
  return lower == 'i' || lower == 'n';
}

ReadOutcome parse_special_word(std::string_view word, bool is_negative, float& target) {
  if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity")) {
    const float infinity = std::numeric_limits<float>::infinity();
    target = is_negative ? -infinity : infinity;
    return ReadOutcome::value;
  }
  if (equals_ignoring_case(word, "nan") || is_nan_with_text(word)) {
    target = std::copysign(std::numeric_limits<float>::quiet_NaN(), is_negative ? -1.0f : 1.0f);
    return ReadOutcome::value;
  }
  return ReadOutcome::bad_real;
}

// The mantissa of a decimal real as one pass over it finds it. The value is
// (the significant digits as an integer) * 10^(exponent - fraction_digit_count).
struct DecimalText {
  size_t mantissa_length = 0;  // bytes, the point included
  size_t fraction_digit_count = 0;
  bool has_digit = false;
  std::string_view significant;   // first non-zero digit to the mantissa's end, may hold the '.'
  int64_t significant_count = 0;  // digits in `significant`
  uint64_t leading_value = 0;     // its first digits (up to kLeadingDigitCount) as an integer
  int64_t exponent = 0;
};

// As many digits as any uint64_t holds.
constexpr int64_t kLeadingDigitCount = 19;

// Exponents beyond this are read as this: far past every float's range, and far from
// overflowing the arithmetic that adds digit counts to them.
constexpr int64_t kExponentSaturation = int64_t{1} << 50;

// Reads the digits of an exponent; false unless the text is one or more digits.
bool parse_exponent_digits(std::string_view text, bool is_negative, int64_t& exponent) {
  if (text.empty() || !is_all_digits(text)) return false;
  int64_t magnitude = 0;
  for (char c : text) magnitude = std::min(magnitude * 10 + digit_value(c), kExponentSaturation);
  exponent = is_negative ? -magnitude : magnitude;
  return true;
}

bool is_exponent_letter(char c) {
  const int lower = c | 0x20;
  return lower == 'e' || lower == 'd' || lower == 'q';
}

// The exponent part after the mantissa: empty, a letter with optional sign and digits, or a
// sign directly followed by digits.
bool parse_exponent(std::string_view text, int64_t& exponent) {
  exponent = 0;
  if (text.empty()) return true;
  if (is_exponent_letter(text.front())) {
    text.remove_prefix(1);
  } else if (!is_sign(text.front())) {
    return false;
  }
  const bool is_negative = !text.empty() && text.front() == '-';
  if (!text.empty() && is_sign(text.front())) text.remove_prefix(1);
  return parse_exponent_digits(text, is_negative, exponent);
}

// The significant digits of a mantissa so far (the first non-zero digit on), and where the
// scan stopped. Passed by value so that the digit loop runs in registers.
struct DigitScan {
  size_t end = 0;
  size_t first_significant = 0;
  int64_t significant_count = 0;
  uint64_t leading_value = 0;  // the first kLeadingDigitCount significant digits as an integer
};

// Reads the digits from `scan.end` on.
DigitScan scan_digits(std::string_view text, DigitScan scan) {
  for (; scan.end < text.size() && is_digit(text[scan.end]); ++scan.end) {
    const char c = text[scan.end];
    if (scan.significant_count == 0) {
      if (c == '0') continue;
      scan.first_significant = scan.end;
    }
    if (scan.significant_count < kLeadingDigitCount) {
      scan.leading_value = scan.leading_value * 10 + digit_value(c);
    }
    ++scan.significant_count;
  }
  return scan;
}

// The mantissa at the start of `text`: digits with at most one '.'.
void scan_mantissa(std::string_view text, DecimalText& decimal) {
  DigitScan scan = scan_digits(text, DigitScan{});
  const size_t integer_end = scan.end;
  const bool has_point = integer_end < text.size() && text[integer_end] == '.';
  if (has_point) {
    ++scan.end;
    scan = scan_digits(text, scan);
  }
  decimal.mantissa_length = scan.end;
  decimal.fraction_digit_count = has_point ? scan.end - integer_end - 1 : 0;
  decimal.has_digit = integer_end > 0 || decimal.fraction_digit_count > 0;
  decimal.significant_count = scan.significant_count;
  decimal.leading_value = scan.leading_value;
  if (scan.significant_count > 0) {
    decimal.significant = text.substr(scan.first_significant, scan.end - scan.first_significant);
  }
}

// The whole syntax is checked before the missing digits, so ".e" is a bad real and ".e5" a
// failed floating point read.
ReadOutcome parse_decimal_text(std::string_view unsigned_token, DecimalText& decimal) {
  scan_mantissa(unsigned_token, decimal);
  if (!parse_exponent(unsigned_token.substr(decimal.mantissa_length), decimal.exponent)) {
    return ReadOutcome::bad_real;
  }
  if (decimal.has_digit) return ReadOutcome::value;
  // Without digits, a mantissa of one byte can only be the point.
  return decimal.mantissa_length == 1 ? ReadOutcome::float_read_error : ReadOutcome::bad_real;
}

// ---- reals: conversion ----

// The value is (significant digits) * 10^exponent10.
int64_t exponent10(const DecimalText& decimal) {
  return decimal.exponent - static_cast<int64_t>(decimal.fraction_digit_count);
}

// Decimal exponent of the leading digit: the value lies in [10^e, 10^(e+1)).
int64_t scientific_exponent(const DecimalText& decimal) {
  return decimal.significant_count - 1 + exponent10(decimal);
}

// The largest integer that doubles hold exactly.
constexpr uint64_t kMaxExactDoubleInteger = uint64_t{1} << 53;

// Fast path for short decimals (nearly every concentration and coordinate): the integer and
// the power of ten are exact doubles, so one division or multiplication rounds the exact
// value once to double; the results stay well inside the normal float range. False when the
// decimal does not fit or the double sits on a float midpoint.
bool convert_short_decimal(const DecimalText& decimal, float& result) {
  const int64_t power_of_ten = exponent10(decimal);
  if (decimal.significant_count > kLeadingDigitCount || power_of_ten < -most_exact_power_of_ten ||
      power_of_ten > most_exact_power_of_ten || decimal.leading_value > kMaxExactDoubleInteger) {
    return false;
  }
  const double power = exact_powers_of_ten[std::abs(power_of_ten)];
  const double exact_integer = static_cast<double>(decimal.leading_value);
  const double rounded = power_of_ten < 0 ? exact_integer / power : exact_integer * power;
  if (is_float_midpoint(rounded)) return false;
  result = static_cast<float>(rounded);
  return true;
}

// Digits kept for the exact conversion. Every float and every midpoint between two floats
// has fewer significant decimal digits than this (at most 112), so cutting the digits here
// and replacing the cut part by one non-zero digit when it holds any never moves the value
// across a float or a midpoint.
constexpr int64_t kKeptDigitCount = 160;

// Writes "<digits>e<exponent>" for std::from_chars; returns the end of the text.
char* write_normalised(const DecimalText& decimal, char* out, char* out_end) {
  int64_t written = 0;
  bool is_cut_part_nonzero = false;
  for (char c : decimal.significant) {
    if (c == '.') continue;
    if (written < kKeptDigitCount) {
      *out++ = c;
      ++written;
    } else if (c != '0') {
      is_cut_part_nonzero = true;
      break;
    }
  }
  if (is_cut_part_nonzero) {
    *out++ = '1';
    ++written;
  }
  *out++ = 'e';
  // Bounded by the range check before: a few hundred at most.
  const int64_t exponent = exponent10(decimal) + decimal.significant_count - written;
  return std::to_chars(out, out_end, exponent).ptr;
}

// Past these leading-digit exponents every value is an infinity or a zero.
constexpr int64_t kSurelyOverflowingExponent = 40;
constexpr int64_t kSurelyUnderflowingExponent = -48;

float convert_exactly(const DecimalText& decimal) {
  const int64_t leading_exponent = scientific_exponent(decimal);
  if (leading_exponent > kSurelyOverflowingExponent) return std::numeric_limits<float>::infinity();
  if (leading_exponent < kSurelyUnderflowingExponent) return 0.0f;
  char text[kKeptDigitCount + 32];
  const char* text_end = write_normalised(decimal, text, text + sizeof text);
  float result = 0.0f;
  const std::from_chars_result parsed = std::from_chars(text, text_end, result);
  // Out of range leaves `result` untouched: the value rounded to an infinity or to zero.
  if (parsed.ec == std::errc::result_out_of_range) {
    return leading_exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  }
  return result;
}

float convert_decimal(const DecimalText& decimal) {
  if (decimal.significant_count == 0) return 0.0f;
  float result;
  if (convert_short_decimal(decimal, result)) return result;
  return convert_exactly(decimal);
}

ReadOutcome parse_real(std::string_view token, float& target) {
  const bool is_negative = token.front() == '-';
  if (is_sign(token.front())) token.remove_prefix(1);
  if (!token.empty() && is_special_word_start(token.front())) {
    return parse_special_word(token, is_negative, target);
  }
  DecimalText decimal;
  const ReadOutcome syntax = parse_decimal_text(token, decimal);
  if (syntax != ReadOutcome::value) return syntax;
  const float magnitude = convert_decimal(decimal);
  target = is_negative ? -magnitude : magnitude;
  return ReadOutcome::value;
}

// ---- texts ----

// The text between the marks of a quoted value, doubled marks still doubled.
struct QuotedText {
  std::string_view body;
  bool is_well_ended;  // the closing mark is followed by a value end, or there is none
};

QuotedText scan_quoted(std::string_view rest) {
  const char mark = rest.front();
  size_t i = 1;
  while (i < rest.size()) {
    if (rest[i] != mark) {
      ++i;
    } else if (i + 1 < rest.size() && rest[i + 1] == mark) {
      i += 2;
    } else {
      const bool is_well_ended = i + 1 == rest.size() || is_value_end(rest[i + 1]);
      return {rest.substr(1, i - 1), is_well_ended};
    }
  }
  return {rest.substr(1), true};
}

void copy_quoted_body(std::string_view body, char mark, std::span<char> target) {
  size_t written = 0;
  for (size_t i = 0; i < body.size() && written < target.size(); ++i) {
    target[written++] = body[i];
    if (body[i] == mark) ++i;  // the second of a doubled mark
  }
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(written), target.end(), ' ');
}

void copy_padded(std::string_view text, std::span<char> target) {
  const size_t copied = std::min(text.size(), target.size());
  std::copy_n(text.begin(), copied, target.begin());
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(copied), target.end(), ' ');
}

}  // namespace

std::string_view read_failure_message(ReadOutcome outcome) {
  switch (outcome) {
    case ReadOutcome::value:
    case ReadOutcome::no_value:
      return {};
    case ReadOutcome::end_of_file:
      return "End of file";
    case ReadOutcome::bad_integer:
      return "Bad integer for item 1 in list input";
    case ReadOutcome::integer_overflow:
      return "Integer overflow while reading item 1";
    case ReadOutcome::bad_real:
      return "Bad real number in item 1 of list input";
    case ReadOutcome::float_read_error:
      return "Error during floating point read";
    case ReadOutcome::invalid_string:
      return "Invalid string input in item 1";
    case ReadOutcome::zero_repeat:
      return "Zero repeat count in item 1 of list input";
    case ReadOutcome::repeat_overflow:
      return "Repeat count overflow in item 1 of list input";
  }
  return {};
}

namespace {

// Fast paths for the fields nearly every number of a run comes in: an optional "-" and digits
// ("57", "-120"), or with one "." among the digits ("12.3456", "-121.498765"), and nothing else
// but the trailing blanks of a fixed-width field. Such a field has no repeat factor, no separator
// and no exponent, so the value is the number its digits spell; anything else takes the general
// path. The real one rounds once, exactly as the general path's short decimals do, so both give the
// same float.
constexpr std::size_t most_fast_integer_digits = 9;  // below 2^31 whatever they are
constexpr std::size_t most_fast_real_digits = 15;    // the integer is exact in a double

bool read_plain_integer(std::string_view field, int32_t& target) {
  field = without_trailing_blanks(field);
  const bool is_negative = !field.empty() && field.front() == '-';
  if (is_negative) field.remove_prefix(1);
  if (field.empty() || field.size() > most_fast_integer_digits) return false;
  int32_t magnitude = 0;
  for (char c : field) {
    if (!is_digit(c)) return false;
    magnitude = magnitude * 10 + digit_value(c);
  }
  target = is_negative ? -magnitude : magnitude;
  return true;
}

bool read_plain_real(std::string_view field, float& target) {
  field = without_trailing_blanks(field);
  const bool is_negative = !field.empty() && field.front() == '-';
  if (is_negative) field.remove_prefix(1);
  uint64_t digits = 0;
  std::size_t digit_count = 0;
  std::size_t fraction_digits = 0;
  bool has_point = false;
  for (char c : field) {
    if (c == '.' && !has_point) {
      has_point = true;
      continue;
    }
    if (!is_digit(c) || ++digit_count > most_fast_real_digits) return false;
    digits = digits * 10 + static_cast<uint64_t>(digit_value(c));
    if (has_point) ++fraction_digits;
  }
  if (digit_count == 0) return false;
  return plain_decimal_float(digits, fraction_digits, is_negative, target);
}

}  // namespace

ReadOutcome read_integer(std::string_view field, int32_t& target) {
  if (read_plain_integer(field, target)) return ReadOutcome::value;
  const ItemStart item = find_item(field);
  if (item.outcome != ReadOutcome::value) return item.outcome;
  return parse_integer(value_token(item.rest), target);
}

ReadOutcome read_real(std::string_view field, float& target) {
  if (read_plain_real(field, target)) return ReadOutcome::value;
  const ItemStart item = find_item(field);
  if (item.outcome != ReadOutcome::value) return item.outcome;
  return parse_real(value_token(item.rest), target);
}

ReadOutcome read_text(std::string_view field, std::span<char> target) {
  const ItemStart item = find_item(field);
  if (item.outcome != ReadOutcome::value) return item.outcome;
  const char first = item.rest.front();
  if (!is_quote_mark(first)) {
    copy_padded(value_token(item.rest), target);
    return ReadOutcome::value;
  }
  const QuotedText quoted = scan_quoted(item.rest);
  if (!quoted.is_well_ended) return ReadOutcome::invalid_string;
  copy_quoted_body(quoted.body, first, target);
  return ReadOutcome::value;
}

}  // namespace gridexposure::text
