// generate_data: writes the data set of the whole-run benchmark, deterministically from a seed.
//
//   generate_data --out DIR --records N --value-columns V --mean-months M --seed S [--grid-cell]
//   generate_data --describe <the same options>
//
// Into DIR it writes the 72 monthly concentration files of 2014 to 2016, North and South, each
// with a row for every cell of the full 102 x 108 extent of its domain and V value columns
// (values like measured concentrations, 4 to 6 significant digits); periods.csv, a period table
// of N records; periods_header_only.csv, its header line alone (a run that only loads); and, last,
// complete.txt holding the description line of the data set, so that a data set cut short by a
// failure is recognised as incomplete. --describe prints that line and writes nothing: a caller
// compares it with complete.txt to decide whether a cached data set can be used as it is.
//
// Records are placed by latitude and longitude (6 decimals), or with --grid-cell by GridX, GridY
// and which.bb. About 90 % lie on an accepted cell of one of the grids (all of which have data
// here), chosen uniformly over the 16,488 accepted cells: in the latitude-and-longitude mode the
// cell centre is turned back into latitude and longitude with lam2ll. The rest lie in the strip
// between the grids or outside both (in the grid-cell mode: on the North columns 1 to 6 or the
// South rows 61 to 108, which are never accepted). Periods last 1 to 36 months, a geometric
// length cut at 36 with mean M; 85 % lie wholly inside 2014 to 2016, 10 % start before 2014 and
// end inside it, 5 % end before 2014 (an empty month window).
//
// Determinism: every draw comes from std::mt19937_64, whose sequence the C++ standard fixes,
// mapped to ranges by this file's own arithmetic (the library's distributions differ between
// standard libraries). Concentrations use only +, -, * and / and are rounded to integers before
// they are written, so the monthly files are the same bytes everywhere; the latitudes and
// longitudes also depend on the C library's trigonometry through lam2ll. The records have an
// engine of their own, so the table of N records is the first N records of any larger table made
// with the same seed. Both location modes make the same number of draws per record, so with the
// same seed they describe the same records on the same cells, and the tool's outputs for the two
// tables are the same bytes: a check that the latitudes and longitudes land where they should.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "grid/grid_model.h"
#include "projection/projection.h"
#include "store/monthly_files.h"

namespace {

namespace s = gridexposure::grid;

// Raised whenever the data or its meaning changes, so that older cached data sets are remade.
constexpr std::string_view data_version = "gridexposure bench data 1";

constexpr int32_t longest_period_months = 36;
constexpr double on_cell_share = 0.90;
constexpr double inside_share = 0.85;
constexpr double straddling_share = 0.10;
constexpr int32_t earliest_early_year = 2005;

struct Options {
  std::filesystem::path out_dir;
  int64_t records = -1;
  int32_t value_columns = 0;
  double mean_months = 0;
  uint64_t seed = 0;
  bool is_grid_cell_mode = false;
  bool is_describe_only = false;
};

class Draws {
 public:
  explicit Draws(uint64_t seed) : engine_(seed) {}

  // Uniform in [0, 1) from the top 53 bits of one draw.
  double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

  double between_reals(double first, double last) { return first + (last - first) * unit(); }

  // Uniform in [first, last]; the modulo bias is below 2^-50 for these spans.
  int64_t between(int64_t first, int64_t last) {
    const uint64_t span = static_cast<uint64_t>(last - first) + 1;
    return first + static_cast<int64_t>(engine_() % span);
  }

 private:
  std::mt19937_64 engine_;
};

// ---------------------------------------------------------------------------------------------
// Text forms

void append_integer(std::string& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void append_zero_padded(std::string& out, int64_t value, int width) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, width - (result.ptr - digits))),
             '0');
  out.append(digits, result.ptr);
}

int count_digits(int64_t value) {
  int count = 1;
  for (; value >= 10; value /= 10) ++count;
  return count;
}

// value_micro / 10^6 rounded to significant_digits digits: 12345678 with 5 digits is "12.346".
// value_micro is at least 100000 (0.1), so the first fraction digit is significant when the whole
// part is 0.
void append_concentration(std::string& out, int64_t value_micro, int significant_digits) {
  const int dropped_digits = std::max(0, count_digits(value_micro) - significant_digits);
  int64_t unit = 1;
  for (int k = 0; k < dropped_digits; ++k) unit *= 10;
  const int64_t rounded = (value_micro + unit / 2) / unit * unit;
  append_integer(out, rounded / 1'000'000);
  const int fraction_digits = 6 - dropped_digits;
  if (fraction_digits <= 0) return;
  std::string fraction;
  append_zero_padded(fraction, rounded % 1'000'000, 6);
  out += '.';
  out.append(fraction, 0, static_cast<std::size_t>(fraction_digits));
}

// Degrees with 6 decimals, rounded half away from zero: -120.5 is "-120.500000".
void append_degrees(std::string& out, double degrees) {
  const int64_t micro = std::llround(degrees * 1e6);
  const int64_t magnitude = micro < 0 ? -micro : micro;
  if (micro < 0) out += '-';
  append_integer(out, magnitude / 1'000'000);
  out += '.';
  append_zero_padded(out, magnitude % 1'000'000, 6);
}

// ---------------------------------------------------------------------------------------------
// Monthly concentration files

struct Species {
  std::string_view name;
  double base_level;
  std::array<double, 12> season;  // January to December
  bool is_lower_in_towns;         // ozone is consumed where the other species are emitted
};

const std::array<Species, 3> species = {{
    {"pm25", 9.0, {1.45, 1.30, 1.05, 0.85, 0.80, 0.85, 0.95, 1.05, 1.00, 1.10, 1.30, 1.50}, false},
    {"no2", 14.0, {1.40, 1.30, 1.10, 0.95, 0.85, 0.80, 0.78, 0.82, 0.92, 1.05, 1.25, 1.40}, false},
    {"o3", 38.0, {0.70, 0.78, 0.90, 1.02, 1.12, 1.22, 1.28, 1.25, 1.10, 0.95, 0.80, 0.70}, true},
}};
constexpr std::array<double, 3> year_trend = {1.00, 0.97, 0.94};

struct Town {
  double x_cell, y_cell, strength, radius_cells;
};
const std::array<std::array<Town, 3>, 2> towns = {{
    {{{60, 50, 2.2, 8}, {40, 90, 1.4, 6}, {85, 20, 1.0, 10}}},  // North
    {{{60, 30, 2.5, 12}, {30, 45, 1.2, 7}, {90, 10, 0.8, 9}}},  // South
}};

std::string column_name(int32_t column) {
  if (column < static_cast<int32_t>(species.size())) return std::string(species[column].name);
  std::string name = "c";
  append_integer(name, column + 1);
  return name;
}

// Emission-weighted closeness to the towns of a domain: 0.4 in open country, up to about 3.
double town_influence(s::Domain domain, int32_t x, int32_t y) {
  double influence = 0.4;
  for (const Town& town : towns[s::domain_index(domain)]) {
    const double dx = (x - town.x_cell) / town.radius_cells;
    const double dy = (y - town.y_cell) / town.radius_cells;
    influence += town.strength / (1.0 + dx * dx + dy * dy);
  }
  return influence;
}

// Concentration in millionths, from 0.1 to 999.999999.
int64_t concentration_micro(int32_t column, int32_t year_offset, int32_t month, double influence,
                            Draws& draws) {
  const Species& kind = species[column % species.size()];
  const double level = kind.base_level * (1.0 + 0.5 * (column / 3));
  const double spatial = kind.is_lower_in_towns ? std::max(0.6, 1.6 - 0.25 * influence) : influence;
  const double noise = 1.0 + 0.2 * (2.0 * draws.unit() - 1.0);
  const double value = level * kind.season[month - 1] * year_trend[year_offset] * spatial * noise;
  return std::clamp<int64_t>(std::llround(value * 1e6), 100'000, 999'999'999);
}

std::string monthly_file_text(const Options& options, int32_t year, int32_t month, s::Domain domain,
                              Draws& draws) {
  std::string text = "x,y";
  for (int32_t column = 0; column < options.value_columns; ++column) {
    text += ',';
    text += column_name(column);
  }
  text += '\n';
  for (int32_t y = 1; y <= s::cell_rows; ++y) {
    for (int32_t x = 1; x <= s::cell_columns; ++x) {
      append_integer(text, x);
      text += ',';
      append_integer(text, y);
      const double influence = town_influence(domain, x, y);
      for (int32_t column = 0; column < options.value_columns; ++column) {
        text += ',';
        const int64_t micro =
            concentration_micro(column, year - s::iyear_start, month, influence, draws);
        append_concentration(text, micro, static_cast<int>(draws.between(4, 6)));
      }
      text += '\n';
    }
  }
  return text;
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

void write_monthly_files(const Options& options) {
  uint64_t file_number = 0;
  for (int32_t year = s::iyear_start; year <= s::iyear_end; ++year) {
    for (int32_t month = 1; month <= s::months_per_year; ++month) {
      for (const s::Domain domain : s::domains) {
        // One engine per file: a file's content does not depend on the order of writing.
        Draws draws(options.seed * 0x9E3779B97F4A7C15ull + ++file_number);
        write_file(options.out_dir / gridexposure::store::monthly_file_name(year, month, domain),
                   monthly_file_text(options, year, month, domain, draws));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Period table

struct Period {
  int32_t year_in, month_in, year_out, month_out;
};

int32_t month_number(int32_t year, int32_t month) {
  return year * 12 + (month - 1);
}

// Expected length of the geometric length cut at 36 months that goes on with probability q.
double mean_length(double q) {
  double mean = 0, power = 1;
  for (int32_t k = 0; k < longest_period_months; ++k, power *= q) mean += power;
  return mean;
}

// The probability of going on for which the cut geometric length has the mean asked for.
double continuation_for_mean(double mean_months) {
  double low = 0, high = 1;
  for (int step = 0; step < 100; ++step) {
    const double middle = (low + high) / 2;
    (mean_length(middle) < mean_months ? low : high) = middle;
  }
  return (low + high) / 2;
}

int32_t draw_length_months(double continuation, Draws& draws) {
  int32_t months = 1;
  while (months < longest_period_months && draws.unit() < continuation) ++months;
  return months;
}

Period period_from(int32_t first_number, int32_t length_months) {
  const int32_t last_number = first_number + length_months - 1;
  return {first_number / 12, first_number % 12 + 1, last_number / 12, last_number % 12 + 1};
}

Period draw_period(double continuation, Draws& draws) {
  const int32_t length = draw_length_months(continuation, draws);
  const int32_t store_first = month_number(s::iyear_start, 1);
  const int32_t store_last = month_number(s::iyear_end, 12);
  const double kind = draws.unit();
  if (kind < inside_share || (kind < inside_share + straddling_share && length == 1))
    return period_from(static_cast<int32_t>(draws.between(store_first, store_last - length + 1)),
                       length);
  if (kind < inside_share + straddling_share)
    return period_from(
        static_cast<int32_t>(draws.between(store_first - length + 1, store_first - 1)), length);
  const auto last =
      static_cast<int32_t>(draws.between(month_number(earliest_early_year, 1), store_first - 1));
  return period_from(last - length + 1, length);
}

struct Cell {
  int32_t x, y;
  s::Domain domain;
};

// Uniform over the accepted cells of both grids, North's first.
Cell draw_accepted_cell(Draws& draws) {
  const s::CellRange north = s::accepted_cells(s::Domain::North);
  const s::CellRange south = s::accepted_cells(s::Domain::South);
  const int64_t north_columns = north.x_last - north.x_first + 1;
  const int64_t south_columns = south.x_last - south.x_first + 1;
  const int64_t north_count = north_columns * (north.y_last - north.y_first + 1);
  const int64_t south_count = south_columns * (south.y_last - south.y_first + 1);
  int64_t index = draws.between(0, north_count + south_count - 1);
  if (index < north_count)
    return {static_cast<int32_t>(north.x_first + index % north_columns),
            static_cast<int32_t>(north.y_first + index / north_columns), s::Domain::North};
  index -= north_count;
  return {static_cast<int32_t>(south.x_first + index % south_columns),
          static_cast<int32_t>(south.y_first + index / south_columns), s::Domain::South};
}

// Cells inside the store that no record is ever placed on: North columns 1 to 6, South rows 61+.
// Three draws, as draw_point_off_the_grids makes, so both location modes stay in step.
Cell draw_unaccepted_cell(Draws& draws) {
  if (draws.between(0, 1) == 0)
    return {static_cast<int32_t>(draws.between(1, s::accepted_cells(s::Domain::North).x_first - 1)),
            static_cast<int32_t>(draws.between(1, s::cell_rows)), s::Domain::North};
  return {static_cast<int32_t>(draws.between(1, s::cell_columns)),
          static_cast<int32_t>(
              draws.between(s::accepted_cells(s::Domain::South).y_last + 1, s::cell_rows)),
          s::Domain::South};
}

struct PlanePoint {
  double x_km, y_km;
};

PlanePoint cell_centre(const Cell& cell) {
  const s::GridOrigin origin = s::grid_origin(cell.domain);
  const double origin_x_km = origin.x_km;
  const double origin_y_km = origin.y_km;
  return {origin_x_km + (cell.x - 0.5) * s::cell_size_km,
          origin_y_km + (cell.y - 0.5) * s::cell_size_km};
}

// A point on no accepted cell, at least 2 km from every accepted area: in the strip between the
// grids, or east, west, north or south of both. Three draws, as draw_unaccepted_cell makes.
PlanePoint draw_point_off_the_grids(Draws& draws) {
  struct Box {
    double x_first_km, x_last_km, y_first_km, y_last_km;
  };
  constexpr std::array<Box, 5> boxes = {{
      {-30, 370, -233, -213},   // between South (y below -235) and North (y from -211)
      {420, 900, -500, 300},    // east of both
      {-700, -240, -211, 221},  // west of North's accepted columns
      {-600, 900, 240, 600},    // north of North
      {-600, 900, -800, -490},  // south of South
  }};
  const Box& box = boxes[static_cast<std::size_t>(draws.between(0, boxes.size() - 1))];
  const double x_km = draws.between_reals(box.x_first_km, box.x_last_km);
  const double y_km = draws.between_reals(box.y_first_km, box.y_last_km);
  return {x_km, y_km};
}

void append_lat_lon(std::string& out, const PlanePoint& point) {
  float lat_deg = 0, lon_deg = 0;
  gridexposure::projection::lam2ll(s::grid_projection, point.x_km * s::metres_per_km,
                                   point.y_km * s::metres_per_km, lat_deg, lon_deg);
  append_degrees(out, lat_deg);
  out += ',';
  append_degrees(out, lon_deg);
}

void append_grid_cell(std::string& out, const Cell& cell) {
  append_integer(out, cell.x);
  out += ',';
  append_integer(out, cell.y);
  out += ',';
  out += s::record_word(cell.domain);
}

std::string period_header(bool is_grid_cell_mode) {
  return is_grid_cell_mode ? "idnumber,year.in,month.in,year.out,month.out,GridX,GridY,which.bb\n"
                           : "idnumber,year.in,month.in,year.out,month.out,latitude,longitude\n";
}

void append_record(std::string& out, int64_t id, bool is_grid_cell_mode, double continuation,
                   Draws& draws) {
  const bool is_on_cell = draws.unit() < on_cell_share;
  std::string location;
  if (is_grid_cell_mode)
    append_grid_cell(location,
                     is_on_cell ? draw_accepted_cell(draws) : draw_unaccepted_cell(draws));
  else
    append_lat_lon(location, is_on_cell ? cell_centre(draw_accepted_cell(draws))
                                        : draw_point_off_the_grids(draws));
  const Period period = draw_period(continuation, draws);
  append_integer(out, id);
  for (int32_t number : {period.year_in, period.month_in, period.year_out, period.month_out}) {
    out += ',';
    append_integer(out, number);
  }
  out += ',';
  out += location;
  out += '\n';
}

void write_period_tables(const Options& options) {
  const std::string header = period_header(options.is_grid_cell_mode);
  write_file(options.out_dir / "periods_header_only.csv", header);

  const std::filesystem::path path = options.out_dir / "periods.csv";
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  std::string chunk = header;
  Draws draws(options.seed ^ 0xD1B54A32D192ED03ull);
  const double continuation = continuation_for_mean(options.mean_months);
  constexpr int64_t first_id = 100001;
  for (int64_t record = 0; record < options.records; ++record) {
    append_record(chunk, first_id + record, options.is_grid_cell_mode, continuation, draws);
    if (chunk.size() < (1u << 20)) continue;
    file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    chunk.clear();
  }
  file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// ---------------------------------------------------------------------------------------------
// Command line

std::string description(const Options& options) {
  char mean[32];
  const auto result = std::to_chars(mean, mean + sizeof mean, options.mean_months);
  return std::string(data_version) + ": records=" + std::to_string(options.records) +
         " value-columns=" + std::to_string(options.value_columns) +
         " mean-months=" + std::string(mean, result.ptr) + " seed=" + std::to_string(options.seed) +
         " location=" + (options.is_grid_cell_mode ? "grid-cell" : "latitude-longitude");
}

template <typename Number>
Number parse_number(std::string_view flag, std::string_view text) {
  Number value{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size())
    throw std::invalid_argument(std::string(flag) + ": not a number: " + std::string(text));
  return value;
}

Options parse_options(int argc, char** argv) {
  Options options;
  bool has_seed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--grid-cell") {
      options.is_grid_cell_mode = true;
      continue;
    }
    if (flag == "--describe") {
      options.is_describe_only = true;
      continue;
    }
    if (i + 1 >= argc) throw std::invalid_argument(std::string(flag) + ": value missing");
    const std::string_view value = argv[++i];
    if (flag == "--out")
      options.out_dir = std::filesystem::path(value);
    else if (flag == "--records")
      options.records = parse_number<int64_t>(flag, value);
    else if (flag == "--value-columns")
      options.value_columns = parse_number<int32_t>(flag, value);
    else if (flag == "--mean-months")
      options.mean_months = parse_number<double>(flag, value);
    else if (flag == "--seed")
      options.seed = parse_number<uint64_t>(flag, value), has_seed = true;
    else
      throw std::invalid_argument("unknown option " + std::string(flag));
  }
  if (options.out_dir.empty() && !options.is_describe_only)
    throw std::invalid_argument("--out is required");
  if (options.records < 0) throw std::invalid_argument("--records must be given, 0 or more");
  // The tool splits lines into at most 100 fields, two of them x and y.
  if (options.value_columns < 1 || options.value_columns > 98)
    throw std::invalid_argument("--value-columns must be from 1 to 98");
  if (!(options.mean_months >= 1 && options.mean_months <= longest_period_months))
    throw std::invalid_argument("--mean-months must be from 1 to 36");
  if (!has_seed) throw std::invalid_argument("--seed is required");
  return options;
}

void generate(const Options& options) {
  std::filesystem::create_directories(options.out_dir);
  std::filesystem::remove(options.out_dir / "complete.txt");
  write_monthly_files(options);
  write_period_tables(options);
  write_file(options.out_dir / "complete.txt", description(options) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse_options(argc, argv);
    if (options.is_describe_only) {
      std::cout << description(options) << '\n';
      return 0;
    }
    generate(options);
    std::cout << "wrote " << options.out_dir.string() << ": 72 monthly files, " << options.records
              << " records\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "generate_data: " << error.what() << "\n"
              << "usage: generate_data [--describe] --out DIR --records N --value-columns V"
                 " --mean-months M --seed S [--grid-cell]\n";
    return 2;
  }
}
