// A line read from a stream, split at "," into its text fields: the step every reader of the run
// takes between the whole-line read and the free-form reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/ending.h"
#include "runtime/line_reader.h"
#include "text/field_splitter.h"

namespace gridexposure::runtime {

// The message of the fatal error of a line of more than 100 fields.
inline constexpr std::string_view too_many_fields_message = "Line has more than 100 fields";

struct LineFields {
  int32_t count = 0;
  std::array<int32_t, text::fields_per_line> which_separator{};
  std::array<std::string_view, text::fields_per_line> fields;

  // Field `position`, counted from 1.
  std::string_view field(int32_t position) const { return fields[position - 1]; }
};

// Splits `line` at ","; a line of more than 100 fields is the fatal error of `statement` on the
// stream the line came from, returned by `split_fields` and raised by `split_or_fail`. The error
// names no line: `reader` may be reading ahead of `line` on another thread, so the caller, which
// knows the line's number, gives the error its activity.
std::optional<ErrorEnding> split_fields(const LineReader& reader, int32_t statement,
                                        std::string_view line, LineFields& line_fields);
void split_or_fail(const LineReader& reader, int32_t statement, std::string_view line,
                   LineFields& line_fields);

}  // namespace gridexposure::runtime
