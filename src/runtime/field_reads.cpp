/*
 * Sorts the outcome of each free-form read into three: a value, no value, or a failure. The
 * `*_or_fail` reads pass their outcome through `accept`, which gives the first two back as true
 * and false and ends the run on anything else. The error itself is built in `read_failure` or
 * `missing_value`, so a rule that returns its ending and a read that ends the run report the same
 * message and locus.
 */
#include "runtime/field_reads.h"

#include <string>

#include "runtime/termination.h"

namespace gridexposure::runtime {
namespace {

bool accept(int32_t statement, text::ReadOutcome outcome) {
  if (outcome == text::ReadOutcome::value) return true;
  if (outcome == text::ReadOutcome::no_value) return false;
  // `end_run` does not return, so no outcome leaves this function without a result.
  end_run(read_failure(statement, outcome));
}

}  // namespace

bool read_integer_or_fail(int32_t statement, std::string_view field, int32_t& target) {
  return accept(statement, text::read_integer(field, target));
}

bool read_real_or_fail(int32_t statement, std::string_view field, float& target) {
  return accept(statement, text::read_real(field, target));
}

bool read_text_or_fail(int32_t statement, std::string_view field, std::span<char> target) {
  return accept(statement, text::read_text(field, target));
}

ErrorEnding read_failure(int32_t statement, text::ReadOutcome outcome) {
  return error_at(Locus::in_text(statement), std::string(text::read_failure_message(outcome)));
}

ErrorEnding missing_value(int32_t statement, std::string_view what) {
  return error_at(Locus::in_text(statement),
                  "No value in item 1 of list input: " + std::string(what) +
                      " must be given (the field begins with ',', '/' or ';')");
}

void fail_for_missing_value(int32_t statement, std::string_view what) {
  end_run(missing_value(statement, what));
}

}  // namespace gridexposure::runtime
