// The value files the run would create at its output set-up, one per value column of the last
// monthly header read, "<name>.csv" in the working directory, and whether each can be.
//
// The run refuses a column name holding '/' or a NUL byte before it writes anything (its own
// rule, exposure/output_tables.h); then it opens the files in column order, and fails at the
// first that cannot be opened for writing: a name taken by an earlier column (or naming the
// same file, or standard input), a directory of that name, an existing file that cannot be
// written, a working directory in which a file cannot be created. Each fault is told in words
// for the summary, and the run's ending carries the run's own message. An existing file the run
// would replace is counted in rows. Nothing is created or changed here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/run_ending.h"
#include "store/monthly_rules.h"

namespace gridexposure::check {

struct ValueFileCheck {
  std::string name;
  std::string fault;  // empty when the run can create it
  // The rows after the header of an existing file of that name, which the run would replace.
  std::optional<int64_t> existing_rows;
};

// A value file that is a link to a monthly file, which the run would write through it.
struct MonthlyFileBehind {
  std::string value_file;
  std::string monthly_file;
};

struct ValueFilesCheck {
  std::vector<ValueFileCheck> files;
  // Where the run would end at the output set-up.
  std::optional<RunEnding> ending;
  std::vector<MonthlyFileBehind> monthly_files_behind;
};

ValueFilesCheck check_value_files(const store::MonthlyHeader& header);

// Notes each value file the run would open that is a link to a monthly file (a symbolic link,
// dangling too, or a second name of it): the run, which has read the monthly files by then,
// empties or creates that file without a word.
void note_monthly_files_behind(ValueFilesCheck& check,
                               std::span<const std::string_view> monthly_files);

}  // namespace gridexposure::check
