#include "driver/run.h"

#include <cfenv>
#include <memory>

#include "exposure/output_tables.h"
#include "exposure/period_header.h"
#include "exposure/period_records.h"
#include "store/concentration_store.h"
#include "store/monthly_files.h"
#include "text/background_writer.h"
#include "text/line_reader.h"
#include "text/termination.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace gridexposure::driver {
namespace {

void clear_floating_point_flags() {
  std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
  constexpr unsigned denormal_operand_bit = 0x02;
  _mm_setcsr(_mm_getcsr() & ~denormal_operand_bit);
#endif
}

void run_stages() {
  auto mask = std::make_unique<store::CoverageMask>();
  mask->clear();
  store::ConcentrationStore store;
  store::MonthlyHeader header;
  store::load_monthly_files(store, *mask, header);

  exposure::OutputTables tables;
  tables.set_up(header);

  text::LineReader input;
  exposure::PeriodColumns columns = exposure::read_period_header(input);
  text::begin_background_writing();
  exposure::process_period_records(input, columns, *mask, store, tables);
  text::end_background_writing();
  tables.close();
}

}  // namespace

int run_gridexposure() {
  clear_floating_point_flags();
  int exit_status = text::exit_normal;
  try {
    run_stages();
  } catch (const text::RunEnded& ended) {
    exit_status = ended.exit_status;
  }
  return text::finish_run(exit_status);
}

}  // namespace gridexposure::driver
