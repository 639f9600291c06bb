// Files given disk space beyond their end just before a write-out (fallocate, keeping the size),
// so that a signal that ends the process in the middle of one leaves no space beyond any file's
// end: SIGINT, SIGTERM or SIGHUP waits for the write-outs under way, gives back the space beyond
// the end of every such file still open, then ends the process as the signal would have. A
// signal the process was started ignoring stays ignored, and one with a handler of its own
// keeps it.
#pragma once

#include <signal.h>

namespace gridexposure::runtime {

// From now until `forget_space_taken_ahead(fd)`, the file open on `fd` may hold space beyond
// its end. At most a few dozen files are watched at once (more are simply not).
void watch_space_taken_ahead(int fd);
void forget_space_taken_ahead(int fd);

// Held around a write-out that takes its space first: the ending signals wait on this thread
// until it ends, and once one has come no more space is taken.
class WriteTakingSpace {
 public:
  WriteTakingSpace();
  ~WriteTakingSpace();
  WriteTakingSpace(const WriteTakingSpace&) = delete;
  WriteTakingSpace& operator=(const WriteTakingSpace&) = delete;

  // False once an ending signal has come: the write-out then finds its space as it goes.
  bool may_take_space() const { return may_take_space_; }

 private:
  bool may_take_space_ = false;
  sigset_t saved_mask_;
};

// Gives back the disk space beyond the end of the file open on `fd` (async-signal-safe).
void give_back_space_beyond_end(int fd);

}  // namespace gridexposure::runtime
