// Pieces of one table written out in the order they are queued, on a thread of its own, while
// the thread that queues them goes on: the reading thread of the record stage hands over a
// chunk's rows and reads and retires the next chunks meanwhile, waiting only before it fills
// the chunk whose rows are still going out. Without a thread to be had, a piece is written at
// once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string_view>

#include "check/table_output.h"
#include "runtime/parked_threads.h"

namespace gridexposure::check {

class QueuedWrites {
 public:
  explicit QueuedWrites(TableOutput& table);
  // Waits until every piece queued is written.
  ~QueuedWrites();
  QueuedWrites(const QueuedWrites&) = delete;
  QueuedWrites& operator=(const QueuedWrites&) = delete;

  // Queues `bytes`, which stay as they are until `wait_for` the number returned has returned.
  uint64_t add(std::string_view bytes);
  // Waits until the piece `add` numbered `ticket`, and every piece before it, is written.
  void wait_for(uint64_t ticket);

 private:
  void run();

  TableOutput& table_;
  std::mutex mutex_;
  std::condition_variable added_;
  std::condition_variable written_;
  std::deque<std::string_view> pieces_;
  uint64_t added_count_ = 0;
  uint64_t written_count_ = 0;
  bool is_ending_ = false;
  runtime::ThreadTeam thread_;  // last, so that it starts once the rest is there
};

}  // namespace gridexposure::check
