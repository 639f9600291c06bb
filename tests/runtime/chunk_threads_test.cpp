#include "runtime/chunk_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "scratch_file.h"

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

// Lines of every ending, some longer than the reader's chunk of input, so that some come whole as
// they lie in what was read and some one by one: each chunk holds its lines as read_line gives
// them, followed by the margin, and knows the input line it starts at.
TEST(ChunkLines, HoldsTheLinesAsReadWithTheMarginAfterThem) {
  const std::string long_line(40, 'a');
  const std::string bytes = "1,2\r\n3,4\n" + long_line + "\n5\r6\n\n7";
  const std::vector<std::string> expected = {"1,2", "3,4", long_line, "5", "6", "", "7"};
  for (const std::size_t most : {std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
    SCOPED_TRACE("lines per chunk: " + std::to_string(most));
    testing_files::ScratchFile file(bytes);
    LineReader input(16);
    ASSERT_TRUE(input.open(10, file.path()));
    std::vector<std::string> lines;
    ChunkLines chunk;
    bool has_more = true;
    while (has_more) {
      has_more = chunk.fill(input, most, 8, 1);
      EXPECT_LE(chunk.count(), most);
      EXPECT_EQ(chunk.first_line_number, lines.size() + 1);
      for (std::size_t i = 0; i < chunk.count(); ++i) lines.emplace_back(chunk.line(i));
      ASSERT_GE(chunk.bytes.size(), 8u);
      EXPECT_EQ(std::string(chunk.bytes.end() - 8, chunk.bytes.end()), std::string(8, '\0'));
    }
    EXPECT_EQ(lines, expected);
  }
}

struct NumberedChunk {
  int number = 0;
  bool is_failing = false;
  bool is_done = false;
};

// Chunks worked on by several workers come back in the order they were filled; a chunk that
// fails is retired before any chunk after it, its failure thrown from there, and the pipeline is
// joined before its chunks go.
TEST(ChunkPipeline, RetiresInTheOrderFilledAndStopsOnAFailedChunk) {
  for (const int failing : {-1, 3}) {
    SCOPED_TRACE("failing chunk: " + std::to_string(failing));
    ChunkPipeline<NumberedChunk> pipeline(
        5, 4, 3, [] { return [](NumberedChunk& chunk) { return !chunk.is_failing; }; });
    ASSERT_TRUE(pipeline.has_threads());
    int filled = 0;
    std::vector<int> retired;
    auto fill = [&](NumberedChunk& chunk, bool& is_input_done) {
      chunk.number = filled;
      chunk.is_failing = filled == failing;
      is_input_done = ++filled == 40;
      return true;
    };
    auto retire = [&](NumberedChunk& chunk) {
      retired.push_back(chunk.number);
      if (chunk.is_failing) throw std::runtime_error("failed chunk");
      return true;
    };
    if (failing < 0) {
      pipeline.run(fill, retire);
    } else {
      EXPECT_THROW(pipeline.run(fill, retire), std::runtime_error);
    }
    const int expected_count = failing < 0 ? 40 : failing + 1;
    ASSERT_EQ(static_cast<int>(retired.size()), expected_count);
    for (int i = 0; i < expected_count; ++i) EXPECT_EQ(retired[i], i);
    EXPECT_LE(filled, expected_count + 4) << "no more than the chunks in hand are filled";
  }
}

}  // namespace
}  // namespace gridexposure::runtime
