/*
 * Spreads numbered pieces of work over threads and, for tables, writes their rows in piece order.
 * share_out hands out the numbers through one atomic counter. write_in_order calls it round by
 * round, and a writer thread puts out one round while the next is made.
 */
#include "check/shared_work.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <vector>

#include "runtime/cores.h"
#include "runtime/parked_threads.h"

namespace gridexposure::check {
namespace {

constexpr unsigned most_threads = 14;
constexpr std::size_t pieces_per_thread = 3;

}  // namespace

unsigned sharing_threads() {
  // At least 1, so that taking the caller away in share_out cannot wrap below zero.
  return std::max(1u, std::min(runtime::usable_core_count(), most_threads));
}

void share_out(std::size_t count, const std::function<void(std::size_t piece)>& work) {
  if (count == 0) return;
  std::atomic<std::size_t> next{0};
  // One slot per piece, each written only by the thread that took the piece, so no lock is needed.
  // The team is joined at the end of the block below, before the slots are read.
  std::vector<std::exception_ptr> failures(count);
  auto take_pieces = [&] {
    for (std::size_t piece; (piece = next.fetch_add(1)) < count;) {
      try {
        work(piece);
      } catch (...) {
        failures[piece] = std::current_exception();
      }
    }
  };
  {
    const std::size_t helpers = std::min<std::size_t>(sharing_threads() - 1, count - 1);
    runtime::ThreadTeam threads;
    threads.start(static_cast<unsigned>(helpers), take_pieces);
    take_pieces();
  }
  // The lowest-numbered failure is rethrown, whichever happened first in time.
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void write_in_order(std::size_t count, TableOutput* table,
                    const std::function<void(std::size_t piece, TableOutput& rows)>& make) {
  // With 4 threads a round is 12 pieces, so 30 pieces go in rounds of 12, 12 and 6.
  const std::size_t round = std::max<std::size_t>(1, pieces_per_thread * sharing_threads());
  // Two sets of rows: one round is written out on a thread of its own while the next is made.
  std::array<std::vector<std::unique_ptr<TableOutput>>, 2> rows;
  for (auto& set : rows) {
    for (std::size_t i = 0; i < std::min(round, count); ++i) {
      set.push_back(std::make_unique<TableOutput>(TableOutput::in_memory));
    }
  }
  auto write_round = [table](const std::vector<std::unique_ptr<TableOutput>>& set,
                             std::size_t pieces) {
    for (std::size_t i = 0; i < pieces; ++i) table->block(set[i]->bytes());
  };
  runtime::ThreadTeam writer;  // after what it writes, so that it is joined first
  for (std::size_t first = 0, r = 0; first < count; first += round, r ^= 1) {
    const std::size_t pieces = std::min(round, count - first);
    std::vector<std::unique_ptr<TableOutput>>& set = rows[r];
    share_out(pieces, [&](std::size_t i) {
      set[i]->clear();
      make(first + i, *set[i]);
    });
    // Waiting for the previous round keeps the table in order and frees the other set, which the
    // next pass clears and fills.
    writer.join();
    if (table == nullptr) continue;
    const std::vector<std::unique_ptr<TableOutput>>* written = &set;
    if (!writer.add([&write_round, written, pieces] { write_round(*written, pieces); })) {
      write_round(set, pieces);  // a refused thread's part
    }
  }
}

}  // namespace gridexposure::check
