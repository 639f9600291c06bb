// The input shape of the fuzz targets of a whole run: monthly files and a period table.
//
// Parts separated by lines "=====" (the bytes "=====\n"), at most four parts. The last part is
// the period table, given to the run on standard input. The parts before it are the monthly files
// PM_Zuvo_NORTHCA4KM.201501.csv, PM_Zuvo_SOUTHCA4KM.201501.csv and
// PM_Zuvo_NORTHCA4KM.201602.csv, in that order; an input without a separator line is a period
// table alone, run against a small built-in North file of two value columns.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz_run {

inline constexpr std::string_view part_separator = "=====\n";
inline constexpr std::array<std::string_view, 3> monthly_file_names = {
    "PM_Zuvo_NORTHCA4KM.201501.csv", "PM_Zuvo_SOUTHCA4KM.201501.csv",
    "PM_Zuvo_NORTHCA4KM.201602.csv"};
// Cells that period records of the corpus name: (36, 94) is where 38.5 N, 121.5 W falls.
inline constexpr std::string_view built_in_monthly_file =
    "x,y,pm25,no2\n"
    "36,94,12.5,3.25\n"
    "57,53,1.5-3,3*7\n"
    "10,60,0,NaN\n";

struct RunFiles {
  std::vector<std::pair<std::string_view, std::string_view>> monthly;  // name, content
  std::string_view period_table;
};

inline RunFiles split_input(std::string_view input) {
  std::vector<std::string_view> parts;
  while (parts.size() < monthly_file_names.size()) {
    std::size_t at = input.find(part_separator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + part_separator.size());
  }
  RunFiles files;
  files.period_table = input;
  if (parts.empty()) {
    files.monthly.emplace_back(monthly_file_names[0], built_in_monthly_file);
    return files;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    files.monthly.emplace_back(monthly_file_names[i], parts[i]);
  }
  return files;
}

// Whether `content` is empty or ends with a complete line, CR LF, as every file the run writes.
inline bool ends_with_complete_line(std::string_view content) {
  return content.empty() || content.ends_with("\r\n");
}

}  // namespace fuzz_run
