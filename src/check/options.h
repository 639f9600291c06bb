// The command line of gridcheck: options only, the period table comes on standard input.
//
//   gridcheck [OPTIONS] < periods.csv > audit.csv
//
// Each option is one entry of `option_table()`: its name, whether it takes a value (given as the
// next argument or after "="), and what it sets in `Options`. "--" ends the options. Anything
// else (an unknown option, a missing or unexpected value, an option given twice, an argument
// that is not an option) is a usage error, exit status 2.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gridexposure::check {

struct Options {
  bool is_help = false;
  bool is_version = false;
  // --long FILE: one row per month of the window of every placed record.
  std::optional<std::string> long_path;
  // --averages FILE: one row per placed or empty-window record.
  std::optional<std::string> averages_path;
  // --map FILE, --map-months FILE: the pictures, each a .png, .svg or .pdf.
  std::optional<std::string> map_path;
  std::optional<std::string> map_months_path;
  // --runnable FILE: the period table as the run can take it.
  std::optional<std::string> runnable_path;
  // --keep COL[,COL...]: columns of the period table carried into the audit and tidy tables.
  std::vector<std::string> keep_columns;
  // --verbose: the summary's warnings file by file.
  bool is_verbose = false;
  // --windows FILE or --windows calendar-years: the windows of --persons and of the summary.
  std::optional<std::string> windows_source;
  // --persons FILE: one row per window; --history FILE: one row per irregularity of a history.
  std::optional<std::string> persons_path;
  std::optional<std::string> history_path;

  bool has_pictures() const { return map_path || map_months_path; }
  // Whether the records' facts are gathered for the person tables.
  bool has_person_tables() const { return windows_source || history_path; }
};

struct UsageError {
  std::string message;
};

struct OptionRule {
  std::string_view name;        // with its leading "--"
  std::string_view value_name;  // empty for an option without a value
  std::string_view help;
  std::function<void(Options&, std::string_view value)> apply;
};

// Every option gridcheck knows, in the order --help lists them.
const std::vector<OptionRule>& option_table();

// The options of `args` (the arguments after the program name); throws UsageError.
Options parse_options(std::span<const std::string_view> args);

// The text of --help, and the one line of --version.
std::string help_text();
std::string version_text();

// The line that follows a usage error's message on standard error.
inline constexpr std::string_view usage_hint = "Try 'gridcheck --help' for more information.";

}  // namespace gridexposure::check
