// A line read from a stream, split at "," into its text fields: the step every reader of the run
// takes between the whole-line read and the free-form reads.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "text/field_splitter.h"
#include "runtime/line_reader.h"

namespace gridexposure::text {

struct LineFields {
  int32_t count = 0;
  std::array<int32_t, fields_per_line> which_separator{};
  std::array<std::string_view, fields_per_line> fields;

  // Field `position`, counted from 1.
  std::string_view field(int32_t position) const { return fields[position - 1]; }
};

// Splits `line` at ","; a line of more than 100 fields is the fatal error of `statement` on the
// stream the line came from.
void split_or_fail(const LineReader& reader, int32_t statement, std::string_view line,
                   LineFields& line_fields);

}  // namespace gridexposure::text
