/*
 * Turns gridcheck's arguments into an Options value and supplies the help and version texts. One
 * table of rules drives both parsing and help, so an entry added to it is accepted on the command
 * line and listed by --help without further code. Parsing splits an argument into name and value,
 * finds the rule of that name and lets the rule write into Options, mostly through setters that
 * refuse bad values. A refusal is a thrown UsageError, so a caller gets complete options or none.
 */
#include "check/options.h"

#include <algorithm>

#include "map/map_pictures.h"

namespace gridexposure::check {
namespace {

// Pieces joined into one message (GCC 12 misreads chains of string + on literals).
std::string join(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text.append(piece);
  return text;
}

// The target itself records whether the option was given. That works because an empty value is
// refused: a target that is set holds a non-empty name.
void set_once(std::optional<std::string>& target, std::string_view option, std::string_view value) {
  if (target) throw UsageError{join({option, " is given twice"})};
  if (value.empty()) throw UsageError{join({option, " needs a file name"})};
  target = std::string(value);
}

// A picture's format follows its file name, so a name of no known format is refused before any
// work is done.
void set_picture(std::optional<std::string>& target, std::string_view option,
                 std::string_view value) {
  // Stored before the format is looked at, so a second --map is told as given twice whatever its
  // ending. The throw below leaves the target set, which does no harm while parse_options discards
  // its Options on a throw.
  set_once(target, option, value);
  if (!map::picture_format_of(value)) {
    throw UsageError{join({option, " FILE must end in .png, .svg or .pdf"})};
  }
}

// The names of --keep, split at ','; each must be given, and only once.
void set_keep(std::vector<std::string>& target, std::string_view value) {
  // A non-empty list means --keep was given, since a call that succeeds leaves at least one name.
  if (!target.empty()) throw UsageError{"--keep is given twice"};
  if (value.empty()) throw UsageError{"--keep needs column names"};
  for (std::size_t begin = 0;;) {
    const std::size_t comma = value.find(',', begin);
    // Without a further comma the count is huge and substr stops at the end of the value. "a,b"
    // gives "a" with begin 0 and comma 1, then "b" from begin 2. For "a," begin becomes 2, the
    // length of the value, where substr still yields an empty name, refused next.
    const std::string name(value.substr(begin, comma - begin));
    if (name.empty()) throw UsageError{"--keep has an empty column name"};
    if (std::find(target.begin(), target.end(), name) != target.end()) {
      throw UsageError{join({"--keep names '", name, "' twice"})};
    }
    target.push_back(name);
    if (comma == std::string_view::npos) return;
    begin = comma + 1;
  }
}

// Names match in full only, so an abbreviation is unknown. The pointer stays valid after the
// return because the table is static.
const OptionRule* find_option(std::string_view name) {
  const std::vector<OptionRule>& table = option_table();
  auto found = std::find_if(table.begin(), table.end(),
                            [&](const OptionRule& rule) { return rule.name == name; });
  return found == table.end() ? nullptr : &*found;
}

}  // namespace

const std::vector<OptionRule>& option_table() {
  static const std::vector<OptionRule> table = {
      {"--help", "", "show this help and exit",
       [](Options& options, std::string_view) { options.is_help = true; }},
      {"--version", "", "show the version and exit",
       [](Options& options, std::string_view) { options.is_version = true; }},
      {"--long", "FILE", "write one row per month of the window of every placed record",
       [](Options& options, std::string_view value) {
         set_once(options.long_path, "--long", value);
       }},
      {"--averages", "FILE", "write one row per placed or empty-window record, with its averages",
       [](Options& options, std::string_view value) {
         set_once(options.averages_path, "--averages", value);
       }},
      {"--map", "FILE", "draw the records on both grids (.png, .svg or .pdf)",
       [](Options& options, std::string_view value) {
         set_picture(options.map_path, "--map", value);
       }},
      {"--map-months", "FILE", "draw which cells each month's file holds (.png, .svg or .pdf)",
       [](Options& options, std::string_view value) {
         set_picture(options.map_months_path, "--map-months", value);
       }},
      {"--runnable", "FILE", "write the period table as the run can take it",
       [](Options& options, std::string_view value) {
         set_once(options.runnable_path, "--runnable", value);
       }},
      {"--keep", "COL[,COL...]",
       "carry these columns of the period table into the audit and the tables",
       [](Options& options, std::string_view value) { set_keep(options.keep_columns, value); }},
      {"--verbose", "", "give the summary's warnings file by file",
       [](Options& options, std::string_view) { options.is_verbose = true; }},
      {"--windows", "FILE", "the windows of --persons: a CSV file, or calendar-years",
       [](Options& options, std::string_view value) {
         // Holds either a file name or the word calendar-years, stored as given; option_file_clash
         // tells them apart by comparing with that word.
         set_once(options.windows_source, "--windows", value);
       }},
      {"--persons", "FILE", "write one row per window: a person's means over its months with data",
       [](Options& options, std::string_view value) {
         set_once(options.persons_path, "--persons", value);
       }},
      {"--history", "FILE", "write one row per overlap, gap or shared start of each history",
       [](Options& options, std::string_view value) {
         set_once(options.history_path, "--history", value);
       }},
  };
  return table;
}

// --help and --version do not end the parsing: a wrong argument after them still throws.
Options parse_options(std::span<const std::string_view> args) {
  Options options;
  bool is_after_options = false;
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string_view arg = args[at];
    // A lone "-" needs its own test because it starts with "-"; an empty argument fails
    // starts_with and is refused here too. After "--" whatever follows is refused, even another
    // "--".
    if (is_after_options || !arg.starts_with("-") || arg == "-") {
      throw UsageError{
          join({"unexpected argument '", arg, "': the period table comes on standard input"})};
    }
    if (arg == "--") {
      is_after_options = true;
      continue;
    }
    // Only the first "=" splits: "--long=a=b.csv" gives the name "--long" and the value "a=b.csv".
    // Without one, equals is npos and the name is the whole argument.
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const OptionRule* rule = find_option(name);
    if (rule == nullptr) throw UsageError{join({"unknown option '", name, "'"})};
    if (rule->value_name.empty()) {
      // The "=" alone is enough to refuse, so "--help=" fails although its value is empty.
      if (equals != std::string_view::npos) {
        throw UsageError{join({name, " takes no value"})};
      }
      rule->apply(options, {});
      continue;
    }
    if (equals != std::string_view::npos) {
      // The value may be empty here, as in "--long="; the setters refuse it.
      rule->apply(options, arg.substr(equals + 1));
      continue;
    }
    if (at + 1 >= args.size()) {
      throw UsageError{join({name, " needs ", rule->value_name})};
    }
    // The next argument is the value whatever it looks like: "--long --map" names a file "--map".
    // Advancing the index keeps the loop from reading it again as an option.
    rule->apply(options, args[++at]);
  }
  // Checked after the loop so that the two options may come in either order. --windows without
  // --persons is accepted.
  if (options.persons_path && !options.windows_source) {
    throw UsageError{"--persons needs --windows FILE or --windows calendar-years"};
  }
  return options;
}

std::string help_text() {
  std::string text =
      "Usage: gridcheck [OPTIONS] < periods.csv > audit.csv\n"
      "\n"
      "Tells, before or after a run of gridexposure, what the run does with every record of the\n"
      "period table on standard input, using the monthly files of the working directory. It\n"
      "writes no value file and changes nothing but the files its options name.\n"
      "\n"
      "Standard output: the audit, one CSV row per record line (line, id, the --keep columns,\n"
      "mode, latitude, longitude, domain, x, y, outcome, reason, reason_code, reached,\n"
      "window_first, window_last, window_months, data_months, notes, changes). Standard error:\n"
      "a summary of the monthly files, the value files, the header's columns, the counts per\n"
      "outcome and the verdict.\n"
      "\n"
      "Options:\n";
  std::vector<std::string> lefts;
  std::size_t width = 0;
  for (const OptionRule& rule : option_table()) {
    std::string left = join({"  ", rule.name});
    if (!rule.value_name.empty()) left = join({left, " ", rule.value_name});
    // The longest entry, "  --keep COL[,COL...]", has 21 characters, so the help starts after 23.
    width = std::max(width, left.size() + 2);
    lefts.push_back(std::move(left));
  }
  // One column for every option's help, two blanks after the longest option.
  for (std::size_t i = 0; i < lefts.size(); ++i) {
    // Only ever pads, as the width exceeds every entry by at least two. The index serves both
    // lists because lefts was filled in table order.
    lefts[i].resize(width, ' ');
    text += join({lefts[i], option_table()[i].help, "\n"});
  }
  text +=
      "\n"
      "Exit status: 0 when the run would end normally, 1 when it would stop or fail, 2 for a\n"
      "usage error or when gridcheck cannot do its work.\n";
  return text;
}

std::string version_text() {
  // The version macro must expand to a string literal, since it is joined to its neighbours at
  // compile time.
  return "gridcheck " GRIDEXPOSURE_VERSION "\n";
}

}  // namespace gridexposure::check
