// The files gridcheck's options name, held apart from every file it reads and every file of the
// run: creating an option's file empties it, so naming the period table, a monthly file or a
// value file there would destroy it before (or after) it is read.
//
// A clash is the same file, or, for a file that does not exist yet, the same name in the same
// directory. Refused: a file named by two options; the regular file or pipe standard input,
// standard output or standard error is (as /dev/stdin names it); one of the 72 monthly file names
// of the working directory; a value file the run would create; the windows file of --windows.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/options.h"

namespace gridexposure::check {

// Why the files of `options` cannot be written, or nothing; `monthly_files` are the names of the
// 72 monthly files, `value_files` those of the value files the run would create.
std::optional<std::string> option_file_clash(const Options& options,
                                             std::span<const std::string_view> monthly_files,
                                             const std::vector<std::string>& value_files);

}  // namespace gridexposure::check
