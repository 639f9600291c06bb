#include "runtime/chunk_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace gridexposure::runtime {
namespace {

struct Chunk {
  int number = 0;
  bool is_failing = false;
  bool is_done = false;
  std::atomic<bool> is_taken{false};
};

// The worker whose chunk fails stops the hand-out: the chunks submitted before it are all
// finished, none waiting after it is taken, and one submitted after the stop is never handed
// out. The owner, which waits for its chunks in order, meets the failure before any chunk that
// nobody will finish, and the pool is joined before the chunks go.
TEST(ChunkThreads, AFailedChunkStopsTheHandOutOfTheChunksAfterIt) {
  constexpr int chunk_count = 64;
  constexpr int failing = 5;
  std::vector<Chunk> chunks(chunk_count + 1);
  {
    ChunkThreads<Chunk> threads;
    threads.start(1, [](ChunkThreads<Chunk>& pool) {
      while (Chunk* chunk = pool.next()) {
        chunk->is_taken = true;
        if (chunk->is_failing) pool.stop();
        pool.finish(*chunk);
      }
    });
    ASSERT_TRUE(threads.has_threads());
    chunks[failing].is_failing = true;
    for (int i = 0; i < chunk_count; ++i) threads.submit(chunks[i]);
    for (int i = 0; i <= failing; ++i) threads.wait_until_done(chunks[i]);
    threads.submit(chunks[chunk_count]);
  }
  for (int i = 0; i <= failing; ++i) EXPECT_TRUE(chunks[i].is_done) << "chunk " << i;
  for (int i = failing + 1; i <= chunk_count; ++i)
    EXPECT_FALSE(chunks[i].is_taken) << "chunk " << i;
}

}  // namespace
}  // namespace gridexposure::runtime
