#include "check/monthly_check.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "runtime/line_fields.h"
#include "runtime/line_reader.h"
#include "runtime/report_registry.h"
#include "runtime/stream_numbers.h"
#include "text/field_splitter.h"

namespace gridexposure::check {
namespace {

// The cells of one domain that a file has listed so far.
class SeenCells {
 public:
  // True when (x, y) was listed before.
  bool note(int32_t x, int32_t y) {
    const std::size_t at = store::cell_index(x, y, grid::Domain::North);
    const bool was_seen = seen_[at];
    seen_[at] = true;
    return was_seen;
  }

 private:
  std::vector<bool> seen_ = std::vector<bool>(store::cells_per_domain, false);
};

std::vector<std::string> value_names(const store::MonthlyHeader& header) {
  std::vector<std::string> names;
  for (int32_t i = 3; i <= header.nfield; ++i) names.emplace_back(header.name(i));
  return names;
}

RunEnding ending_in_file(runtime::Ending ending, const std::string& file, int64_t line) {
  return RunEnding(std::move(ending), file, line);
}

// The read that the operating system refused (a directory of the file's name, say), as the
// run's fatal error of that read.
RunEnding refused_read(const runtime::LineReader& reader, int64_t line) {
  runtime::ErrorEnding error =
      runtime::error_at(runtime::Locus::on_stream(runtime::loading_statements::statement_read_row,
                                                  reader.stream(), reader.name()),
                        std::strerror(reader.deferred_error_number()));
  return ending_in_file(std::move(error), reader.name(), line);
}

class Loader {
 public:
  Loader(store::ConcentrationStore& store, store::CoverageMask& mask, LoadingCheck& check)
      : store_(store), mask_(mask), check_(check) {}

  void load(MonthlyFileCheck& file) {
    runtime::LineReader reader;
    reader.defer_read_errors();
    file.is_found = reader.open(runtime::monthly_file_stream, file.file.name);
    if (!file.is_found) return;
    store::MonthlyHeader header;
    if (auto ending = store::read_monthly_header(reader, header)) {
      fault_in_header(file, reader.has_deferred_error()
                                ? refused_read(reader, 1)
                                : ending_in_file(*ending, file.file.name, 1));
      return;
    }
    file.has_header = true;
    file.value_names = value_names(header);
    check_.last_header = header;
    if (!is_store_ready(file, reader, header)) return;
    load_rows(file, reader, header);
  }

 private:
  // The first file that opens creates the store; a later one must have its value columns.
  bool is_store_ready(MonthlyFileCheck& file, const runtime::LineReader& reader,
                      const store::MonthlyHeader& header) {
    if (store_.exists()) {
      auto ending = store::check_same_columns(reader, store_, header);
      if (ending) fault_in_header(file, ending_in_file(*ending, file.file.name, 1));
      return !ending;
    }
    if (auto ending = store::check_first_header(header)) {
      fault_in_header(file, ending_in_file(*ending, file.file.name, 1));
      return false;
    }
    store::create_store(store_, header);
    return true;
  }

  void load_rows(MonthlyFileCheck& file, runtime::LineReader& reader,
                 const store::MonthlyHeader& header) {
    SeenCells seen;
    runtime::LineFields row;
    std::string_view line;
    int64_t line_number = 1;
    while (reader.read_line(runtime::loading_statements::statement_read_row, line)) {
      ++line_number;
      ++file.rows;
      store::RowOutcome outcome =
          store::load_row(reader, line, header, file.file.year, file.file.month, file.file.domain,
                          store_, mask_, row);
      file.floored_values += outcome.floored;
      if (outcome.ending) {
        fault_in_row(file, row_fault(std::move(*outcome.ending), file, line_number,
                                     outcome.failed_column, row, header));
        continue;
      }
      if (seen.note(outcome.x, outcome.y)) ++file.repeated_cells;
    }
    if (reader.has_deferred_error()) fault_in_row(file, refused_read(reader, line_number + 1));
  }

  static RunEnding row_fault(runtime::Ending ending, const MonthlyFileCheck& file, int64_t line,
                             int32_t column, const runtime::LineFields& row,
                             const store::MonthlyHeader& header) {
    RunEnding fault = ending_in_file(std::move(ending), file.file.name, line);
    if (column > 0) {
      fault.column = column;
      fault.column_name = std::string(header.name(column));
      fault.field_text = std::string(text::without_trailing_blanks(row.field(column)));
    }
    return fault;
  }

  void fault_in_header(MonthlyFileCheck& file, RunEnding fault) {
    note_ending(fault);
    file.header_fault = std::move(fault);
  }

  void fault_in_row(MonthlyFileCheck& file, RunEnding fault) {
    note_ending(fault);
    ++file.row_fault_count;
    if (file.row_faults.size() < shown_row_faults) file.row_faults.push_back(std::move(fault));
  }

  void note_ending(const RunEnding& fault) {
    if (!check_.ending) check_.ending = fault;
  }

  store::ConcentrationStore& store_;
  store::CoverageMask& mask_;
  LoadingCheck& check_;
};

}  // namespace

LoadingCheck check_monthly_files(store::ConcentrationStore& store, store::CoverageMask& mask) {
  LoadingCheck check;
  for (store::MonthlyFile& file : store::monthly_files_in_order()) {
    MonthlyFileCheck file_check;
    file_check.file = std::move(file);
    check.files.push_back(std::move(file_check));
  }
  Loader loader(store, mask, check);
  for (MonthlyFileCheck& file : check.files) loader.load(file);
  if (!check.ending && !store.exists())
    check.ending = RunEnding(store::no_monthly_file(), "the monthly files");
  return check;
}

}  // namespace gridexposure::check
