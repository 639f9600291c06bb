// gridproj: the projection routines and the cell placement of a run, on the command line.
//
// Reads one point per line from `in` (its numbers separated by blanks, tabs or one comma) and
// writes one result line per input line to `out`, so that users can see where their coordinates
// fall before a run, turn a grid cell into the latitude and longitude of its centre, and scripts
// can check conversions. Numbers are read exactly (std::from_chars, no locale) and written with
// enough digits to read back to the same value: 17 significant digits for doubles, 9 for floats.
// Results and the --help and --version texts go to `out`, messages to `err`, each beginning
// "gridproj: ". Exit statuses: 0 every line answered; 1 a malformed line (the message names
// it; the lines before it have been answered), a failed read of `in` or a failed write to
// `out`; 2 a bad command line. Nothing is guessed. The manual page, man/gridproj.1.in, describes
// the same commands, options, numbers and messages; a test holds the two together.
#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

namespace gridexposure::driver {

// `args` are the command-line arguments after the program name.
int run_gridproj(std::span<const std::string_view> args, std::istream& in, std::ostream& out,
                 std::ostream& err);

}  // namespace gridexposure::driver
