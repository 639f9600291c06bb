#include "text/free_form.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace gridexposure::text {
namespace {

constexpr uint32_t kMaxRepeatCount = 200000000;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
int digit_value(char c) {
  return c - '0';
}
bool is_lead_skipped(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
bool is_separator(char c) {
  return c == ',' || c == '/' || c == ';';
}
bool is_value_end(char c) {
  return is_lead_skipped(c) || is_separator(c);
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

std::string_view without_trailing_blanks(std::string_view field) {
  // npos + 1 wraps to 0: an all-blank field becomes empty.
  return field.substr(0, field.find_last_not_of(' ') + 1);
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

ReadOutcome parse_integer(std::string_view token, int32_t& target) {
  const bool is_negative = token.front() == '-';
  if (is_sign(token.front())) token.remove_prefix(1);
  if (token.empty() || !is_all_digits(token)) return ReadOutcome::bad_integer;
  const uint64_t magnitude_limit = is_negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  uint64_t magnitude = 0;
  for (char c : token) {
    magnitude = magnitude * 10 + digit_value(c);
    if (magnitude > magnitude_limit) return ReadOutcome::integer_overflow;
  }
  const int64_t signed_value = is_negative ? -static_cast<int64_t>(magnitude) : magnitude;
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

// A decimal real as written: value = mantissa (with its point) * 10^exponent.
struct DecimalText {
  std::string_view mantissa;  // digits with at most one '.'
  size_t fraction_digit_count;
  int64_t exponent;
};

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
  if (is_exponent_letter(text.front()))
    text.remove_prefix(1);
  else if (!is_sign(text.front()))
    return false;
  const bool is_negative = !text.empty() && text.front() == '-';
  if (!text.empty() && is_sign(text.front())) text.remove_prefix(1);
  return parse_exponent_digits(text, is_negative, exponent);
}

// The mantissa at the start of `text`: digits with at most one '.'. Fills the mantissa and
// its fraction digit count; returns the number of digits.
size_t scan_mantissa(std::string_view text, DecimalText& decimal) {
  const size_t integer_digit_count = count_leading_digits(text);
  decimal.fraction_digit_count = 0;
  const bool has_point = integer_digit_count < text.size() && text[integer_digit_count] == '.';
  if (has_point) {
    decimal.fraction_digit_count = count_leading_digits(text.substr(integer_digit_count + 1));
  }
  decimal.mantissa =
      text.substr(0, integer_digit_count + (has_point ? 1 : 0) + decimal.fraction_digit_count);
  return integer_digit_count + decimal.fraction_digit_count;
}

// The whole syntax is checked before the missing digits, so ".e" is a bad real and ".e5" a
// failed floating point read.
ReadOutcome parse_decimal_text(std::string_view unsigned_token, DecimalText& decimal) {
  const size_t digit_count = scan_mantissa(unsigned_token, decimal);
  if (!parse_exponent(unsigned_token.substr(decimal.mantissa.size()), decimal.exponent)) {
    return ReadOutcome::bad_real;
  }
  if (digit_count > 0) return ReadOutcome::value;
  return decimal.mantissa == "." ? ReadOutcome::float_read_error : ReadOutcome::bad_real;
}

// ---- reals: conversion ----

// The significant digits of a decimal: value = (digits as an integer) * 10^exponent10,
// where `digits` starts at the first non-zero digit and may still hold the '.'.
struct SignificantDigits {
  std::string_view digits;
  int64_t count;  // digits, not counting the '.'
  int64_t exponent10;
};

// False when every digit is zero.
bool find_significant_digits(const DecimalText& decimal, SignificantDigits& significant) {
  const size_t first = decimal.mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return false;
  significant.digits = decimal.mantissa.substr(first);
  const bool holds_point = significant.digits.find('.') != std::string_view::npos;
  significant.count = static_cast<int64_t>(significant.digits.size()) - (holds_point ? 1 : 0);
  significant.exponent10 = decimal.exponent - static_cast<int64_t>(decimal.fraction_digit_count);
  return true;
}

// Decimal exponent of the leading digit: the value lies in [10^e, 10^(e+1)).
int64_t scientific_exponent(const SignificantDigits& significant) {
  return significant.count - 1 + significant.exponent10;
}

// The largest integers and powers of ten that doubles hold exactly.
constexpr uint64_t kMaxExactDoubleInteger = uint64_t{1} << 53;
constexpr int kMaxExactPowerOfTen = 22;
constexpr double kPowersOfTen[kMaxExactPowerOfTen + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A double lies exactly halfway between two floats when the 29 fraction bits that a float
// lacks are 1000...0. Only then can rounding first to double and then to float differ from
// rounding once, because a double nearer to the exact value than half a double step cannot
// lie on the other side of a float midpoint without being that midpoint.
bool is_float_midpoint(double value) {
  constexpr uint64_t kDroppedBits = (uint64_t{1} << 29) - 1;
  constexpr uint64_t kHalfwayBits = uint64_t{1} << 28;
  return (std::bit_cast<uint64_t>(value) & kDroppedBits) == kHalfwayBits;
}

// Fast path for short decimals (nearly every concentration and coordinate): the integer and
// the power of ten are exact doubles, so one division or multiplication rounds the exact
// value once to double; the results stay well inside the normal float range. False when the
// decimal does not fit or the double sits on a float midpoint.
bool convert_short_decimal(const SignificantDigits& significant, float& result) {
  if (significant.count > 19 || significant.exponent10 < -kMaxExactPowerOfTen ||
      significant.exponent10 > kMaxExactPowerOfTen) {
    return false;
  }
  uint64_t integer = 0;
  for (char c : significant.digits) {
    if (c != '.') integer = integer * 10 + digit_value(c);
  }
  if (integer > kMaxExactDoubleInteger) return false;
  const double power = kPowersOfTen[std::abs(significant.exponent10)];
  const double exact_integer = static_cast<double>(integer);
  const double rounded = significant.exponent10 < 0 ? exact_integer / power : exact_integer * power;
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
char* write_normalised(const SignificantDigits& significant, char* out, char* out_end) {
  int64_t written = 0;
  bool is_cut_part_nonzero = false;
  for (char c : significant.digits) {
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
  const int64_t exponent = significant.exponent10 + significant.count - written;
  return std::to_chars(out, out_end, exponent).ptr;
}

// Past these leading-digit exponents every value is an infinity or a zero.
constexpr int64_t kSurelyOverflowingExponent = 40;
constexpr int64_t kSurelyUnderflowingExponent = -48;

float convert_exactly(const SignificantDigits& significant) {
  const int64_t leading_exponent = scientific_exponent(significant);
  if (leading_exponent > kSurelyOverflowingExponent) return std::numeric_limits<float>::infinity();
  if (leading_exponent < kSurelyUnderflowingExponent) return 0.0f;
  char text[kKeptDigitCount + 32];
  const char* text_end = write_normalised(significant, text, text + sizeof text);
  float result = 0.0f;
  const std::from_chars_result parsed = std::from_chars(text, text_end, result);
  // Out of range leaves `result` untouched: the value rounded to an infinity or to zero.
  if (parsed.ec == std::errc::result_out_of_range) {
    return leading_exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  }
  return result;
}

float convert_decimal(const DecimalText& decimal) {
  SignificantDigits significant;
  if (!find_significant_digits(decimal, significant)) return 0.0f;
  float result;
  if (convert_short_decimal(significant, result)) return result;
  return convert_exactly(significant);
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
  std::fill(target.begin() + written, target.end(), ' ');
}

void copy_padded(std::string_view text, std::span<char> target) {
  const size_t copied = std::min(text.size(), target.size());
  std::copy_n(text.begin(), copied, target.begin());
  std::fill(target.begin() + copied, target.end(), ' ');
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

ReadOutcome read_integer(std::string_view field, int32_t& target) {
  const ItemStart item = find_item(field);
  if (item.outcome != ReadOutcome::value) return item.outcome;
  return parse_integer(value_token(item.rest), target);
}

ReadOutcome read_real(std::string_view field, float& target) {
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
