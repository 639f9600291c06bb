#include "runtime/parked_threads.h"

#include <pthread.h>

#include <cfenv>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace gridexposure::runtime {

// One thread of the process and the work handed to it.
struct ParkedThread::Slot {
  std::mutex mutex;
  std::condition_variable changed;
  std::function<void()> work;
  std::fenv_t environment{};
  bool has_work = false;
  bool is_done = false;
  bool is_stopping = false;
  std::thread thread;

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return has_work || is_stopping; });
      if (!has_work) return;
      std::function<void()> taken = std::move(work);
      work = nullptr;
      const std::fenv_t handed_over = environment;
      lock.unlock();
      std::fesetenv(&handed_over);
      taken();
      taken = nullptr;  // what the work holds goes before its end is told
      lock.lock();
      has_work = false;
      is_done = true;
      changed.notify_all();
    }
  }
};

namespace {

// Every thread started so far, and those parked among them. Made on the first use and gone at the
// process's end, when each parked thread is stopped and joined. A child forked from the process
// has none of them: it starts its own.
class ThreadPark {
 public:
  ThreadPark() {
    thread_park_while_made() = this;
    pthread_atfork(
        [] {
          if (ThreadPark* park = thread_park_while_made()) park->mutex_.lock();
        },
        [] {
          if (ThreadPark* park = thread_park_while_made()) park->mutex_.unlock();
        },
        [] {
          if (ThreadPark* park = thread_park_while_made()) {
            park->mutex_.unlock();
            park->forget_threads();
          }
        });
  }
  ThreadPark(const ThreadPark&) = delete;
  ThreadPark& operator=(const ThreadPark&) = delete;
  ~ThreadPark() {
    thread_park_while_made() = nullptr;
    for (const std::unique_ptr<ParkedThread::Slot>& slot : slots_) {
      {
        const std::lock_guard lock(slot->mutex);
        slot->is_stopping = true;
      }
      slot->changed.notify_all();
      slot->thread.join();
    }
  }

  ParkedThread::Slot* take() {
    const std::lock_guard lock(mutex_);
    if (!parked_.empty()) {
      ParkedThread::Slot* slot = parked_.back();
      parked_.pop_back();
      return slot;
    }
    // Room first, so that a thread once started is always kept and can always be parked.
    slots_.reserve(slots_.size() + 1);
    parked_.reserve(slots_.size() + 1);
    auto slot = std::make_unique<ParkedThread::Slot>();
    ParkedThread::Slot* started = slot.get();
    started->thread = std::thread([started] { started->run(); });
    slots_.push_back(std::move(slot));
    return started;
  }

  void park(ParkedThread::Slot* slot) {
    const std::lock_guard lock(mutex_);
    parked_.push_back(slot);
  }

  // The park of the process, once made.
  static ThreadPark*& thread_park_while_made() {
    static ThreadPark* made = nullptr;
    return made;
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<ParkedThread::Slot>> slots_;
  std::vector<ParkedThread::Slot*> parked_;

  // In a forked child: the threads were the parent's. Their slots are kept, never to be used or
  // freed, as the threads they name are not there to be joined.
  void forget_threads() {
    static auto* const forgotten = new std::vector<ParkedThread::Slot*>();
    for (std::unique_ptr<ParkedThread::Slot>& slot : slots_) forgotten->push_back(slot.release());
    slots_.clear();
    parked_.clear();
  }
};

ThreadPark& thread_park() {
  static ThreadPark park;
  return park;
}

}  // namespace

ParkedThread::ParkedThread(std::function<void()> work) {
  std::fenv_t environment;
  std::fegetenv(&environment);
  Slot* slot = thread_park().take();
  {
    const std::lock_guard lock(slot->mutex);
    slot->work = std::move(work);
    slot->environment = environment;
    slot->has_work = true;
    slot->is_done = false;
  }
  slot->changed.notify_all();
  slot_ = slot;
}

ParkedThread::ParkedThread(ParkedThread&& other) noexcept
    : slot_(std::exchange(other.slot_, nullptr)) {}

ParkedThread& ParkedThread::operator=(ParkedThread&& other) noexcept {
  if (slot_ != nullptr) std::terminate();
  slot_ = std::exchange(other.slot_, nullptr);
  return *this;
}

ParkedThread::~ParkedThread() {
  if (slot_ != nullptr) std::terminate();
}

void ParkedThread::join() {
  {
    std::unique_lock lock(slot_->mutex);
    slot_->changed.wait(lock, [this] { return slot_->is_done; });
    slot_->is_done = false;
  }
  thread_park().park(std::exchange(slot_, nullptr));
}

bool ThreadTeam::reserve(std::size_t count) noexcept {
  try {
    threads_.reserve(threads_.size() + count);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void ThreadTeam::join() {
  for (ParkedThread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace gridexposure::runtime
