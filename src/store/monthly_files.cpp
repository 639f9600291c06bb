#include "store/monthly_files.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/background_writer.h"
#include "runtime/cores.h"
#include "runtime/ending.h"
#include "runtime/floating_point_flags.h"
#include "runtime/line_fields.h"
#include "runtime/line_reader.h"
#include "runtime/output_stream.h"
#include "runtime/parked_threads.h"
#include "runtime/report_registry.h"
#include "runtime/stream_numbers.h"
#include "runtime/termination.h"
#include "runtime/thread_role.h"

namespace gridexposure::store {
namespace {

namespace s = grid;

using namespace runtime::loading_statements;

void create_store_for_first_file(ConcentrationStore& store, const MonthlyHeader& header) {
  runtime::OutputStream& out = runtime::standard_output();
  runtime::write_list_directed(out, statement_nfield_line, {"nfield3:", header.nfield});
  out.flush(statement_nfield_flush);
  // Piece codes serve only records written by worker threads, which need a second core and a
  // regular file as standard output.
  create_store(store, header, out.is_buffered() && runtime::usable_core_count() >= 2);
}

// Loads the file open in `reader`; how loading it ends the run, if it does.
std::optional<runtime::Ending> load_file(runtime::LineReader& reader, int32_t year, int32_t month,
                                         grid::Domain domain, ConcentrationStore& store,
                                         CoverageMask& mask, MonthlyHeader& header) {
  if (auto ending = read_monthly_header(reader, header)) return ending;
  if (!store.exists()) {
    if (auto ending = check_first_header(header)) return ending;
    create_store_for_first_file(store, header);
  } else if (auto ending = check_same_columns(reader, store, header)) {
    return ending;
  }
  if (auto ending = load_rows(reader, header, year, month, domain, store, mask)) return ending;
  reader.close();
  return std::nullopt;
}

// What a worker made of one file ahead of the run: whether it opened, whether loading it ends
// the run (the run then loads it again itself), its header and its floating-point flags. The
// header is made only for a file that opens: most of the 72 are usually not there.
struct LoadedAhead {
  bool is_opened = false;
  bool has_ended = false;
  std::unique_ptr<MonthlyHeader> header;
  runtime::FloatingPointFlags flags;
  bool is_done = false;
};

constexpr unsigned most_loading_workers = 8;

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
  if (auto ending = load_file(reader, file.year, file.month, file.domain, store, mask, header)) {
    runtime::end_run(*ending);
  }
}

// Loads `file` on a worker thread: its values go straight into the store (no two files share an
// element) and its cells into the mask; whatever would end the run only ends this file.
void load_on_worker(const MonthlyFile& file, ConcentrationStore& store, CoverageMask& mask,
                    LoadedAhead& result) {
  runtime::StatementCapture discarded;
  const runtime::WorkingAhead role(discarded);
  const runtime::FloatingPointFlagsApart flags_apart;
  runtime::LineReader reader;
  result.is_opened = reader.open(runtime::monthly_file_stream, file.name);
  if (result.is_opened) {
    try {
      result.header = std::make_unique<MonthlyHeader>();
      result.has_ended =
          load_file(reader, file.year, file.month, file.domain, store, mask, *result.header)
              .has_value();
    } catch (...) {
      // Memory ran out, or the system refused a read: the run loads this file again itself.
      result.has_ended = true;
    }
  }
  result.flags = flags_apart.raised();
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
  runtime::ThreadTeam pool;
  // Before the pool is joined, however the run goes on or ends: no further file is started.
  struct StopFirst {
    std::atomic<std::size_t>& next;
    std::size_t count;
    ~StopFirst() { next.store(count); }
  } stop_first{next, files.size()};
  pool.start(workers, work);
  if (pool.empty()) {
    for (const MonthlyFile& file : files) load_in_order(file, reader, store, mask, header);
    return;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    write_reading_file_line(files[i]);
    {
      std::unique_lock lock(mutex);
      file_done.wait(lock, [&] { return results[i].is_done; });
    }
    LoadedAhead& result = results[i];
    if (!result.is_opened) continue;
    if (result.has_ended) {
      // The run loads it again itself, so that it ends exactly as loading one by one does.
      if (reader.open(runtime::monthly_file_stream, files[i].name)) {
        const MonthlyFile& file = files[i];
        if (auto ending =
                load_file(reader, file.year, file.month, file.domain, store, mask, header)) {
          runtime::end_run(*ending);
        }
      }
      continue;
    }
    runtime::raise_floating_point_flags(result.flags);
    header = std::move(*result.header);
  }
}

}  // namespace

void load_monthly_files(ConcentrationStore& store, CoverageMask& mask, MonthlyHeader& header) {
  // The same 72 names in every run of the process, made once.
  static const std::vector<MonthlyFile> files = monthly_files_in_order();
  std::size_t next = 0;
  runtime::LineReader reader;
  // Up to the first file that opens, which creates the store, one by one.
  while (next < files.size() && !store.exists()) {
    load_in_order(files[next++], reader, store, mask, header);
  }
  if (!store.exists()) runtime::end_run(no_monthly_file());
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
