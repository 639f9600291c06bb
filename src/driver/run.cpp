#include "driver/run.h"

#include <cerrno>
#include <memory>
#include <new>

#include "exposure/output_tables.h"
#include "exposure/period_header.h"
#include "exposure/period_records.h"
#include "runtime/address_space.h"
#include "runtime/background_writer.h"
#include "runtime/floating_point_flags.h"
#include "runtime/line_reader.h"
#include "runtime/run_context.h"
#include "runtime/termination.h"
#include "store/concentration_store.h"
#include "store/monthly_files.h"

namespace gridexposure::driver {
namespace {

[[noreturn]] void end_out_of_memory() {
  runtime::os_error(ENOMEM, "Allocation would exceed memory limit");
}

// The period records, their statements written by the run's background writer while it lives.
// Memory that runs out here ends the run while the writer still lives: the report waits for the
// writer, and a failure the writer met first ends the run instead, as writing each statement when
// it was made would have.
void write_period_records(runtime::LineReader& input, const exposure::PeriodColumns& columns,
                          const store::CoverageMask& mask, const store::ConcentrationStore& store,
                          const exposure::OutputTables& tables) {
  runtime::BackgroundWriter writer(runtime::current_run().streams());
  try {
    exposure::process_period_records(input, columns, mask, store, tables);
  } catch (const std::bad_alloc&) {
    end_out_of_memory();
  }
  writer.settle();
}

void run_stages() {
  auto mask = std::make_unique<store::CoverageMask>();  // made with every cell uncovered
  store::ConcentrationStore store;
  store::MonthlyHeader header;
  store::load_monthly_files(store, *mask, header);

  exposure::OutputTables tables;
  tables.set_up(header);

  runtime::LineReader input;
  exposure::PeriodColumns columns = exposure::read_period_header(input);
  write_period_records(input, columns, *mask, store, tables);
  tables.close();
}

// Memory that the run needs beyond the store could not be had either.
int report_memory_exhausted() {
  try {
    end_out_of_memory();
  } catch (const runtime::RunEnded& ended) {
    return ended.exit_status;
  }
}

}  // namespace

int run_gridexposure(const runtime::RunSettings& settings) {
  runtime::fit_threads_to_address_space_limit();
  runtime::RunContext context(settings);
  const runtime::CurrentRun entered(context);
  runtime::clear_floating_point_flags();
  int exit_status = runtime::exit_normal;
  try {
    run_stages();
  } catch (const runtime::RunEnded& ended) {
    exit_status = ended.exit_status;
  } catch (const std::bad_alloc&) {
    exit_status = report_memory_exhausted();
  }
  return runtime::finish_run(exit_status);
}

}  // namespace gridexposure::driver
