// Working on period records ahead of the run, in chunks, on worker threads.
//
// The run reads the records in chunks of 1024 lines through the chunk pipeline
// (runtime/chunk_threads.h) and hands each to a worker, which judges and formats its records
// inside a WorkingAhead guard (runtime/thread_role.h), so that their write statements are
// captured and nothing ends on that thread. A worker first judges every record of its chunk by
// the run's judge (RecordRules::judge, the quick read first), then writes the placed ones, asking
// for each one's cell months a few records ahead so that the memory's latency hides behind the
// formatting. The run hands over each chunk's output in input order. A record that would end the
// run ends only its chunk: the run redoes it on its own thread, after the output of every record
// before it, so that it ends exactly where and as it would have. The result is that of
// RecordStage::process_one_by_one, byte for byte.
#pragma once

#include "exposure/period_records.h"
#include "runtime/line_reader.h"

namespace gridexposure::exposure {

// Worker threads beside the reading thread and the background writer, which do little but
// hand over lines and write: one fewer than the cores, at most 6, and none on a single core;
// under an address-space limit, only as many as the chunks of records of `nv` value files
// leave room for.
unsigned record_worker_count(int32_t nv);

// Every record of `input` through `stage`, worked on ahead by up to `workers` threads (one by
// one when the system gives none). Needs the output written in the background.
void process_in_chunks(runtime::LineReader& input, RecordStage& stage, unsigned workers);

}  // namespace gridexposure::exposure
