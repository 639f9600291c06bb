// What one run owns beside the data of its stages: the descriptors of its standard streams, the
// cores it may work on, how many records a thread working ahead takes at a time, and every output
// stream it opens (standard output among them).
//
// The routines of the runtime find these through `current_run()`: standard output, the streams
// opened by number, standard input of a line reader, the reports written to standard error and
// the number of worker threads all belong to the run in progress. A run makes its context current
// for as long as it lasts (`CurrentRun`); outside any run, a context of the process's own
// standard streams and cores is current. One run is in progress in a process at a time; the
// threads it starts share its context.
#pragma once

#include <cstddef>

#include "runtime/output_stream.h"

namespace gridexposure::runtime {

// The descriptors a run reads its period table from, writes its averages table to and reports
// on: the process's own standard streams, or any the caller opened.
struct StandardDescriptors {
  int input = 0;
  int output = 1;
  int error = 2;
};

// Each chunk costs the threads a few hand-overs, whatever its size; the chunks in flight hold
// their records' output, which bounds their size by the run's memory. With several workers the
// chunks in flight are many (two per worker and two more), and their memory sets the size; with
// one worker they are six, and chunks twice as large halve the hand-overs, whose cost on two
// cores comes out of the work's.
inline constexpr std::size_t default_records_per_chunk = 1024;
inline constexpr std::size_t one_worker_records_per_chunk = 2048;

struct RunSettings {
  StandardDescriptors descriptors;
  // The cores the run may use, which sizes its worker threads; 0 takes those this process may
  // run on.
  unsigned cores = 0;
  // Period records a thread working ahead of the run takes at a time; 0 sizes them by the
  // number of workers, as above.
  std::size_t records_per_chunk = 0;
};

class RunContext {
 public:
  explicit RunContext(const RunSettings& settings);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  const StandardDescriptors& descriptors() const { return descriptors_; }
  unsigned cores() const { return cores_; }
  std::size_t records_per_chunk(unsigned workers) const {
    if (records_per_chunk_ > 0) return records_per_chunk_;
    return workers == 1 ? one_worker_records_per_chunk : default_records_per_chunk;
  }
  StreamRegistry& streams() { return streams_; }

 private:
  StandardDescriptors descriptors_;
  unsigned cores_;
  std::size_t records_per_chunk_;  // 0: by the number of workers
  StreamRegistry streams_;
};

// The context of the run in progress, or the process's own outside any run.
RunContext& current_run();

// Makes `context` current for as long as the guard lives, then the one before it again.
class CurrentRun {
 public:
  explicit CurrentRun(RunContext& context);
  ~CurrentRun();
  CurrentRun(const CurrentRun&) = delete;
  CurrentRun& operator=(const CurrentRun&) = delete;

 private:
  RunContext* previous_;
};

}  // namespace gridexposure::runtime
