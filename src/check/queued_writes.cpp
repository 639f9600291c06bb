/*
 * Passes pieces to a writer thread through a queue under a mutex: `add` numbers them from 1, `run`
 * writes them in that order and counts them, and `wait_for` sleeps until the count reaches its
 * number.
 */
#include "check/queued_writes.h"

namespace gridexposure::check {

// Without a thread, `add` writes each piece itself.
QueuedWrites::QueuedWrites(TableOutput& table) : table_(table) {
  thread_.add([this] { run(); });
}

QueuedWrites::~QueuedWrites() {
  if (thread_.empty()) return;
  {
    const std::lock_guard lock(mutex_);
    is_ending_ = true;
  }
  added_.notify_one();
  thread_.join();
}

uint64_t QueuedWrites::add(std::string_view bytes) {
  if (thread_.empty()) {
    table_.block(bytes);
    return ++added_count_;
  }
  uint64_t ticket = 0;
  {
    const std::lock_guard lock(mutex_);
    pieces_.push_back(bytes);
    ticket = ++added_count_;
  }
  added_.notify_one();
  return ticket;
}

void QueuedWrites::wait_for(uint64_t ticket) {
  if (thread_.empty()) return;
  std::unique_lock lock(mutex_);
  written_.wait(lock, [&] { return written_count_ >= ticket; });
}

void QueuedWrites::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    added_.wait(lock, [&] { return !pieces_.empty() || is_ending_; });
    // Ending counts only once the queue is empty, so pieces still queued at destruction are
    // written first.
    if (pieces_.empty()) return;
    const std::string_view bytes = pieces_.front();
    pieces_.pop_front();
    // Unlocked while writing, so `add` can queue meanwhile; the count rises only afterwards.
    lock.unlock();
    table_.block(bytes);
    lock.lock();
    ++written_count_;
    written_.notify_all();
  }
}

}  // namespace gridexposure::check
