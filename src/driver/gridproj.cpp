/*
 * Turns points read one per line into another coordinate system: latitude and longitude, Lambert,
 * UTM or grid cells. run_gridproj parses the command line into an Invocation, which names one
 * entry of the command table and holds the Lambert parameters. convert_lines then splits a line
 * into fields and hands them to that entry's function, which returns the finished output line.
 * Faults travel as exceptions: a UsageError ends the run before any input is read, and a LineError
 * ends it at the line concerned. On both the help and the conversion path finish flushes the
 * output, and a failed write changes the exit status.
 */
#include "driver/gridproj.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "check/audit_words.h"
#include "exposure/placement.h"
#include "grid/grid_model.h"
#include "projection/projection.h"

namespace gridexposure::driver {
namespace {

namespace proj = projection;

// exit_bad_input also stands for a failed read of the input and a failed write of the output;
// exit_usage is kept for a command line that was refused.
constexpr int exit_ok = 0;
constexpr int exit_bad_input = 1;
constexpr int exit_usage = 2;

// The raw string starts right after the opening parenthesis, so the help has no empty first line.
// The default angles and the cell ranges are typed in by hand here, while the code takes them from
// grid::grid_projection and exposure::named_cell_pass_over; a change there, or in the command
// table, has to be repeated in this text.
constexpr std::string_view help_text =
    R"(Usage: gridproj [--parallels A B] [--origin LAT LON] COMMAND
       gridproj --help | --version

Reads one point per line from standard input, numbers separated by blanks,
tabs or one comma, and writes one result line per input line to standard output.

Commands (what a line holds -> what is written):
  ll2lam   lat lon                -> x y          latitude/longitude to Lambert
  lam2ll   x y                    -> lat lon      Lambert to latitude/longitude
  ll2utm   lat lon                -> zone easting northing   (zone computed)
           lat lon zone           -> zone easting northing   (zone given)
  utm2ll   zone easting northing  -> lat lon
  utm2lam  zone easting northing  -> x y
  lam2utm  x y zone               -> easting northing  (in the zone given)
           (ll2utm writes zone 0 for a longitude that is not a number)
  cell     lat lon                -> the grid cell: where a period record at
           that place is put, "North 36 94" or "South 65 38", or "outside"
           when it lies outside the accepted cells of both grids (whether
           the cell has data is not looked at)
  cell2ll  domain x y             -> lat lon      the centre of a grid cell:
           domain North or South, column x 1 to 102, row y 1 to 108

Options (Lambert commands only: ll2lam, lam2ll, utm2lam, lam2utm):
  --parallels A B    first and second standard parallel, degrees (default 30 60)
  --origin LAT LON   reference latitude and longitude, degrees (default 37 -120.5)
  cell and cell2ll always use the grids' own projection.

Units: degrees, metres. lat, lon, easting and northing are single precision,
x and y double precision (cell numbers for cell2ll), zone and cell numbers
32-bit integers. Numbers are decimal, with an optional sign and exponent
("-120.5", "+6.9e6"); "nan" and "inf" are accepted.
Results are written with 17 significant digits for double precision and 9 for
single precision, so every printed value reads back to the same value.

A line that is empty or holds only blanks gives an empty output line. Lines
may end in LF or CR LF. A line with the wrong count of numbers, with something
that is not a number, with a comma that has no number on one side, or naming
a cell beyond its grid stops gridproj: a message naming the line number goes
to standard error and the exit status is 1; the lines before it have been
answered. A bad command line gives exit status 2.
)";

// Pieces put together with append: the operator+ chains trip a false -Wrestrict in g++ 12.
std::string join(std::initializer_list<std::string_view> pieces) {
  // The pieces are views, so whatever they point into must live until the text is returned. A
  // temporary such as a std::to_string result does when it is written inside the call itself.
  std::string text;
  for (const std::string_view piece : pieces) text.append(piece);
  return text;
}

// A fault in one input line; the caller adds the line number.
struct LineError {
  std::string message;
};

using Lambert = grid::LambertParameters;

using Fields = std::vector<std::string_view>;

// A carriage return is in neither set, so convert_lines has to take it off the end of the line
// first; left there it would become part of the last field and spoil its number.
constexpr std::string_view blanks = " \t";
constexpr std::string_view separators = " \t,";

// Fields are separated by blanks, tabs, or one comma with or without blanks around it, so that
// a line of a CSV file reads as it is. A comma with no field on one side is a fault.
Fields split_fields(std::string_view line) {
  // The fields are views into the caller's line and are valid only until that line is changed or
  // read anew.
  Fields fields;
  // Traced for "1 , 2": the field "1" is taken, the blank skipped, the comma sets is_after_comma,
  // the next blank is skipped and "2" clears the flag. In "1,,2" the second comma finds the flag
  // still set and breaks out; in ",2" the first comma finds no field yet.
  std::size_t at = line.find_first_not_of(blanks);
  bool is_after_comma = false;
  while (at != std::string_view::npos) {
    if (line[at] == ',') {
      if (fields.empty() || is_after_comma) break;
      is_after_comma = true;
      at = line.find_first_not_of(blanks, at + 1);
      continue;
    }
    const std::size_t end = std::min(line.find_first_of(separators, at), line.size());
    fields.push_back(line.substr(at, end - at));
    is_after_comma = false;
    at = line.find_first_not_of(blanks, end);
  }
  // Two ways lead here with a fault: the loop broke at a misplaced comma, so `at` still points at
  // it, or the line ended straight after a comma, as in "1,". An empty or blank line passes with
  // no fields.
  if (at != std::string_view::npos || is_after_comma) {
    throw LineError{"a comma with no number on one side"};
  }
  return fields;
}

// The whole text must be the number; one leading '+' is allowed, which from_chars refuses.
template <typename Number>
std::optional<Number> parse_number(std::string_view text, std::errc& error) {
  // The second character is looked at because dropping the plus of "+-5" would leave "-5", which
  // from_chars accepts. A lone "+" is kept and then refused.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  Number value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  error = ec;
  // Without the test of the end, "10.5" read as an integer would pass as 10. In that case `error`
  // stays clear, which lets read_field tell a malformed text from a number too large for its type.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads one field or throws a LineError that quotes it with its role. For a latitude of "1e50" the
// message is "'1e50' (lat) is out of range for a single-precision number", while "abc" gets "is
// not" in place of "is out of range for".
template <typename Number>
Number read_field(std::string_view text, std::string_view role, std::string_view kind) {
  std::errc error{};
  if (const std::optional<Number> value = parse_number<Number>(text, error)) return *value;
  const std::string_view verdict =
      error == std::errc::result_out_of_range ? " is out of range for " : " is not ";
  throw LineError{join({"'", text, "' (", role, ")", verdict, kind})};
}

float read_single(std::string_view text, std::string_view role) {
  return read_field<float>(text, role, "a single-precision number");
}

double read_double(std::string_view text, std::string_view role) {
  return read_field<double>(text, role, "a double-precision number");
}

int32_t read_zone(std::string_view text) {
  return read_field<int32_t>(text, "zone", "a 32-bit integer");
}

int32_t read_cell_number(std::string_view text, std::string_view role) {
  return read_field<int32_t>(text, role, "a 32-bit integer");
}

// The run functions that take a fixed number of fields call this before indexing into them, so a
// short line becomes a LineError instead of a read past the end of the vector.
void expect_count(const Fields& fields, std::size_t count, std::string_view form) {
  if (fields.size() == count) return;
  throw LineError{join({"expected ", std::to_string(count), " numbers (", form, "), found ",
                        std::to_string(fields.size())})};
}

std::string format_double(double value) {
  // The longest result is 24 characters: a sign, 17 digits, a point and an exponent such as e-308.
  // With the closing null it fits in 32 bytes.
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string format_single(float value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

std::string pair_line(const std::string& first, const std::string& second) {
  return join({first, " ", second});
}

std::string run_ll2lam(const Fields& fields, const Lambert& p) {
  expect_count(fields, 2, "lat lon");
  const float lat_deg = read_single(fields[0], "lat");
  const float lon_deg = read_single(fields[1], "lon");
  double x_m = 0.0;
  double y_m = 0.0;
  proj::ll2lam(p, lat_deg, lon_deg, x_m, y_m);
  return pair_line(format_double(x_m), format_double(y_m));
}

std::string run_lam2ll(const Fields& fields, const Lambert& p) {
  expect_count(fields, 2, "x y");
  const double x_m = read_double(fields[0], "x");
  const double y_m = read_double(fields[1], "y");
  float lat_deg = 0.0f;
  float lon_deg = 0.0f;
  proj::lam2ll(p, x_m, y_m, lat_deg, lon_deg);
  return pair_line(format_single(lat_deg), format_single(lon_deg));
}

// The Lambert parameter is unnamed because the table needs one signature for all its functions.
// The same holds for the other functions that leave it unnamed.
std::string run_ll2utm(const Fields& fields, const Lambert&) {
  if (fields.size() != 2 && fields.size() != 3) {
    throw LineError{
        join({"expected 2 or 3 numbers (lat lon [zone]), found ", std::to_string(fields.size())})};
  }
  const float lat_deg = read_single(fields[0], "lat");
  const float lon_deg = read_single(fields[1], "lon");
  const bool is_zone_given = fields.size() == 3;
  // Zone 0 is only a starting value when the line has two fields; proj::ll2utm is then told by its
  // flag to work out the zone, so the zone is printed after the call and not before.
  int32_t zone = is_zone_given ? read_zone(fields[2]) : 0;
  float easting_m = 0.0f;
  float northing_m = 0.0f;
  constexpr int32_t in_degrees = 0;
  proj::ll2utm(lat_deg, lon_deg, zone, easting_m, northing_m, is_zone_given ? 1 : 0, in_degrees);
  return join(
      {std::to_string(zone), " ", format_single(easting_m), " ", format_single(northing_m)});
}

std::string run_utm2ll(const Fields& fields, const Lambert&) {
  expect_count(fields, 3, "zone easting northing");
  const int32_t zone = read_zone(fields[0]);
  const float easting_m = read_single(fields[1], "easting");
  const float northing_m = read_single(fields[2], "northing");
  float lat_deg = 0.0f;
  float lon_deg = 0.0f;
  proj::utm2ll(zone, easting_m, northing_m, lat_deg, lon_deg);
  return pair_line(format_single(lat_deg), format_single(lon_deg));
}

std::string run_utm2lam(const Fields& fields, const Lambert& p) {
  expect_count(fields, 3, "zone easting northing");
  const int32_t zone = read_zone(fields[0]);
  const float easting_m = read_single(fields[1], "easting");
  const float northing_m = read_single(fields[2], "northing");
  double x_m = 0.0;
  double y_m = 0.0;
  proj::utm2lam(zone, easting_m, northing_m, p, x_m, y_m);
  return pair_line(format_double(x_m), format_double(y_m));
}

std::string run_lam2utm(const Fields& fields, const Lambert& p) {
  expect_count(fields, 3, "x y zone");
  const double x_m = read_double(fields[0], "x");
  const double y_m = read_double(fields[1], "y");
  const int32_t zone = read_zone(fields[2]);
  float easting_m = 0.0f;
  float northing_m = 0.0f;
  proj::lam2utm(p, x_m, y_m, zone, easting_m, northing_m);
  return pair_line(format_single(easting_m), format_single(northing_m));
}

// The same placement a run makes for a record given by latitude and longitude.
std::string run_cell(const Fields& fields, const Lambert&) {
  expect_count(fields, 2, "lat lon");
  const float lat_deg = read_single(fields[0], "lat");
  const float lon_deg = read_single(fields[1], "lon");
  const std::optional<exposure::Cell> cell = exposure::place_by_location(lat_deg, lon_deg);
  if (!cell) return "outside";
  return join({grid::record_word(cell->domain), " ", std::to_string(cell->x), " ",
               std::to_string(cell->y)});
}

// The centre of a grid cell, from the grid model's origins and cell size through the inverse of
// the grids' projection: written back into a period table as a latitude and longitude, it puts
// a record on the same cell as the cell named.
std::string run_cell2ll(const Fields& fields, const Lambert&) {
  expect_count(fields, 3, "domain x y");
  const std::optional<grid::Domain> domain = grid::domain_of_record_word(fields[0]);
  if (!domain) throw LineError{join({"'", fields[0], "' (domain) is not North or South"})};
  const int32_t x = read_cell_number(fields[1], "x");
  const int32_t y = read_cell_number(fields[2], "y");
  // Only the two results for a cell beyond its grid stop the line. Any other reason to pass a
  // record over still gives a centre, since the cell itself exists.
  const exposure::PassOver beyond = exposure::named_cell_pass_over(x, y, *domain);
  if (beyond == exposure::PassOver::outside_north_cells ||
      beyond == exposure::PassOver::outside_south_cells) {
    throw LineError{join(
        {"cell (", fields[1], ", ", fields[2], ") lies ", check::pass_over_words(beyond).reason})};
  }
  const grid::CellCentre centre = grid::cell_centre_km(*domain, x, y);
  float lat_deg = 0.0f;
  float lon_deg = 0.0f;
  // The grid model gives centres in kilometres and lam2ll takes metres, hence the factor. The
  // grids' own projection is passed, not the command line's, which check_invocation keeps from
  // being altered for this command.
  proj::lam2ll(grid::grid_projection, centre.x_km * grid::metres_per_km,
               centre.y_km * grid::metres_per_km, lat_deg, lon_deg);
  return pair_line(format_single(lat_deg), format_single(lon_deg));
}

// One entry per command word. is_lambert decides whether --parallels and --origin may be given
// with it, and `run` turns the fields of one line into its output text without the line end,
// throwing LineError on a bad line.
struct Command {
  std::string_view name;
  bool is_lambert;
  std::string (*run)(const Fields&, const Lambert&);
};

constexpr Command commands[] = {
    {"ll2lam", true, run_ll2lam},  {"lam2ll", true, run_lam2ll},    {"ll2utm", false, run_ll2utm},
    {"utm2ll", false, run_utm2ll}, {"utm2lam", true, run_utm2lam},  {"lam2utm", true, run_lam2utm},
    {"cell", false, run_cell},     {"cell2ll", false, run_cell2ll},
};

// Returns null for an unknown word. The pointer leads into the constant table, so an Invocation
// can hold it for the whole run.
const Command* find_command(std::string_view name) {
  for (const Command& command : commands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// A fault in the command line.
struct UsageError {
  std::string message;
};

// What the command line asked for. The Lambert parameters start as those of the grids, so an
// option replaces just its own pair of angles. lambert_options keeps the options seen, in order,
// as views into the arguments.
struct Invocation {
  bool is_help = false;
  bool is_version = false;
  const Command* command = nullptr;
  Lambert lambert = grid::grid_projection;
  std::vector<std::string_view> lambert_options;
};

// The value is taken by its position, whatever it looks like, so the "-120.5" in "--origin 37
// -120.5" is not mistaken for an option. A malformed number and one out of range get the same
// message.
float read_option_angle(std::span<const std::string_view> args, std::size_t at,
                        std::string_view option) {
  if (at >= args.size()) throw UsageError{join({option, " needs two numbers"})};
  std::errc error{};
  if (const std::optional<float> value = parse_number<float>(args[at], error)) return *value;
  throw UsageError{join({"'", args[at], "' after ", option, " is not a number"})};
}

void note_lambert_option(Invocation& invocation, std::string_view option) {
  for (const std::string_view seen : invocation.lambert_options) {
    if (seen == option) throw UsageError{join({option, " is given twice"})};
  }
  invocation.lambert_options.push_back(option);
}

Invocation parse_arguments(std::span<const std::string_view> args) {
  Invocation invocation;
  // The whole command line is parsed even after --help, so "--help nonsense" is a usage error and
  // not a request for help.
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string_view arg = args[at];
    if (arg == "--help" || arg == "-h") {
      invocation.is_help = true;
    } else if (arg == "--version") {
      invocation.is_version = true;
    } else if (arg == "--parallels" || arg == "--origin") {
      note_lambert_option(invocation, arg);
      const float first = read_option_angle(args, at + 1, arg);
      const float second = read_option_angle(args, at + 2, arg);
      // Steps over the two angles; the loop's own increment then passes the option word, three
      // arguments in all.
      at += 2;
      Lambert& p = invocation.lambert;
      if (arg == "--parallels") {
        p.first_parallel_deg = first;
        p.second_parallel_deg = second;
      } else {
        p.reference_lat_deg = first;
        p.reference_lon_deg = second;
      }
    } else if (const Command* command = find_command(arg)) {
      if (invocation.command) throw UsageError{"more than one command given"};
      invocation.command = command;
    } else {
      throw UsageError{join({"unknown command or option '", arg, "'"})};
    }
  }
  return invocation;
}

// This waits until parsing is done because an option may stand before or after its command. It
// also guarantees a non-null command to run_gridproj, which dereferences it.
void check_invocation(const Invocation& invocation) {
  if (!invocation.command) throw UsageError{"no command given"};
  if (!invocation.command->is_lambert && !invocation.lambert_options.empty()) {
    throw UsageError{join(
        {invocation.lambert_options.front(), " does not apply to ", invocation.command->name})};
  }
}

// A line with nothing but commas and blanks does not get this far, as split_fields has already
// thrown for it, so no fields means an empty or blank line.
bool is_blank(const Fields& fields) {
  return fields.empty();
}

int convert_lines(const Command& command, const Lambert& lambert, std::istream& in,
                  std::ostream& out, std::ostream& err) {
  std::string line;
  // Blank lines are counted too, so the number in a message is the line's place in the input,
  // starting at 1.
  for (long line_number = 1; std::getline(in, line); ++line_number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    try {
      const Fields fields = split_fields(line);
      if (is_blank(fields)) {
        out << '\n';
        continue;
      }
      // Write errors are caught once, by the test of the stream before the end.
      out << command.run(fields, lambert) << '\n';
    } catch (const LineError& error) {
      // The earlier answers are pushed out before the message, so that they come first where both
      // streams go to the same place. Nothing of the faulty line has been written, because a
      // command returns its text whole or throws.
      out.flush();
      err << "gridproj: line " << line_number << ": " << error.message << '\n';
      return exit_bad_input;
    }
  }
  // getline ends the loop in the same way at the end of the input and on a read error; only the
  // bad bit tells the two apart.
  if (in.bad()) {
    err << "gridproj: error reading standard input\n";
    return exit_bad_input;
  }
  return exit_ok;
}

int finish(int status, std::ostream& out, std::ostream& err) {
  // A stream that failed on an earlier write stays failed, so this one test also catches faults
  // from the loop in convert_lines. A write failure replaces the status passed in, even a
  // successful one.
  if (!out.flush()) {
    err << "gridproj: error writing standard output\n";
    return exit_bad_input;
  }
  return status;
}

}  // namespace

int run_gridproj(std::span<const std::string_view> args, std::istream& in, std::ostream& out,
                 std::ostream& err) {
  Invocation invocation;
  try {
    invocation = parse_arguments(args);
    // Help is answered before the version if both are asked for, and both come before
    // check_invocation, since neither needs a command.
    if (invocation.is_help) {
      out << help_text;
      return finish(exit_ok, out, err);
    }
    if (invocation.is_version) {
      out << "gridproj " << GRIDEXPOSURE_VERSION << '\n';
      return finish(exit_ok, out, err);
    }
    check_invocation(invocation);
  } catch (const UsageError& error) {
    err << "gridproj: " << error.message << " (try 'gridproj --help')\n";
    return exit_usage;
  }
  return finish(convert_lines(*invocation.command, invocation.lambert, in, out, err), out, err);
}

}  // namespace gridexposure::driver
