#include "check/check_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "check/audit.h"
#include "check/cohort_map.h"
#include "check/kept_columns.h"
#include "check/monthly_check.h"
#include "check/option_files.h"
#include "check/options.h"
#include "check/period_check.h"
#include "check/person_records.h"
#include "check/person_windows.h"
#include "check/record_stage.h"
#include "check/residential_history.h"
#include "check/summary.h"
#include "check/table_output.h"
#include "check/tidy_tables.h"
#include "check/value_files_check.h"
#include "check/windows_file.h"
#include "exposure/record_rules.h"
#include "runtime/address_space.h"
#include "runtime/line_reader.h"
#include "runtime/report_registry.h"
#include "runtime/run_context.h"
#include "runtime/termination.h"
#include "store/concentration_store.h"

namespace gridexposure::check {
namespace {

// gridcheck's own failure: one line on standard error, exit status 2.
struct CannotCheck {
  std::string message;
};

struct OptionFiles {
  std::optional<TableOutput> long_table;
  std::optional<TableOutput> averages_table;
  std::optional<TableOutput> runnable_table;
  std::optional<TableOutput> persons_table;
  std::optional<TableOutput> history_table;
};

void open_option_file(const std::optional<std::string>& path, std::optional<TableOutput>& file) {
  if (!path) return;
  file.emplace();
  if (!TableOutput::open_file(*path, *file)) {
    throw CannotCheck{"cannot create " + *path + ": " + std::strerror(file->error_number())};
  }
}

void close_or_fail(TableOutput& output) {
  if (!output.close()) {
    throw CannotCheck{"cannot write " + output.name() + ": " +
                      std::strerror(output.error_number())};
  }
}

std::vector<std::string> value_names(const store::MonthlyHeader& header, int32_t nv) {
  std::vector<std::string> names;
  for (int32_t i = 3; i <= header.nfield && i - 2 <= nv; ++i) names.emplace_back(header.name(i));
  return names;
}

std::vector<std::string> value_file_names(const std::optional<ValueFilesCheck>& value_files) {
  std::vector<std::string> names;
  if (value_files) {
    for (const ValueFileCheck& file : value_files->files) names.push_back(file.name);
  }
  return names;
}

// Whether --windows names a file rather than the word for calendar years.
bool has_windows_file(const Options& options) {
  return options.windows_source && *options.windows_source != calendar_years_word;
}

// Whether the windows file is a regular file other than standard input: reading it changes
// nothing, so it may be read while the monthly files load, before the option files are known to
// clash with nothing. Any other file is read only once they are.
bool may_read_windows_early(const Options& options) {
  struct stat file {};
  struct stat input {};
  if (::stat(options.windows_source->c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return false;
  const int input_fd = runtime::current_run().descriptors().input;
  return ::fstat(input_fd, &input) != 0 || input.st_dev != file.st_dev ||
         input.st_ino != file.st_ino;
}

// The windows of a windows file, read before any file is created (a bad row changes nothing), and
// taken once the option files are known to be no file gridcheck writes or standard input: its
// faults are told after theirs.
class WindowsReading {
 public:
  explicit WindowsReading(const Options& options) : options_(options) {
    if (!has_windows_file(options) || !may_read_windows_early(options)) return;
    try {
      early_ = std::async(std::launch::async,
                          [path = *options.windows_source] { return read_windows_file(path); });
    } catch (const std::system_error&) {
      // A refused thread: the file is read when it is taken.
    }
  }

  std::optional<WindowPieces> take() {
    if (!has_windows_file(options_)) return {};
    try {
      if (early_.valid()) return early_.get();
      return read_windows_file(*options_.windows_source);
    } catch (const WindowsFileError& error) {
      throw CannotCheck{error.message};
    }
  }

 private:
  const Options& options_;
  std::future<WindowPieces> early_;  // waited for when it goes, whatever ends the check
};

// The person tables, from every record's facts once all are read.
void write_person_tables(const Options& options, std::optional<WindowPieces> windows,
                         CohortRecords& cohort, const store::ConcentrationStore& store,
                         const std::vector<std::string>& value_names, OptionFiles& files,
                         WindowTotals& totals) {
  cohort.group();
  if (options.windows_source) {
    if (!windows) windows = calendar_year_windows(cohort);
    TableOutput* table = files.persons_table ? &*files.persons_table : nullptr;
    totals = write_person_table(*windows, cohort, store, value_names, table);
    if (table != nullptr) close_or_fail(*table);
  }
  if (files.history_table) {
    write_history_table(cohort, *files.history_table);
    close_or_fail(*files.history_table);
  }
}

// Views of the names the loading holds.
std::vector<std::string_view> monthly_file_names(const LoadingCheck& loading) {
  std::vector<std::string_view> names;
  for (const MonthlyFileCheck& file : loading.files) names.push_back(file.file.name);
  return names;
}

int check_everything(const Options& options, TableOutput& audit, TableOutput& summary) {
  WindowsReading windows_reading(options);
  auto mask = std::make_unique<store::CoverageMask>();  // every cell uncovered
  store::ConcentrationStore store;
  const LoadingCheck loading = check_monthly_files(store, *mask);
  CheckResults results;
  results.loading = &loading;
  results.run_ending = loading.ending;
  // About 1 MB whatever the number of records, and only when a picture is asked for.
  std::unique_ptr<CohortMap> map;
  if (options.has_pictures()) {
    map = std::make_unique<CohortMap>();
    map->add_loading(loading, store, *mask);
  }

  const std::vector<std::string_view> monthly_names = monthly_file_names(loading);
  std::optional<ValueFilesCheck> value_files;
  if (loading.last_header.nfield >= 3) {
    value_files = check_value_files(loading.last_header);
    results.value_files = &*value_files;
    if (!results.run_ending) results.run_ending = value_files->ending;
    if (!results.run_ending) note_monthly_files_behind(*value_files, monthly_names);
  }
  // The option files are created only once they are known to be no file that is read or the
  // run's: creating one empties it.
  if (auto clash = option_file_clash(options, monthly_names, value_file_names(value_files))) {
    throw CannotCheck{*clash};
  }
  std::optional<WindowPieces> windows = windows_reading.take();
  OptionFiles files;
  open_option_file(options.long_path, files.long_table);
  open_option_file(options.averages_path, files.averages_table);
  open_option_file(options.runnable_path, files.runnable_table);
  open_option_file(options.persons_path, files.persons_table);
  open_option_file(options.history_path, files.history_table);

  runtime::LineReader input;
  input.defer_read_errors();
  const HeaderCheck header = check_period_header(input);
  results.header = &header;
  if (!results.run_ending) results.run_ending = header.ending;
  std::optional<KeptColumns> kept;
  if (!options.keep_columns.empty()) {
    try {
      kept.emplace(options.keep_columns, header);
    } catch (const KeptColumnMissing& missing) {
      throw CannotCheck{missing.message};
    }
    results.kept = &*kept;
  }
  const std::string_view kept_names = kept ? std::string_view(kept->header_text()) : "";

  RecordOutputs outputs{audit, files.long_table ? &*files.long_table : nullptr,
                        files.averages_table ? &*files.averages_table : nullptr,
                        value_names(loading.last_header, store.nv()), map.get()};
  if (files.runnable_table) {
    outputs.runnable_table = &*files.runnable_table;
    if (!header.runnable_line.empty() || !header.names.empty()) {
      outputs.runnable_table->text(header.runnable_line);
      outputs.runnable_table->end_row();
    }
  }
  results.is_verbose = options.is_verbose;
  results.runnable_path = options.runnable_path ? &*options.runnable_path : nullptr;
  std::optional<ValueTexts> value_texts;
  if (outputs.long_table != nullptr) {
    outputs.value_texts = &value_texts.emplace(store, outputs.value_names.size());
  }
  outputs.kept = kept ? &*kept : nullptr;
  TidyTables(outputs.value_names)
      .write_headers(outputs.long_table, outputs.averages_table, kept_names);
  write_audit_header(audit, kept_names);
  std::optional<CohortRecords> cohort;
  if (options.has_person_tables()) outputs.cohort = &cohort.emplace();
  check_records(input, header, *mask, store, outputs, results);
  if (input.has_deferred_error()) {
    throw CannotCheck{std::string("cannot read standard input: ") +
                      std::strerror(input.deferred_error_number())};
  }
  close_or_fail(audit);
  if (files.long_table) close_or_fail(*files.long_table);
  if (files.averages_table) close_or_fail(*files.averages_table);
  if (files.runnable_table) close_or_fail(*files.runnable_table);
  WindowTotals window_totals;
  if (cohort) {
    write_person_tables(options, std::move(windows), *cohort, store, outputs.value_names, files,
                        window_totals);
    if (options.windows_source) results.windows = &window_totals;
  }
  if (map) {
    if (auto failure = map->write(results.records, options.map_path, options.map_months_path)) {
      throw CannotCheck{*failure};
    }
  }
  write_summary(summary, results);
  const bool writes_a_monthly_file = value_files && !value_files->monthly_files_behind.empty();
  return results.run_ending || writes_a_monthly_file ? exit_run_ends_early : exit_run_ends_normally;
}

// In pieces, into the buffer the summary has already: the report of a memory that ran out
// must not need memory itself.
int report_cannot_check(TableOutput& summary, std::string_view message) {
  summary.text("gridcheck: ");
  summary.text(message);
  summary.text("\n");
  summary.flush();
  return exit_cannot_check;
}

int write_and_exit(TableOutput& out, const std::string& text, TableOutput& summary) {
  out.text(text);
  if (!out.flush()) {
    return report_cannot_check(
        summary, std::string("cannot write standard output: ") + std::strerror(out.error_number()));
  }
  return exit_run_ends_normally;
}

int check_with_outputs(std::span<const std::string_view> args,
                       const runtime::RunSettings& settings) {
  // The run's rules read standard input, and report what ends them, on these descriptors too.
  runtime::RunContext context(settings);
  const runtime::CurrentRun entered(context);
  TableOutput audit(settings.descriptors.output, "standard output");
  TableOutput summary(settings.descriptors.error, "standard error");
  Options options;
  try {
    options = parse_options(args);
  } catch (const UsageError& error) {
    summary.text("gridcheck: " + error.message + "\n" + std::string(usage_hint) + "\n");
    summary.flush();
    return exit_cannot_check;
  }
  if (options.is_help) return write_and_exit(audit, help_text(), summary);
  if (options.is_version) return write_and_exit(audit, version_text(), summary);
  int status = exit_cannot_check;
  try {
    status = check_everything(options, audit, summary);
  } catch (const CannotCheck& failure) {
    return report_cannot_check(summary, failure.message);
  } catch (const runtime::RunEnded&) {
    return exit_cannot_check;  // the report of the run's runtime is on standard error already
  } catch (const std::bad_alloc&) {
    return report_cannot_check(summary, "out of memory");
  }
  // A summary that cannot be written loses the verdict: gridcheck has not done its work.
  if (!summary.flush()) return exit_cannot_check;
  return status;
}

}  // namespace

void report_out_of_memory(int error_fd) {
  constexpr std::string_view report = "gridcheck: out of memory\n";
  static_cast<void>(::write(error_fd, report.data(), report.size()));
}

int run_gridcheck(std::span<const std::string_view> args, const runtime::RunSettings& settings) {
  runtime::fit_threads_to_address_space_limit();
  try {
    return check_with_outputs(args, settings);
  } catch (const std::bad_alloc&) {
    // Before the summary has its buffer, or while it reports.
    report_out_of_memory(settings.descriptors.error);
    return exit_cannot_check;
  }
}

}  // namespace gridexposure::check
