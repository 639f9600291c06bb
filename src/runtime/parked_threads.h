// Threads of the process that outlive the work they are given: once a piece of work is done, its
// thread waits, parked, for the next one, so that a process that runs many times starts its
// threads once instead of at every run.
//
// `ParkedThread` is used as std::thread is: it is given its work when it is made and is joined
// once. The work starts in the floating-point environment of the thread that hands it over, as
// on a thread just started, and its callable is gone by the time `join()` returns; whatever the
// work sets on its thread it must set back itself (the thread roles do), so that the next work
// finds the thread as new. The parked threads are stopped and joined when the process ends.
#pragma once

#include <functional>

namespace gridexposure::runtime {

class ParkedThread {
 public:
  ParkedThread() = default;
  // Hands `work` to a parked thread, or to a new one when none is parked. Throws what
  // std::thread throws when the system refuses a thread (std::system_error), or std::bad_alloc.
  explicit ParkedThread(std::function<void()> work);
  ParkedThread(ParkedThread&& other) noexcept;
  ParkedThread& operator=(ParkedThread&& other) noexcept;
  ParkedThread(const ParkedThread&) = delete;
  ParkedThread& operator=(const ParkedThread&) = delete;
  // Like std::thread, one still joinable ends the process.
  ~ParkedThread();

  bool joinable() const { return slot_ != nullptr; }
  // Waits until the work has returned, then parks its thread again.
  void join();

  struct Slot;

 private:
  Slot* slot_ = nullptr;
};

}  // namespace gridexposure::runtime
