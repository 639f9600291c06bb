#include "check/summary.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "exposure/period_header.h"

namespace gridexposure::check {
namespace {

void line(TableOutput& err, const std::string& text) {
  err.text(text);
  err.end_row();
}

std::string month_text(int32_t year, int32_t month) {
  return std::to_string(year) + (month < 10 ? "-0" : "-") + std::to_string(month);
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ",";
    text += name;
  }
  return "'" + text + "'";
}

// The months of `domain` whose file was not found, as ranges of consecutive months.
std::string missing_ranges(const LoadingCheck& loading, grid::Domain domain) {
  std::string text;
  const MonthlyFileCheck* first = nullptr;
  const MonthlyFileCheck* last = nullptr;
  auto close_range = [&] {
    if (first == nullptr) return;
    if (!text.empty()) text += ", ";
    text += month_text(first->file.year, first->file.month);
    if (last != first) text += " to " + month_text(last->file.year, last->file.month);
    first = last = nullptr;
  };
  for (const MonthlyFileCheck& file : loading.files) {
    if (file.file.domain != domain) continue;
    if (file.is_found) {
      close_range();
    } else {
      if (first == nullptr) first = &file;
      last = &file;
    }
  }
  close_range();
  return text;
}

std::string where(const RunEnding& ending) {
  if (ending.file.empty()) return "at the output set-up";
  if (ending.line == 0) return "in " + ending.file;
  if (ending.file == "standard input") return "at line " + std::to_string(ending.line);
  return "in " + ending.file + " line " + std::to_string(ending.line);
}

void write_file_warnings(TableOutput& err, const MonthlyFileCheck& file,
                         const std::vector<std::string>& last_names) {
  const std::string& name = file.file.name;
  if (file.has_header && file.value_names != last_names) {
    line(err, "  warning: " + name + ": value columns " + quoted_list(file.value_names) +
                  ", but the run pairs columns by position and names them from the last file "
                  "read: " +
                  quoted_list(last_names));
  }
  if (file.floored_values > 0) {
    line(err, "  warning: " + name + ": " + std::to_string(file.floored_values) +
                  " values at or below 0 raised to 1e-30 (often a missing-value code)");
  }
  if (file.repeated_cells > 0) {
    line(err, "  warning: " + name + ": " + std::to_string(file.repeated_cells) +
                  " cells listed twice (the later row counts)");
  }
  if (file.header_fault) {
    line(err, "  fault: " + name + " line 1: " + ending_text(*file.header_fault));
  }
  for (const RunEnding& fault : file.row_faults) {
    line(err,
         "  fault: " + name + " line " + std::to_string(fault.line) + ": " + ending_text(fault));
  }
  if (file.row_fault_count > static_cast<int64_t>(file.row_faults.size())) {
    line(err,
         "  fault: " + name + ": " +
             std::to_string(file.row_fault_count - static_cast<int64_t>(file.row_faults.size())) +
             " more rows that would end the run");
  }
}

void write_monthly_files(TableOutput& err, const LoadingCheck& loading) {
  line(err, "monthly files:");
  for (const grid::Domain domain : grid::domains) {
    int found = 0;
    int looked_for = 0;
    for (const MonthlyFileCheck& file : loading.files) {
      if (file.file.domain != domain) continue;
      ++looked_for;
      found += file.is_found ? 1 : 0;
    }
    std::string text = "  " + std::string(grid::record_word(domain)) + ": " +
                       std::to_string(found) + " of " + std::to_string(looked_for) + " found";
    const std::string missing = missing_ranges(loading, domain);
    if (!missing.empty()) text += "; missing " + missing + " (those months count as 0)";
    line(err, text);
  }
  std::vector<std::string> last_names;
  for (int32_t i = 3; i <= loading.last_header.nfield; ++i) {
    last_names.emplace_back(loading.last_header.name(i));
  }
  for (const MonthlyFileCheck& file : loading.files) {
    if (file.is_found) write_file_warnings(err, file, last_names);
  }
}

// "overwrite" or "create", for a monthly file the run would write through a value file.
std::string_view writing_of(const MonthlyFileBehind& link) {
  std::error_code error;
  return std::filesystem::exists(link.monthly_file, error) ? "overwrite" : "create";
}

const MonthlyFileBehind* monthly_file_behind(const ValueFilesCheck& value_files,
                                             const std::string& name) {
  for (const MonthlyFileBehind& link : value_files.monthly_files_behind) {
    if (link.value_file == name) return &link;
  }
  return nullptr;
}

void write_value_files(TableOutput& err, const ValueFilesCheck& value_files) {
  line(err, "value files the run would create:");
  for (const ValueFileCheck& file : value_files.files) {
    if (const MonthlyFileBehind* link = monthly_file_behind(value_files, file.name)) {
      line(err, "  " + file.name + " is a link to " + link->monthly_file + ": the run would " +
                    std::string(writing_of(*link)) + " a monthly file");
      continue;
    }
    line(err, "  " + file.name + (file.fault.empty() ? ": can be created" : ": " + file.fault));
  }
}

// What the run would do to the monthly files besides where it ends: "; it would overwrite
// PM_Zuvo_NORTHCA4KM.201401.csv through pm25.csv".
std::string monthly_files_written(const ValueFilesCheck* value_files) {
  std::string text;
  if (value_files == nullptr) return text;
  for (const MonthlyFileBehind& link : value_files->monthly_files_behind) {
    text += "; it would " + std::string(writing_of(link)) + " " + link.monthly_file + " through " +
            link.value_file;
  }
  return text;
}

void write_roles(TableOutput& err, const HeaderCheck& header) {
  for (std::size_t tag = 0; tag < exposure::column_tags.size(); ++tag) {
    const std::string tag_name(exposure::column_tags[tag]);
    const int32_t column = exposure::column_of_tag(header.columns, tag);
    if (column == 0) continue;
    std::vector<int32_t> matches;
    for (std::size_t i = 0; i < header.names.size(); ++i) {
      if (exposure::column_role(header.names[i]) == tag) {
        matches.push_back(static_cast<int32_t>(i + 1));
      }
    }
    line(err, "  " + tag_name + ": column " + std::to_string(column) + " (" +
                  header.names[static_cast<std::size_t>(column - 1)] + ")");
    if (matches.size() < 2) continue;
    std::string text = "  warning: '" + tag_name + "' matched by columns";
    for (std::size_t i = 0; i < matches.size(); ++i) {
      const int32_t m = matches[i];
      text += (i == 0                    ? " "
               : i + 1 == matches.size() ? " and "
                                         : ", ") +
              std::to_string(m) + " (" + header.names[static_cast<std::size_t>(m - 1)] + ")";
    }
    line(err, text + ": the run takes column " + std::to_string(column));
  }
}

void write_header(TableOutput& err, const HeaderCheck& header) {
  const exposure::PeriodColumns& c = header.columns;
  if (header.names.empty() && header.ending) {
    line(err, "period table header: " + ending_text(*header.ending));
    return;
  }
  line(err, std::string("period table header (") + std::to_string(header.names.size()) +
                " columns): records placed by " +
                (c.is_by_location() ? "latitude and longitude" : "GridX, GridY and which.bb"));
  write_roles(err, header);
  if (c.is_by_location() && c.icol_x != 0 && c.icol_y != 0 && c.icol_bb != 0) {
    line(err,
         "  note: both latitude/longitude and GridX/GridY/which.bb are present: the run places "
         "by latitude and longitude and never reads GridX, GridY or which.bb");
  }
  if (header.ending) line(err, "  fault: " + ending_text(*header.ending));
}

void write_counts(TableOutput& err, const CheckResults& results) {
  line(err, "records: " + std::to_string(results.records));
  for (std::size_t i = 0; i < outcome_count; ++i) {
    if (results.outcome_counts[i] == 0) continue;
    line(err, "  " + std::string(outcome_word(static_cast<Outcome>(i))) + ": " +
                  std::to_string(results.outcome_counts[i]));
  }
}

}  // namespace

std::string verdict_text(const std::optional<RunEnding>& run_ending) {
  if (!run_ending) return "the run would end normally";
  if (const auto* stop = std::get_if<runtime::StopEnding>(&run_ending->ending)) {
    return "the run would stop " + where(*run_ending) + " with code " + std::string(stop->code);
  }
  return "the run would fail " + where(*run_ending) + " with message " + ending_text(*run_ending);
}

void write_summary(TableOutput& err, const CheckResults& results) {
  write_monthly_files(err, *results.loading);
  if (results.value_files != nullptr) write_value_files(err, *results.value_files);
  write_header(err, *results.header);
  write_counts(err, results);
  line(err,
       "verdict: " + verdict_text(results.run_ending) + monthly_files_written(results.value_files));
}

}  // namespace gridexposure::check
