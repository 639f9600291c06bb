// The field splitter: cuts one line into fields at separator characters.
//
// Only the space is a blank; a tab or any other byte is an ordinary character. Leading blanks of
// every field are dropped, blanks inside a field stay, and each field is its part of the line cut
// to `field_width` characters. The text after the last separator counts as a field whether or
// not it is empty, provided the line's first and last non-blank characters stand at different
// positions: so "a" gives no field, "ab" one, "," one empty field and ",," three.
//
// A line is passed as a view of its content; whatever lies beyond the view counts as blanks, so a
// view of the characters read gives the same fields as the line buffer padded with blanks. The
// splitter never writes past the caller's arrays: a line with more fields than `fields` holds is
// reported as such, and the caller ends the run. It allocates nothing and copies nothing: each
// field is a view into the line, without its trailing blanks (the blank fill of a fixed-width
// field, which no reader can tell from blanks that stood in the line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace gridexposure::text {

inline constexpr std::size_t text_field_width = 32;
inline constexpr std::size_t fields_per_line = 100;

// Position (from 1) of the first non-blank character; the length when all are blanks, 0 for an
// empty text.
int32_t nblankl(std::string_view text);
// Position (from 1) of the last non-blank character; 1 when all are blanks or the text is empty.
int32_t nblankr(std::string_view text);

// The text without the blanks at its end: a fixed-width text as it is written and compared.
std::string_view without_trailing_blanks(std::string_view text);

enum class SplitOutcome : uint8_t { fits, too_many_fields };

// Splits `line` at any character of `separators`. `field_count` receives the number of fields,
// `fields` the fields from element 0 on, and position k of `which_separator` (positions from 0)
// the number (from 1) of the separator that ends field k; position 0 and the position of a final
// field are never written. When the line holds more fields than `fields` can take, or a
// separator position beyond `which_separator`, nothing past either array is written and the
// result is `too_many_fields`.
SplitOutcome parse(std::string_view line, std::string_view separators, int32_t& field_count,
                   std::span<int32_t> which_separator, std::span<std::string_view> fields,
                   std::size_t field_width = text_field_width);

}  // namespace gridexposure::text
