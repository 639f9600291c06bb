#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

#include "runtime/parked_threads.h"

namespace gridexposure::runtime {

// Threads that take chunks of work in the order they are handed over and say when each is done.
// Each thread runs `work(threads)`: it takes chunks with `next()` until that gives nullptr (the
// threads are stopping) and marks each one it has finished with `finish()`. The owner hands
// chunks over with `submit()` and waits for one with `wait_until_done()`. `Chunk` has a
// `bool is_done`, false when it is handed over. Declare it after everything its work uses, the
// chunks too, so that its threads are joined first.
//
// `stop()` (and the destructor) hands out no further chunk: those still waiting stay as they
// are, and each thread ends once the chunk in its hands is finished. Chunks are handed out in
// the order they were submitted, so every chunk submitted before the last one handed out is
// still finished; an owner that stops on a failed chunk waits for none after it.
template <typename Chunk>
class ChunkThreads {
 public:
  ChunkThreads() = default;
  ChunkThreads(const ChunkThreads&) = delete;
  ChunkThreads& operator=(const ChunkThreads&) = delete;
  ~ChunkThreads() {
    stop();
    for (ParkedThread& thread : threads_) thread.join();
  }

  // Starts up to `count` threads; one the system refuses (too little memory, too many
  // processes) is simply not there.
  template <typename Work>
  void start(unsigned count, Work work) {
    for (unsigned i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this, work]() mutable { work(*this); });
      } catch (const std::exception&) {
        break;
      }
    }
  }

  bool has_threads() const { return !threads_.empty(); }

  void submit(Chunk& chunk) {
    {
      std::lock_guard lock(mutex_);
      if (is_stopping_) return;
      waiting_.push_back(&chunk);
    }
    work_ready_.notify_one();
  }

  void wait_until_done(const Chunk& chunk) {
    std::unique_lock lock(mutex_);
    chunk_done_.wait(lock, [&] { return chunk.is_done; });
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      is_stopping_ = true;
      waiting_.clear();
    }
    work_ready_.notify_all();
  }

  // The next chunk handed over, or nullptr once the threads are stopping.
  Chunk* next() {
    std::unique_lock lock(mutex_);
    work_ready_.wait(lock, [this] { return !waiting_.empty() || is_stopping_; });
    if (is_stopping_) return nullptr;
    Chunk* chunk = waiting_.front();
    waiting_.pop_front();
    return chunk;
  }

  void finish(Chunk& chunk) {
    {
      std::lock_guard lock(mutex_);
      chunk.is_done = true;
    }
    chunk_done_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable chunk_done_;
  std::deque<Chunk*> waiting_;
  bool is_stopping_ = false;
  std::vector<ParkedThread> threads_;
};

}  // namespace gridexposure::runtime
