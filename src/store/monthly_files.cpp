#include "store/monthly_files.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/background_writer.h"
#include "runtime/cores.h"
#include "runtime/field_reads.h"
#include "runtime/floating_point_flags.h"
#include "runtime/line_fields.h"
#include "runtime/line_reader.h"
#include "runtime/output_stream.h"
#include "runtime/stream_numbers.h"
#include "runtime/termination.h"
#include "runtime/text_builder.h"

namespace gridexposure::store {
namespace {

namespace s = grid;

// Statements of the loading stage (numbers 100 to 199 belong to it).
constexpr int32_t statement_build_name = 101;
constexpr int32_t statement_reading_file_line = 102;
constexpr int32_t statement_reading_file_flush = 103;
constexpr int32_t statement_read_header = 104;
constexpr int32_t statement_too_few_fields_line = 105;
constexpr int32_t statement_nfield_line = 106;
constexpr int32_t statement_nfield_flush = 107;
constexpr int32_t statement_read_row = 108;
constexpr int32_t statement_corrupt_line = 109;
constexpr int32_t statement_corrupt_echo = 110;
constexpr int32_t statement_read_x = 111;
constexpr int32_t statement_read_y = 112;
constexpr int32_t statement_read_value = 113;

using RowFields = runtime::LineFields;

[[noreturn]] void fail_in_file(const runtime::LineReader& reader, int32_t statement,
                               const std::string& message) {
  runtime::runtime_error(runtime::Locus::on_stream(statement, reader.stream(), reader.name()),
                         message);
}

void read_header(runtime::LineReader& reader, MonthlyHeader& header) {
  std::string_view line = reader.read_line_or_end_of_file(statement_read_header);
  RowFields row;
  runtime::split_or_fail(reader, statement_read_header, line, row);
  header.nfield = row.count;
  for (int32_t i = 0; i < row.count; ++i) header.names[i] = row.fields[i];
}

void create_store_for_first_file(ConcentrationStore& store, const MonthlyHeader& header) {
  runtime::OutputStream& out = runtime::standard_output();
  if (header.nfield < s::fewest_header_fields) {
    runtime::write_list_directed(out, statement_too_few_fields_line,
                                 {"need more than two fields in data file"});
    runtime::stop("average marker0");
  }
  runtime::write_list_directed(out, statement_nfield_line, {"nfield3:", header.nfield});
  out.flush(statement_nfield_flush);
  store.create(header.nfield - 2);
}

void check_same_columns(const runtime::LineReader& reader, const ConcentrationStore& store,
                        const MonthlyHeader& header) {
  if (header.nfield - 2 == store.nv()) return;
  fail_in_file(reader, statement_read_header,
               "Header has " + std::to_string(header.nfield) + " fields, but the first monthly " +
                   "file opened has " + std::to_string(store.nv() + 2) +
                   ": every monthly file must have the same value columns");
}

[[noreturn]] void stop_for_corrupt_row(std::string_view line) {
  runtime::OutputStream& out = runtime::standard_output();
  runtime::write_list_directed(out, statement_corrupt_line,
                               {"corrupt line in data file. # fields wrong"});
  std::string echo = "**" + std::string(text::without_trailing_blanks(line)) + "**";
  runtime::write_list_directed(out, statement_corrupt_echo, {std::string_view(echo)});
  runtime::stop("log_average_marker0b");
}

int32_t read_cell_number(int32_t statement, std::string_view field, std::string_view what) {
  int32_t number = 0;
  if (!runtime::read_integer_or_fail(statement, field, number)) {
    runtime::fail_for_missing_value(statement, what);
  }
  return number;
}

void check_cell_in_store(const runtime::LineReader& reader, std::string_view line, int32_t x,
                         int32_t y) {
  if (x >= 1 && x <= s::cell_columns && y >= 1 && y <= s::cell_rows) return;
  fail_in_file(reader, statement_read_row,
               "Data row names cell x = " + std::to_string(x) + ", y = " + std::to_string(y) +
                   " outside the grid (x 1 to 102, y 1 to 108): " +
                   std::string(text::without_trailing_blanks(line)));
}

void load_row(const runtime::LineReader& reader, std::string_view line, const MonthlyHeader& header,
              int32_t year, int32_t month, s::Domain domain, ConcentrationStore& store,
              CoverageMask& mask, RowFields& row) {
  runtime::split_or_fail(reader, statement_read_row, line, row);
  if (row.count != header.nfield) stop_for_corrupt_row(line);
  int32_t x = read_cell_number(statement_read_x, row.fields[0], "the cell column x");
  int32_t y = read_cell_number(statement_read_y, row.fields[1], "the cell row y");
  check_cell_in_store(reader, line, x, y);
  std::size_t offset = store.offset(1, month, year, x, y, domain);
  for (int32_t v = 0; v < store.nv(); ++v) {
    float& element = store.element(offset + static_cast<std::size_t>(v));
    // A field that gives no value leaves the element as it was; the floor applies either way.
    runtime::read_real_or_fail(statement_read_value, row.fields[v + 2], element);
    element = with_floor(element);
  }
  mask.mark(x, y, domain);
}

void load_file(runtime::LineReader& reader, int32_t year, int32_t month, s::Domain domain,
               ConcentrationStore& store, CoverageMask& mask, MonthlyHeader& header) {
  read_header(reader, header);
  if (!store.exists()) {
    create_store_for_first_file(store, header);
  } else {
    check_same_columns(reader, store, header);
  }
  std::string_view line;
  RowFields row;
  while (reader.read_line(statement_read_row, line)) {
    load_row(reader, line, header, year, month, domain, store, mask, row);
  }
  reader.close();
}

struct MonthlyFile {
  int32_t year;
  int32_t month;
  s::Domain domain;
  std::string name;
};

// What a worker made of one file ahead of the run: whether it opened, whether loading it ends
// the run (the run then loads it again itself), its header and its floating-point flags.
struct LoadedAhead {
  bool is_opened = false;
  bool has_ended = false;
  MonthlyHeader header;
  runtime::FloatingPointFlags flags;
  bool is_done = false;
};

constexpr unsigned most_loading_workers = 8;

}  // namespace

// Pieces of the monthly file names: "PM_Zuvo_" + domain word + "CA4KM." + yyyy + mm + ".csv".
constexpr std::string_view file_name_prefix = "PM_Zuvo_";
constexpr std::string_view file_name_grid = "CA4KM.";
constexpr std::string_view file_name_suffix = ".csv";
constexpr std::size_t file_name_length = 256;

std::string monthly_file_name(int32_t year, int32_t month, grid::Domain domain) {
  std::array<char, file_name_length> text;
  std::string_view name = runtime::TextBuilder(statement_build_name, text)
                              .text(file_name_prefix)
                              .text(s::file_word(domain))
                              .text(file_name_grid)
                              .integer(year, 4)
                              .zero_padded(month, 2, 2)
                              .text(file_name_suffix)
                              .finish();
  return std::string(name);
}

namespace {

std::vector<MonthlyFile> monthly_files_in_order() {
  std::vector<MonthlyFile> files;
  for (int32_t year = s::iyear_start; year <= s::iyear_end; ++year) {
    for (int32_t month = 1; month <= s::months_per_year; ++month) {
      for (const s::Domain domain : s::domains) {
        files.push_back({year, month, domain, monthly_file_name(year, month, domain)});
      }
    }
  }
  return files;
}

void write_reading_file_line(const MonthlyFile& file) {
  runtime::OutputStream& out = runtime::standard_output();
  runtime::write_list_directed(out, statement_reading_file_line,
                               {"reading file:", std::string_view(file.name)});
  out.flush(statement_reading_file_flush);
}

// One (year, month, domain) as the run takes it: the progress line, then the file, if it opens.
void load_in_order(const MonthlyFile& file, runtime::LineReader& reader, ConcentrationStore& store,
                   CoverageMask& mask, MonthlyHeader& header) {
  write_reading_file_line(file);
  if (!reader.open(runtime::monthly_file_stream, file.name)) return;
  load_file(reader, file.year, file.month, file.domain, store, mask, header);
}

// Loads `file` on a worker thread: its values go straight into the store (no two files share an
// element) and its cells into the mask; whatever would end the run only ends this file.
void load_on_worker(const MonthlyFile& file, ConcentrationStore& store, CoverageMask& mask,
                    LoadedAhead& result) {
  runtime::StatementCapture discarded;
  runtime::capture_writes_on_this_thread(&discarded);
  runtime::clear_floating_point_flags();
  runtime::LineReader reader;
  result.is_opened = reader.open(runtime::monthly_file_stream, file.name);
  if (result.is_opened) {
    try {
      load_file(reader, file.year, file.month, file.domain, store, mask, result.header);
    } catch (...) {
      // Loading it ends the run, or memory ran out: the run loads this file again itself.
      result.has_ended = true;
    }
  }
  result.flags = runtime::current_floating_point_flags();
  runtime::capture_writes_on_this_thread(nullptr);
}

// The files after the first are loaded by worker threads, while the run walks them in their
// order: it writes each progress line, raises each file's floating-point flags, takes each
// header, and loads again itself a file whose loading ends the run, so that it ends exactly
// where and as it would have loading one file after the other.
void load_ahead(std::span<const MonthlyFile> files, unsigned workers, runtime::LineReader& reader,
                ConcentrationStore& store, CoverageMask& mask, MonthlyHeader& header) {
  std::vector<LoadedAhead> results(files.size());
  std::mutex mutex;
  std::condition_variable file_done;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    runtime::set_working_ahead_on_this_thread(true);
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
      try {
        load_on_worker(files[i], store, mask, results[i]);
      } catch (const std::bad_alloc&) {
        // Without memory for its reader the file is left to the run, which loads it itself.
        results[i].is_opened = true;
        results[i].has_ended = true;
      }
      std::lock_guard lock(mutex);
      results[i].is_done = true;
      file_done.notify_all();
    }
  };
  struct Joined {
    std::vector<std::thread> threads;
    std::atomic<std::size_t>& next;
    std::size_t count;
    ~Joined() {
      next.store(count);  // no further file is started when the run ends early
      for (std::thread& thread : threads) thread.join();
    }
  } pool{{}, next, files.size()};
  for (unsigned w = 0; w < workers; ++w) {
    try {
      pool.threads.emplace_back(work);
    } catch (const std::exception&) {
      break;  // a thread the system refuses is simply not there
    }
  }
  if (pool.threads.empty()) {
    for (const MonthlyFile& file : files) load_in_order(file, reader, store, mask, header);
    return;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    write_reading_file_line(files[i]);
    {
      std::unique_lock lock(mutex);
      file_done.wait(lock, [&] { return results[i].is_done; });
    }
    const LoadedAhead& result = results[i];
    if (!result.is_opened) continue;
    if (result.has_ended) {
      if (reader.open(runtime::monthly_file_stream, files[i].name)) {
        load_file(reader, files[i].year, files[i].month, files[i].domain, store, mask, header);
      }
      continue;
    }
    runtime::raise_floating_point_flags(result.flags);
    header = result.header;
  }
}

}  // namespace

void load_monthly_files(ConcentrationStore& store, CoverageMask& mask, MonthlyHeader& header) {
  const std::vector<MonthlyFile> files = monthly_files_in_order();
  std::size_t next = 0;
  runtime::LineReader reader;
  // Up to the first file that opens, which creates the store, one by one.
  while (next < files.size() && !store.exists()) {
    load_in_order(files[next++], reader, store, mask, header);
  }
  if (!store.exists()) {
    runtime::runtime_error(runtime::Locus::none(),
                           "No monthly concentration file could be opened: none of the 72 files "
                           "PM_Zuvo_NORTHCA4KM.201401.csv to PM_Zuvo_SOUTHCA4KM.201612.csv is in "
                           "the working directory");
  }
  const std::span<const MonthlyFile> later(files.begin() + static_cast<std::ptrdiff_t>(next),
                                           files.end());
  const unsigned workers = std::min(runtime::usable_core_count(), most_loading_workers);
  if (workers < 2) {
    for (const MonthlyFile& file : later) load_in_order(file, reader, store, mask, header);
    return;
  }
  load_ahead(later, workers, reader, store, mask, header);
}

}  // namespace gridexposure::store
