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
#include <string>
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

struct ValueFilesCheck {
  std::vector<ValueFileCheck> files;
  // Where the run would end at the output set-up.
  std::optional<RunEnding> ending;
};

ValueFilesCheck check_value_files(const store::MonthlyHeader& header);

}  // namespace gridexposure::check
