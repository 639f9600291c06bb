// The records of standard input, judged and written in input order: each record's audit row,
// its line of the runnable table, and for a record the run would place its rows of the tidy
// tables.
//
// Records are read in chunks of lines through the run's chunk pipeline (runtime/chunk_threads.h)
// and worked on ahead by worker threads (one per usable core, up to 14, none on a single core;
// under an address-space limit only as many as the room left holds), each with a record check
// of its own; the rules are the run's and keep nothing between records. The reading thread
// hands the chunks out and writes what they made in input order, so the output is that of
// checking one record after the other: a worker writes every row as reached, and the reading
// thread, which alone knows where the run would end, writes `reached` as "no" and leaves out
// the tidy rows of every record after that end. With 4 workers or more, a chunk's tidy rows are
// queued to threads of their own, one per table, while the reading thread goes on with the
// audit and the next chunks.
#pragma once

#include <string>
#include <vector>

#include "check/cohort_map.h"
#include "check/kept_columns.h"
#include "check/period_check.h"
#include "check/person_records.h"
#include "check/summary.h"
#include "check/table_output.h"
#include "check/value_texts.h"
#include "runtime/line_reader.h"
#include "store/concentration_store.h"

namespace gridexposure::check {

struct RecordOutputs {
  TableOutput& audit;
  TableOutput* long_table = nullptr;        // --long, when asked for
  TableOutput* averages_table = nullptr;    // --averages, when asked for
  std::vector<std::string> value_names;     // of the tidy tables' value columns
  CohortMap* map = nullptr;                 // the pictures, when asked for
  const ValueTexts* value_texts = nullptr;  // the cell months as --long rows, for --long
  TableOutput* runnable_table = nullptr;    // --runnable, when asked for
  const KeptColumns* kept = nullptr;        // --keep, when asked for
  CohortRecords* cohort = nullptr;          // every record's facts, for the person tables
};

// Checks every record line of `input` after its header. `results` brings where the run would
// end before the records, if it does, and takes the counts and the ending of the records.
void check_records(runtime::LineReader& input, const HeaderCheck& header,
                   const store::CoverageMask& mask, const store::ConcentrationStore& store,
                   RecordOutputs& outputs, CheckResults& results);

}  // namespace gridexposure::check
