// What the calling thread is to the run. The run's own thread applies its write statements (or
// hands them to the writer thread) and ends the run at a stop or fatal error. A thread working
// ahead of the run, on period records or on monthly files, ends nothing and writes nothing: its
// stops and fatal errors only throw `RunEnded`, and its write statements go into its
// StatementCapture, which the run hands over in order. The run then redoes, on its own thread,
// the piece of work that ended, so that it ends exactly where and as it would have.
#pragma once

namespace gridexposure::runtime {

class StatementCapture;

// Makes the calling thread work ahead of the run, its write statements going into `capture`,
// for as long as the guard lives; the thread's previous role comes back when it ends, whether
// the work returns or throws. `capture` must outlive the guard.
class WorkingAhead {
 public:
  explicit WorkingAhead(StatementCapture& capture);
  ~WorkingAhead();
  WorkingAhead(const WorkingAhead&) = delete;
  WorkingAhead& operator=(const WorkingAhead&) = delete;

 private:
  StatementCapture* previous_capture_;
};

// Whether the calling thread works ahead of the run: a stop or fatal error only throws.
bool is_working_ahead_on_this_thread();
// Where the calling thread's write statements go instead of their streams; nullptr on the run's
// own thread (and on the writer thread), whose statements are applied.
StatementCapture* writes_capture_of_this_thread();

}  // namespace gridexposure::runtime
