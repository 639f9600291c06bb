#include "check/monthly_check.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "check/audit_words.h"
#include "runtime/background_writer.h"
#include "runtime/cores.h"
#include "runtime/line_fields.h"
#include "runtime/line_reader.h"
#include "runtime/parked_threads.h"
#include "runtime/report_registry.h"
#include "runtime/stream_numbers.h"
#include "runtime/termination.h"
#include "runtime/thread_role.h"
#include "store/row_quick_read.h"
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

// Loads monthly files into the store and the mask, each file's findings and faults into its own
// check, so that files other than the one that creates the store can be loaded side by side.
class Loader {
 public:
  Loader(store::ConcentrationStore& store, store::CoverageMask& mask)
      : store_(store), mask_(mask) {}

  // Loads `file`; its header, when it is found, goes to `found_header`. `unopened` is a reader
  // that no file has opened, or nothing: a reader whose open fails is as it was made and serves
  // for the next file, so that the files that are not there take no reader of their own.
  void load(MonthlyFileCheck& file, std::optional<store::MonthlyHeader>& found_header,
            std::unique_ptr<runtime::LineReader>& unopened) {
    if (!unopened) {
      unopened = std::make_unique<runtime::LineReader>();
      unopened->defer_read_errors();
    }
    file.is_found = unopened->open(runtime::monthly_file_stream, file.file.name);
    if (!file.is_found) return;
    const std::unique_ptr<runtime::LineReader> opened = std::move(unopened);
    runtime::LineReader& reader = *opened;
    store::MonthlyHeader& header = found_header.emplace();
    if (auto ending = store::read_monthly_header(reader, header)) {
      file.header_fault = reader.has_deferred_error() ? refused_read(reader, 1)
                                                      : ending_in_file(*ending, file.file.name, 1);
      return;
    }
    file.has_header = true;
    file.value_names = value_names(header);
    if (!is_store_ready(file, reader, header)) return;
    load_rows(file, reader, header);
  }

 private:
  // The first file that opens creates the store; a later one must have its value columns.
  bool is_store_ready(MonthlyFileCheck& file, const runtime::LineReader& reader,
                      const store::MonthlyHeader& header) {
    if (store_.exists()) {
      auto ending = store::check_same_columns(reader, store_, header);
      if (ending) file.header_fault = ending_in_file(*ending, file.file.name, 1);
      return !ending;
    }
    if (auto ending = store::check_first_header(header)) {
      file.header_fault = ending_in_file(*ending, file.file.name, 1);
      return false;
    }
    create_store(header);
    return true;
  }

  // A store the memory cannot hold is gridcheck's own failure (std::bad_alloc), reported in its
  // one line rather than in the run's report; any other failure to create it reports as the run.
  void create_store(const store::MonthlyHeader& header) {
    {
      runtime::StatementCapture discarded;
      const runtime::WorkingAhead role(discarded);
      try {
        store::create_store(store_, header);
        return;
      } catch (const runtime::RunEnded& ended) {
        if (ended.exit_status == runtime::exit_os_error) throw std::bad_alloc();
      }
    }
    store::create_store(store_, header);
  }

  void load_rows(MonthlyFileCheck& file, runtime::LineReader& reader,
                 const store::MonthlyHeader& header) {
    SeenCells seen;
    runtime::LineFields row;
    std::string_view line;
    int64_t line_number = 1;
    bool is_last_blank = false;
    std::array<store::PlainRow, 256> plain_rows;
    for (;;) {
      // The plain rows the reader holds read ahead, loaded where they lie as the run loads them;
      // then the next row, whatever it holds, by the run's rules.
      const store::PlainRows plain =
          store::load_plain_rows(reader.buffered_lines(), header, file.file.year, file.file.month,
                                 file.file.domain, store_, mask_, plain_rows);
      reader.take_buffered_lines(plain.bytes, plain.rows);
      for (std::size_t i = 0; i < plain.rows; ++i) {
        ++line_number;
        ++file.rows;
        const store::PlainRow& plain_row = plain_rows[i];
        file.floored_values += plain_row.floored;
        if (plain_row.floored > 0) count_floored_by_column(file, plain_row.x, plain_row.y);
        note_cell(file, seen, plain_row.x, plain_row.y);
      }
      // A plain row is never blank.
      if (plain.rows > 0) is_last_blank = false;
      if (plain.rows == plain_rows.size()) continue;
      if (!reader.read_line(runtime::loading_statements::statement_read_row, line)) break;
      ++line_number;
      ++file.rows;
      store::RowOutcome outcome =
          store::load_row(reader, line, header, file.file.year, file.file.month, file.file.domain,
                          store_, mask_, row);
      file.floored_values += outcome.floored;
      if (outcome.floored > 0) count_floored_by_column(file, outcome.x, outcome.y);
      // A blank row is one that ends the run: only those are looked into.
      is_last_blank = outcome.ending && line.find_first_not_of(' ') == std::string_view::npos;
      if (outcome.ending) {
        fault_in_row(file, row_fault(std::move(*outcome.ending), file, line_number,
                                     outcome.failed_column, row, header));
        continue;
      }
      note_cell(file, seen, outcome.x, outcome.y);
    }
    if (is_last_blank) file.blank_last_line = line_number;
    if (reader.has_deferred_error()) fault_in_row(file, refused_read(reader, line_number + 1));
  }

  static void note_cell(MonthlyFileCheck& file, SeenCells& seen, int32_t x, int32_t y) {
    if (seen.note(x, y)) {
      ++file.repeated_cells;
    } else {
      ++file.cells;
    }
  }

  // The values of the row just loaded that were raised to the floor, per value column: each is
  // the floor now.
  void count_floored_by_column(MonthlyFileCheck& file, int32_t x, int32_t y) const {
    if (!store::is_store_cell(x, y)) return;
    const std::size_t offset =
        store_.offset(1, file.file.month, file.file.year, x, y, file.file.domain);
    file.floored_by_column.resize(static_cast<std::size_t>(store_.nv()), 0);
    for (int32_t v = 0; v < store_.nv(); ++v) {
      if (store_.element(offset + static_cast<std::size_t>(v)) == grid::smallest_concentration) {
        ++file.floored_by_column[static_cast<std::size_t>(v)];
      }
    }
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

  static void fault_in_row(MonthlyFileCheck& file, RunEnding fault) {
    ++file.row_fault_count;
    if (file.row_faults.size() < shown_row_faults) file.row_faults.push_back(std::move(fault));
  }

  store::ConcentrationStore& store_;
  store::CoverageMask& mask_;
};

// The first place at which loading `file` would end the run, if any.
const RunEnding* first_fault(const MonthlyFileCheck& file) {
  if (file.header_fault) return &*file.header_fault;
  return file.row_faults.empty() ? nullptr : &file.row_faults.front();
}

constexpr unsigned most_loading_threads = 8;

// Loads `files` side by side on up to `threads` threads (no two files share an element of the
// store, and the mask takes cells from several threads at once), each file's header into its
// place in `headers`. What a file's loading throws is thrown here once all are done, the first
// file's first.
void load_side_by_side(Loader& loader, std::span<MonthlyFileCheck> files,
                       std::span<std::optional<store::MonthlyHeader>> headers, unsigned threads) {
  std::vector<std::exception_ptr> failures(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    runtime::StatementCapture discarded;
    const runtime::WorkingAhead role(discarded);
    std::unique_ptr<runtime::LineReader> unopened;
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
      try {
        loader.load(files[i], headers[i], unopened);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  {
    runtime::ThreadTeam pool;
    if (pool.start(threads, work) == 0) work();
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace

LoadingCheck check_monthly_files(store::ConcentrationStore& store, store::CoverageMask& mask) {
  LoadingCheck check;
  std::vector<store::MonthlyFile> files = store::monthly_files_in_order();
  check.files.reserve(files.size());
  for (store::MonthlyFile& file : files) {
    MonthlyFileCheck file_check;
    file_check.file = std::move(file);
    check.files.push_back(std::move(file_check));
  }
  // Only the files found have one: a header is a hundred names.
  std::vector<std::optional<store::MonthlyHeader>> headers(check.files.size());
  Loader loader(store, mask);
  // One by one up to the file that creates the store, whose header every later file must match;
  // the rest side by side when there are cores for it.
  std::size_t next = 0;
  std::unique_ptr<runtime::LineReader> unopened;
  while (next < check.files.size() && !store.exists()) {
    loader.load(check.files[next], headers[next], unopened);
    ++next;
  }
  const unsigned threads = std::min(runtime::usable_core_count(), most_loading_threads);
  const std::span<MonthlyFileCheck> rest = std::span(check.files).subspan(next);
  if (threads >= 2) {
    load_side_by_side(loader, rest, std::span(headers).subspan(next), threads);
  } else {
    for (std::size_t i = next; i < check.files.size(); ++i) {
      loader.load(check.files[i], headers[i], unopened);
    }
  }
  for (std::size_t i = 0; i < check.files.size(); ++i) {
    const MonthlyFileCheck& file = check.files[i];
    if (file.has_header) check.last_header = *headers[i];
    if (!check.ending) {
      if (const RunEnding* fault = first_fault(file)) check.ending = *fault;
    }
  }
  if (!check.ending && !store.exists())
    check.ending = RunEnding(store::no_monthly_file(), std::string(monthly_files_name));
  return check;
}

}  // namespace gridexposure::check
