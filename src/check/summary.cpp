/*
 * Writes the check's results as a readable report, ending in a verdict on how the run would end.
 * write_summary calls one writer per section, and these read the shared CheckResults without
 * changing it. The small text helpers at the top give the sections the same wording for counts,
 * months and places. Monthly files are reported from the loading check, while the numbers of
 * records they touch come from the record tally, so both must be complete before the summary is
 * written.
 */
#include "check/summary.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "exposure/period_header.h"

namespace gridexposure::check {
namespace {

void line(TableOutput& err, const std::string& text) {
  err.text(text);
  err.end_row();
}

// "1 record", "2 records".
std::string count_of(int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Pads the month to two digits, so year 2014 and month 3 give "2014-03".
std::string month_text(int32_t year, int32_t month) {
  return std::to_string(year) + (month < 10 ? "-0" : "-") + std::to_string(month);
}

// One pair of quotes goes around the whole list, as in 'a,b'; no names give ''.
std::string quoted_list(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ",";
    text += name;
  }
  return "'" + text + "'";
}

// The months of `domain` whose file was not found, as ranges of consecutive files.
std::vector<std::pair<const MonthlyFileCheck*, const MonthlyFileCheck*>> missing_ranges(
    const LoadingCheck& loading, grid::Domain domain) {
  // The pairs point into loading.files, so they hold only as long as that list is left alone. A
  // range has its first and last missing file as ends: with February, March and May missing and
  // April found, the result is February to March, then May to May.
  std::vector<std::pair<const MonthlyFileCheck*, const MonthlyFileCheck*>> ranges;
  bool is_in_range = false;
  for (const MonthlyFileCheck& file : loading.files) {
    // Files of another domain are passed over without closing the range, so the domains may be
    // mixed in the list. Within one domain the files have to be in month order for the ranges to
    // be true.
    if (file.file.domain != domain) continue;
    if (file.is_found) {
      is_in_range = false;
    } else if (is_in_range) {
      ranges.back().second = &file;
    } else {
      ranges.emplace_back(&file, &file);
      is_in_range = true;
    }
  }
  return ranges;
}

std::string range_text(const MonthlyFileCheck& first, const MonthlyFileCheck& last) {
  std::string text = month_text(first.file.year, first.file.month);
  // The ends are compared by address: a range of one month holds the same file twice and is
  // written as a single month.
  if (&last != &first) text += " to " + month_text(last.file.year, last.file.month);
  return text;
}

// The count of cells most files of the domain hold (the larger of two as common): what a file
// of the domain that holds fewer is measured against.
int64_t usual_cells(const LoadingCheck& loading, grid::Domain domain) {
  std::vector<int64_t> counts;
  for (const MonthlyFileCheck& file : loading.files) {
    if (file.file.domain == domain && file.has_header) counts.push_back(file.cells);
  }
  int64_t usual = 0;
  std::size_t most = 0;
  for (const int64_t count : counts) {
    const auto times = static_cast<std::size_t>(std::count(counts.begin(), counts.end(), count));
    // Counts 100, 100 and 90 give 100. With 90 and 100 once each the tie goes to 100, so the file
    // with fewer cells is the one reported.
    if (times > most || (times == most && count > usual)) {
      usual = count;
      most = times;
    }
  }
  // A single file has no other to be measured against. The 0 makes write_partial_files pass over
  // it, as no cell count lies below 0.
  return counts.size() < 2 ? 0 : usual;
}

// Months are counted from 0 at January of grid::iyear_start, so March of the year after it is 12 +
// 3 - 1 = 14. The tally is asked with this number, both for ranges and for its no_data table.
int32_t store_month_of(const MonthlyFileCheck& file) {
  return (file.file.year - grid::iyear_start) * grid::months_per_year + file.file.month - 1;
}

std::string where(const RunEnding& ending) {
  if (ending.file.empty()) return std::string(verdict_words::at_output_set_up);
  if (ending.line == 0) return "in " + ending.file;
  if (ending.file == standard_input_name) return "at line " + std::to_string(ending.line);
  return "in " + ending.file + " line " + std::to_string(ending.line);
}

void write_file_warnings(TableOutput& err, const MonthlyFileCheck& file,
                         const std::vector<std::string>& last_names, bool is_verbose) {
  const std::string& name = file.file.name;
  // The comparison covers order and number as well as spelling, because the values are paired by
  // position. A file whose header was not read has no names to compare.
  if (file.has_header && file.value_names != last_names) {
    line(err, "  warning: " + name + ": value columns " + quoted_list(file.value_names) +
                  ", but the run pairs columns by position and names them from the last file "
                  "read: " +
                  quoted_list(last_names));
  }
  // Named file by file only when verbose; write_floored_values gives the totals per column in
  // either case.
  if (is_verbose && file.floored_values > 0) {
    line(err, "  warning: " + name + ": " + count_of(file.floored_values, "value", "values") +
                  " at or below 0 raised to 1e-30 (often a missing-value code)");
  }
  if (file.repeated_cells > 0) {
    line(err, "  warning: " + name + ": " + std::to_string(file.repeated_cells) +
                  " cells listed twice (the later row counts)");
  }
  if (file.header_fault) {
    line(err, "  fault: " + name + " line 1: " + ending_text(*file.header_fault));
  }
  for (const RunEnding& fault : file.row_faults) {
    // The line number tells whether this fault is the blank line at the end of the file, which is
    // then pointed out beside the fault.
    const std::string blank = fault.line == file.blank_last_line ? " (the blank last line)" : "";
    line(err, "  fault: " + name + " line " + std::to_string(fault.line) + blank + ": " +
                  ending_text(fault));
  }
  // row_faults may hold fewer faults than were counted: with 12 counted and 10 held, this line
  // tells of 2 more. The size is cast so that the comparison and the subtraction are signed.
  if (file.row_fault_count > static_cast<int64_t>(file.row_faults.size())) {
    line(err,
         "  fault: " + name + ": " +
             std::to_string(file.row_fault_count - static_cast<int64_t>(file.row_faults.size())) +
             " more rows that would end the run");
  }
}

// The months of the domain whose file is missing, each range with the placed records that have
// any of its months in their window.
void write_missing_months(TableOutput& err, const CheckResults& results, grid::Domain domain) {
  for (const auto& [first, last] : missing_ranges(*results.loading, domain)) {
    // Both ends belong to the range, as the call with the same month twice in write_partial_files
    // shows. A record is counted once per range, however many of its months are missing.
    const int64_t records =
        results.tally.records_with_months(domain, store_month_of(*first), store_month_of(*last));
    line(err, "    " + range_text(*first, *last) + " missing: in the window of " +
                  count_of(records, "placed record", "placed records"));
  }
}

// Every file of the domain that holds fewer cells than most of them, with both counts and the
// placed records that count its month as 0 on a cell it leaves out.
void write_partial_files(TableOutput& err, const CheckResults& results, grid::Domain domain) {
  const int64_t usual = usual_cells(*results.loading, domain);
  const std::string domain_word(grid::record_word(domain));
  for (const MonthlyFileCheck& file : results.loading->files) {
    // Only a file with a read header has a cell count worth comparing, so missing files and those
    // with a faulty header are left to the other warnings.
    if (file.file.domain != domain || !file.has_header || file.cells >= usual) continue;
    const int32_t month = store_month_of(file);
    const int64_t in_window = results.tally.records_with_months(domain, month, month);
    // The domain's value less one is its row in no_data, so a domain of value 1 is row 0; the
    // second index is the store month.
    const int64_t without_data =
        results.tally
            .no_data[static_cast<std::size_t>(domain) - 1][static_cast<std::size_t>(month)];
    line(err, "  warning: " + file.file.name + " holds " + std::to_string(file.cells) + " of the " +
                  std::to_string(usual) + " cells the other " + domain_word + " files hold: " +
                  count_of(in_window, "placed record has", "placed records have") +
                  " the month in their window, " + std::to_string(without_data) +
                  " of them on a cell it leaves out (the month counts as 0 for them)");
  }
}

// The values raised to the floor, one line per value column over every file.
void write_floored_values(TableOutput& err, const LoadingCheck& loading,
                          const std::vector<std::string>& last_names, bool is_verbose) {
  std::vector<int64_t> values;
  std::vector<int64_t> files;
  for (const MonthlyFileCheck& file : loading.files) {
    // Files may differ in their number of value columns, so the totals grow to the widest file met
    // so far and new columns start at 0.
    if (file.floored_by_column.size() > values.size()) {
      values.resize(file.floored_by_column.size(), 0);
      files.resize(file.floored_by_column.size(), 0);
    }
    for (std::size_t v = 0; v < file.floored_by_column.size(); ++v) {
      values[v] += file.floored_by_column[v];
      // Counts files rather than values: a file with 5 raised values in this column adds 5 to the
      // one total and 1 to the other.
      files[v] += file.floored_by_column[v] > 0 ? 1 : 0;
    }
  }
  for (std::size_t v = 0; v < values.size(); ++v) {
    if (values[v] == 0) continue;
    // A column beyond the names of the last file read is called by its position among the value
    // columns, counted from 1.
    const std::string name =
        v < last_names.size() ? last_names[v] : "value column " + std::to_string(v + 1);
    line(err, "  warning: " + name + ": " + count_of(values[v], "value", "values") +
                  " at or below 0 raised to 1e-30 in " + count_of(files[v], "file", "files") +
                  " (often a missing-value code)" +
                  (is_verbose ? "" : "; --verbose names the files"));
  }
}

void write_monthly_files(TableOutput& err, const CheckResults& results) {
  const LoadingCheck& loading = *results.loading;
  line(err, "monthly files:");
  for (const grid::Domain domain : grid::domains) {
    int found = 0;
    int looked_for = 0;
    for (const MonthlyFileCheck& file : loading.files) {
      if (file.file.domain != domain) continue;
      // Counted before the found test, so the heading can say how many of the expected files are
      // there.
      ++looked_for;
      found += file.is_found ? 1 : 0;
    }
    std::string text = "  " + std::string(grid::record_word(domain)) + ": " +
                       std::to_string(found) + " of " + std::to_string(looked_for) + " found";
    std::string missing;
    // The ranges are gathered on the heading line first; write_missing_months then walks the same
    // ranges again to give each its own line with the records concerned.
    for (const auto& [first, last] : missing_ranges(loading, domain)) {
      missing += (missing.empty() ? "" : ", ") + range_text(*first, *last);
    }
    if (!missing.empty()) text += "; missing " + missing + " (those months count as 0)";
    line(err, text);
    write_missing_months(err, results, domain);
  }
  // Partial files come after both lists of found and missing months, in a loop of their own, so
  // that the warnings stand together.
  for (const grid::Domain domain : grid::domains) write_partial_files(err, results, domain);
  std::vector<std::string> last_names;
  // The value columns start at the third column, and nfield itself is included. A header of fewer
  // than three columns leaves the list empty.
  for (int32_t i = 3; i <= loading.last_header.nfield; ++i) {
    last_names.emplace_back(loading.last_header.name(i));
  }
  write_floored_values(err, loading, last_names, results.is_verbose);
  for (const MonthlyFileCheck& file : loading.files) {
    // A missing file has been told of above and has no content to warn about.
    if (file.is_found) write_file_warnings(err, file, last_names, results.is_verbose);
  }
}

// "overwrite" or "create", for a monthly file the run would write through a value file.
std::string_view writing_of(const MonthlyFileBehind& link) {
  std::error_code error;
  // The form with an error code does not throw. When the path cannot be looked at it gives false,
  // and the word is then "create".
  return std::filesystem::exists(link.monthly_file, error) ? "overwrite" : "create";
}

// Gives the first link with this value file's name, or null when it leads to no monthly file. The
// pointer leads into `value_files`.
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
    // The link is looked at first, because a monthly file at the other end matters more than the
    // rows or the fault of the value file itself; such a file gets this one line only.
    if (const MonthlyFileBehind* link = monthly_file_behind(value_files, file.name)) {
      line(err, "  " + file.name + " is a link to " + link->monthly_file + ": the run would " +
                    std::string(writing_of(*link)) + " a monthly file");
      continue;
    }
    // This tests whether a count is present, not its size, so an existing file with 0 rows is
    // still reported as replaced.
    if (file.existing_rows) {
      line(err, "  would replace " + file.name + " (" +
                    count_of(*file.existing_rows, "row", "rows") + ")");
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
    // Each part brings its own leading "; ", so the result can be put straight after the verdict,
    // and is empty when there is nothing to add.
    text += "; it would " + std::string(writing_of(link)) + " " + link.monthly_file + " through " +
            link.value_file;
  }
  return text;
}

void write_roles(TableOutput& err, const HeaderCheck& header) {
  for (std::size_t tag = 0; tag < exposure::column_tags.size(); ++tag) {
    const std::string tag_name(exposure::column_tags[tag]);
    const int32_t column = exposure::column_of_tag(header.columns, tag);
    // Column 0 means the header has no column for this tag, so nothing is written for it.
    if (column == 0) continue;
    std::vector<int32_t> matches;
    for (std::size_t i = 0; i < header.names.size(); ++i) {
      if (exposure::column_role(header.names[i]) == tag) {
        // Columns are numbered from 1 in the report while the names are indexed from 0, hence the
        // 1 added here and taken away where a name is looked up.
        matches.push_back(static_cast<int32_t>(i + 1));
      }
    }
    line(err, "  " + tag_name + ": column " + std::to_string(column) + " (" +
                  header.names[static_cast<std::size_t>(column - 1)] + ")");
    // One match is the column already named above; a warning needs at least two to choose from.
    if (matches.size() < 2) continue;
    std::string text = "  warning: '" + tag_name + "' matched by columns";
    for (std::size_t i = 0; i < matches.size(); ++i) {
      const int32_t m = matches[i];
      // Columns 2, 5 and 7 are joined as "2 (...), 5 (...) and 7 (...)": the first gets a blank,
      // the last "and", those between a comma.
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
  // With no names there are no roles to list, so the ending is all there is to tell. A header that
  // has names but also an ending goes on below and gets its fault as the last line.
  if (header.names.empty() && header.ending) {
    line(err, "period table header: " + ending_text(*header.ending));
    return;
  }
  line(err, std::string("period table header (") + std::to_string(header.names.size()) +
                " columns): records located by " +
                (c.is_by_location() ? "latitude and longitude" : "GridX, GridY and which.bb"));
  write_roles(err, header);
  // All three grid columns must be there for the note; a table with only some of them could not be
  // placed by them.
  if (c.is_by_location() && c.icol_x != 0 && c.icol_y != 0 && c.icol_bb != 0) {
    line(err,
         "  note: both latitude/longitude and GridX/GridY/which.bb are present: the run places "
         "by latitude and longitude and never reads GridX, GridY or which.bb");
  }
  if (header.ending) line(err, "  fault: " + ending_text(*header.ending));
}

void write_kept_columns(TableOutput& err, const KeptColumns& kept) {
  for (const std::string& warning : kept.warnings()) line(err, "  warning: " + warning);
}

// Records outside the grids that would lie on them with latitude and longitude swapped, or with
// a minus sign before the longitude; blank lines.
void write_record_notes(TableOutput& err, const RecordTally& tally) {
  // Both notes share this tail, so each count is set against the same total, as in "3 of 10
  // records outside the grids". They are separate tallies and are not added together.
  const std::string outside =
      " of " + count_of(tally.outside_by_location, "record", "records") + " outside the grids";
  if (tally.would_lie_swapped > 0) {
    line(err, "  " + std::to_string(tally.would_lie_swapped) + outside +
                  " would lie on them with latitude and longitude swapped");
  }
  if (tally.would_lie_with_minus > 0) {
    line(err, "  " + std::to_string(tally.would_lie_with_minus) + outside +
                  " would lie on them with a minus sign before the longitude");
  }
  if (tally.blank_lines == 0) return;
  // A sole blank line at the very end gets its own wording, since it is usually just an extra line
  // end. With more than one, the first is named, as that is where reading would meet a blank line.
  if (tally.blank_lines == 1 && tally.is_last_line_blank()) {
    line(err, "  note: the last line, " + std::to_string(tally.last_line) +
                  ", is blank (a trailing blank line): the run stops at it");
    return;
  }
  line(err, "  note: " + count_of(tally.blank_lines, "blank line", "blank lines") +
                ", the first at line " + std::to_string(tally.first_blank_line) +
                (tally.is_last_line_blank() ? ", the last line among them" : "") +
                ": the run stops at a blank line");
}

void write_counts(TableOutput& err, const CheckResults& results) {
  line(err, "records: " + std::to_string(results.records));
  for (const OutcomeWords& words : outcome_table) {
    // The order of the lines follows outcome_table, while the count is found by the outcome's own
    // value, so the table can be reordered without mixing up the counts.
    const int64_t count = results.outcome_counts[static_cast<std::size_t>(words.outcome)];
    if (count == 0) continue;
    line(err, "  " + std::string(words.word) + ": " + std::to_string(count) + " (" +
                  std::string(words.meaning) + ")");
  }
  write_record_notes(err, results.tally);
}

// What --runnable changes, kind by kind, and whether the run would take the written table.
void write_changes(TableOutput& err, const CheckResults& results) {
  const RecordTally& tally = results.tally;
  const ChangeSet header_changes = results.header->changes;
  const bool has_changes = header_changes != 0 || tally.changed > 0 || tally.dropped > 0;
  // Without a runnable file the section is only an offer, so it is left out when nothing would
  // change. With a file it is written in any case, to confirm what was put there.
  if (results.runnable_path == nullptr && !has_changes) return;
  const std::string file = results.runnable_path != nullptr ? *results.runnable_path : "it";
  line(err, results.runnable_path != nullptr
                ? "runnable table " + file + ": the period table as the run can take it"
                : "--runnable FILE would write a table the run can take, with these changes:");
  for (const ChangeWords& words : change_table) {
    const int64_t records = tally.changes[static_cast<std::size_t>(words.change)];
    // A kind of change can occur in the header, in records or in both, and is told in one line,
    // for example "header and 2 records".
    const bool is_in_header = (header_changes & change_bit(words.change)) != 0;
    if (records == 0 && !is_in_header) continue;
    std::string where = is_in_header ? "header" : "";
    if (records > 0) {
      where += (is_in_header ? " and " : "") + count_of(records, "record", "records");
    }
    line(err, "  " + std::string(words.meaning) + ": " + where);
  }
  // Dropped records are taken from all records read: 100 records with 3 dropped leave 97 kept.
  const int64_t kept = results.records - tally.dropped;
  line(err, "  " + count_of(kept, "record", "records") + " kept (" + std::to_string(tally.changed) +
                " changed), " + std::to_string(tally.dropped) + " dropped");
  if (tally.still_ending > 0) {
    line(err, "  " + count_of(tally.still_ending, "kept record", "kept records") +
                  " would still end the run, the first at line " +
                  std::to_string(tally.first_still_ending_line) + " of standard input" +
                  " (changes: " + std::string(still_ends_run_word) + ")");
  } else if (results.run_ending &&
             (results.run_ending->file != standard_input_name || results.run_ending->line == 1)) {
    line(err, "  the run takes every kept record, but ends before the records (see the verdict)");
  } else {
    // Also reached when the run as checked ends at a record after the header, provided that no
    // kept record would still end it.
    line(err, "  the run would take " + file + " to its end");
  }
}

// A run that ends at a blank last line, of the period table or a monthly file, is told so.
std::string blank_line_note(const CheckResults& results) {
  const std::optional<RunEnding>& ending = results.run_ending;
  // An ending without a line cannot lie at a blank line. Leaving here also keeps its 0 from
  // matching a file whose blank_last_line is 0.
  if (!ending || ending->line == 0) return "";
  if (ending->file == standard_input_name) {
    return results.tally.is_last_line_blank() && ending->line == results.tally.last_line
               ? " (a trailing blank line)"
               : "";
  }
  for (const MonthlyFileCheck& file : results.loading->files) {
    // Both the name and the line have to agree, because another file may have its blank last line
    // at the same number.
    if (file.file.name == ending->file && file.blank_last_line == ending->line) {
      return " (a trailing blank line)";
    }
  }
  return "";
}

void write_windows(TableOutput& err, const WindowTotals& totals) {
  line(err, "windows: " + std::to_string(totals.windows) + " read, " +
                std::to_string(totals.persons) + " persons");
  line(err, "  with data in every month: " + std::to_string(totals.with_data_every_month));
  line(err, "  with no month of data: " + std::to_string(totals.with_no_data));
  // Looks up a total by the reason's value, so the wording below does not depend on the order in
  // which the reasons are declared.
  const auto lost = [&](LostReason reason) {
    return std::to_string(totals.lost[static_cast<std::size_t>(reason)]);
  };
  line(err, "  months lost: " + lost(LostReason::outside_years) + " outside the years, " +
                lost(LostReason::no_residence) + " with no residence, " +
                lost(LostReason::not_placed) + " not placed, " + lost(LostReason::no_data) +
                " with no data");
}

}  // namespace

std::string verdict_text(const std::optional<RunEnding>& run_ending) {
  namespace words = verdict_words;
  if (!run_ending) return std::string(words::ends_normally);
  // A stop is given by its code alone, without its diagnostic lines. An error has no code, so it
  // is given in full by ending_text, with the column and the offending text when a field's read
  // failed.
  if (const auto* stop = std::get_if<runtime::StopEnding>(&run_ending->ending)) {
    return std::string(words::would_stop) + where(*run_ending) + std::string(words::with_code) +
           std::string(stop->code);
  }
  return std::string(words::would_fail) + where(*run_ending) + std::string(words::with_message) +
         ending_text(*run_ending);
}

// The loading check and the header are read without a test and must be set. Value files, kept
// columns and windows are optional, and a null pointer leaves their section out. The verdict is
// written last, with the notes on a blank last line and on monthly files appended to the same
// line.
void write_summary(TableOutput& err, const CheckResults& results) {
  write_monthly_files(err, results);
  if (results.value_files != nullptr) write_value_files(err, *results.value_files);
  write_header(err, *results.header);
  if (results.kept != nullptr) write_kept_columns(err, *results.kept);
  write_counts(err, results);
  write_changes(err, results);
  if (results.windows != nullptr) write_windows(err, *results.windows);
  line(err, "verdict: " + verdict_text(results.run_ending) + blank_line_note(results) +
                monthly_files_written(results.value_files));
}

}  // namespace gridexposure::check
