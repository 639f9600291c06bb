// Every statement number and stop code that a user can see in a report of the run, by stage.
//
// Statement numbers. Every statement that reads, writes, opens, closes or creates something has a
// number of its own, which the locus line of a fatal error shows: "At line 248 of file
// gridexposure (unit = 5, file = 'stdin')" names the read of a record's year.in. Each stage owns
// a range of numbers; a number names one statement only, and a number once shown to users is
// never given to another statement, since reports and scripts quote it.
//
// Stop codes. The eight places where the run stops with a code ("STOP <code>" on standard error,
// exit status 3), in the order the run meets them. "average marker0" and "log_average marker1"
// hold a blank; a missing idnumber column and a record of the wrong field count share
// "log_average_marker3", told apart only by the diagnostic lines before it. The README and the
// manual page list every code in their tables.
//
// A stage's file takes its numbers with a using-directive of its namespace below; a statement
// added to a stage is added to that stage's `all_statements` too.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace gridexposure::runtime {

// The end of the run (1 to 99).
namespace end_statements {
inline constexpr int32_t statement_close_at_end = 1;  // closing the streams still open
// Every statement above, for the registry's check.
inline constexpr std::array all_statements{statement_close_at_end};
}  // namespace end_statements

// Loading the monthly files (100 to 199).
namespace loading_statements {
inline constexpr int32_t statement_build_name = 101;
inline constexpr int32_t statement_reading_file_line = 102;
inline constexpr int32_t statement_reading_file_flush = 103;
inline constexpr int32_t statement_read_header = 104;
inline constexpr int32_t statement_too_few_fields_line = 105;
inline constexpr int32_t statement_nfield_line = 106;
inline constexpr int32_t statement_nfield_flush = 107;
inline constexpr int32_t statement_read_row = 108;  // a data row of the file on stream 10
inline constexpr int32_t statement_corrupt_line = 109;
inline constexpr int32_t statement_corrupt_echo = 110;
inline constexpr int32_t statement_read_x = 111;
inline constexpr int32_t statement_read_y = 112;
inline constexpr int32_t statement_read_value = 113;
// Every statement above, for the registry's check.
inline constexpr std::array all_statements{statement_build_name,
                                           statement_reading_file_line,
                                           statement_reading_file_flush,
                                           statement_read_header,
                                           statement_too_few_fields_line,
                                           statement_nfield_line,
                                           statement_nfield_flush,
                                           statement_read_row,
                                           statement_corrupt_line,
                                           statement_corrupt_echo,
                                           statement_read_x,
                                           statement_read_y,
                                           statement_read_value};
}  // namespace loading_statements

// The period table header (200 to 219).
namespace header_statements {
inline constexpr int32_t statement_read_header = 201;
inline constexpr int32_t statement_location_lines = 202;
inline constexpr int32_t statement_period_lines = 203;
inline constexpr int32_t statement_id_lines = 204;
// Every statement above, for the registry's check.
inline constexpr std::array all_statements{statement_read_header, statement_location_lines,
                                           statement_period_lines, statement_id_lines};
}  // namespace header_statements

// The output tables (220 to 239).
namespace table_statements {
inline constexpr int32_t statement_averages_header = 221;
inline constexpr int32_t statement_open_value_file = 222;
inline constexpr int32_t statement_value_file_header = 223;
inline constexpr int32_t statement_month_label = 224;
inline constexpr int32_t statement_row_prefix = 225;  // a value-file row's record dates
inline constexpr int32_t statement_averages_line = 226;
inline constexpr int32_t statement_close_value_file = 227;
inline constexpr int32_t statement_month_value = 228;  // a value-file row's value of one month
inline constexpr int32_t statement_row_end = 229;      // the blank that ends a value-file row
// Every statement above, for the registry's check.
inline constexpr std::array all_statements{
    statement_averages_header,  statement_open_value_file, statement_value_file_header,
    statement_month_label,      statement_row_prefix,      statement_averages_line,
    statement_close_value_file, statement_month_value,     statement_row_end};
}  // namespace table_statements

// The period records (240 to 259).
namespace record_statements {
inline constexpr int32_t statement_read_record = 241;  // a record line from standard input
inline constexpr int32_t statement_corrupt_lines = 242;
inline constexpr int32_t statement_read_lat = 243;
inline constexpr int32_t statement_read_lon = 244;
inline constexpr int32_t statement_read_x = 245;
inline constexpr int32_t statement_read_y = 246;
inline constexpr int32_t statement_read_bb = 247;
inline constexpr int32_t statement_read_year_in = 248;
inline constexpr int32_t statement_read_year_out = 249;
inline constexpr int32_t statement_read_month_in = 250;
inline constexpr int32_t statement_read_month_out = 251;
inline constexpr int32_t statement_read_id = 252;
inline constexpr int32_t statement_dates_lines = 253;
inline constexpr int32_t statement_domain_lines = 254;
// Every statement above, for the registry's check.
inline constexpr std::array all_statements{
    statement_read_record,   statement_corrupt_lines,  statement_read_lat,
    statement_read_lon,      statement_read_x,         statement_read_y,
    statement_read_bb,       statement_read_year_in,   statement_read_year_out,
    statement_read_month_in, statement_read_month_out, statement_read_id,
    statement_dates_lines,   statement_domain_lines};
}  // namespace record_statements

namespace stop_codes {
// Loading the monthly files.
inline constexpr std::string_view too_few_header_fields = "average marker0";
inline constexpr std::string_view monthly_row_field_count = "log_average_marker0b";
// The period table header, its checks in this order.
inline constexpr std::string_view no_location_columns = "log_average marker1";
inline constexpr std::string_view no_date_columns = "log_average_marker2";
inline constexpr std::string_view no_id_column = "log_average_marker3";
// The period records.
inline constexpr std::string_view record_field_count = "log_average_marker3";
inline constexpr std::string_view bad_dates = "log_average_marker4";
inline constexpr std::string_view bad_domain = "log_average_marker5";
}  // namespace stop_codes

// The registry as data, for the check that keeps it sound: a stage's range and its numbers.
struct StatementStage {
  std::string_view stage;
  int32_t first;
  int32_t last;
  std::span<const int32_t> numbers;
};

inline constexpr std::array<StatementStage, 5> statement_stages{{
    {"end of the run", 1, 99, end_statements::all_statements},
    {"loading", 100, 199, loading_statements::all_statements},
    {"period table header", 200, 219, header_statements::all_statements},
    {"output tables", 220, 239, table_statements::all_statements},
    {"period records", 240, 259, record_statements::all_statements},
}};

// The eight stops, in the order the run meets them.
inline constexpr std::array every_stop_code{stop_codes::too_few_header_fields,
                                            stop_codes::monthly_row_field_count,
                                            stop_codes::no_location_columns,
                                            stop_codes::no_date_columns,
                                            stop_codes::no_id_column,
                                            stop_codes::record_field_count,
                                            stop_codes::bad_dates,
                                            stop_codes::bad_domain};

}  // namespace gridexposure::runtime
