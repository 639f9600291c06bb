// Threads of the process that outlive the work they are given: once a piece of work is done, its
// thread waits, parked, for the next one, so that a process that runs many times starts its
// threads once instead of at every run.
//
// `ParkedThread` is used as std::thread is: it is given its work when it is made and is joined
// once. The work starts in the floating-point environment of the thread that hands it over, as
// on a thread just started, and its callable is gone by the time `join()` returns; whatever the
// work sets on its thread it must set back itself (the thread roles do), so that the next work
// finds the thread as new. The parked threads are stopped and joined when the process ends.
//
// `ThreadTeam` is how the rest of the code takes threads: the threads of one piece of work, owned
// together and joined together, by `join()` or when the team goes, so that a team declared after
// everything its work touches is joined before any of that is freed, whatever ends the scope. A
// thread the system refuses is simply not in the team: its work is the caller's to do.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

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

class ThreadTeam {
 public:
  ThreadTeam() = default;
  // Joins every thread still in the team, as join() does.
  ~ThreadTeam() { join(); }
  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

  // Takes room for `count` more threads, so that adding them cannot fail for want of memory
  // once one of them runs; false when there is none.
  bool reserve(std::size_t count) noexcept;
  // Hands `work` to one more thread; false, `work` not run, when the system refuses the thread.
  template <typename Work>
  bool add(Work&& work) noexcept {
    if (!reserve(1)) return false;
    try {
      threads_.emplace_back(std::function<void()>(std::forward<Work>(work)));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  // Hands `work` to up to `count` more threads, each running its own copy; how many took it.
  template <typename Work>
  unsigned start(unsigned count, const Work& work) noexcept {
    if (!reserve(count)) return 0;
    unsigned started = 0;
    while (started < count && add(work)) ++started;
    return started;
  }

  std::size_t size() const { return threads_.size(); }
  bool empty() const { return threads_.empty(); }
  // Waits until every thread's work has returned; the team is then empty.
  void join();

 private:
  std::vector<ParkedThread> threads_;
};

}  // namespace gridexposure::runtime
