// The chunk pipeline, the one way records are worked on in parallel: lines of input are read in
// chunks, in input order; worker threads work on the chunks ahead (judge their records, make
// their output); the owner retires the chunks on its own thread in the order they were read, so
// that what it hands on is what working on one chunk after the other gives. The run's record
// stage (exposure/record_workers.cpp) and gridcheck's (check/record_stage.cpp) both use it,
// each with a chunk of its own that holds `ChunkLines lines` and `bool is_done`.
//
// The chunks are owned with the threads: a ChunkPipeline joins its threads before its chunks go,
// whatever ends it. A worker that fails a chunk stops the hand-out of chunks at once
// (ChunkThreads::stop): the owner, which retires in order, meets that failure before any chunk
// that nobody will work on, and ends with it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <vector>

#include "runtime/line_reader.h"
#include "runtime/parked_threads.h"

namespace gridexposure::runtime {

// The lines of one chunk, each followed by its LF or CR LF, the last then by a margin of zeros of
// the reader's choice, so that a reader that looks a few bytes past a line's end may take each
// line where it lies.
struct ChunkLines {
  std::vector<char> bytes;
  std::vector<std::size_t> line_ends;
  std::size_t first_line_number = 0;  // of the input

  std::size_t count() const { return line_ends.size(); }
  std::string_view line(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : after_line_end(bytes, line_ends[i - 1]);
    return {bytes.data() + begin, line_ends[i] - begin};
  }
  // Fills the lines anew with up to `most` lines of `input`, the last followed by `margin`
  // zeros; a read the system refuses is the fatal error of `statement`, unless the input defers
  // it. False once the input has no line left after them.
  bool fill(LineReader& input, std::size_t most, std::size_t margin, int32_t statement) {
    bytes.clear();
    line_ends.clear();
    first_line_number = input.line_number() + 1;
    const bool has_more = read(input, most, statement);
    bytes.resize(bytes.size() + margin, 0);
    return has_more;
  }

 private:
  // Whole lines as they lie in what the input read already, one by one where they do not.
  bool read(LineReader& input, std::size_t most, int32_t statement) {
    std::string_view line;
    while (count() < most) {
      if (input.read_whole_lines(most - count(), bytes, line_ends) > 0) continue;
      if (!input.read_line(statement, line)) return false;
      bytes.insert(bytes.end(), line.begin(), line.end());
      line_ends.push_back(bytes.size());
      bytes.push_back('\n');
    }
    return true;
  }
};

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
    threads_.join();
  }

  // Starts up to `count` threads; one the system refuses (too little memory, too many
  // processes) is simply not there.
  template <typename Work>
  void start(unsigned count, Work work) {
    try {
      threads_.start(count, [this, work]() mutable { work(*this); });
    } catch (const std::exception&) {
      // No room for the work's copy: no thread, and the owner works alone.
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
  ThreadTeam threads_;
};

// The pipeline: `chunk_count` chunks, up to `in_hands` of them with the workers at once; the
// others are being retired or wait for what they handed on to be done with.
template <typename Chunk>
class ChunkPipeline {
 public:
  // Starts up to `workers` threads. Each makes its own worker by `make_worker()` on its thread
  // (its row, its sums: what it keeps from one chunk to the next, which must not throw), then
  // calls `worker(chunk)` on every chunk it takes; a call that returns false has failed the
  // chunk, and no further chunk is handed out.
  template <typename MakeWorker>
  ChunkPipeline(std::size_t chunk_count, std::size_t in_hands, unsigned workers,
                MakeWorker make_worker)
      : chunks_(chunk_count), in_hands_(in_hands) {
    threads_.start(workers, [make_worker](Threads& threads) {
      auto worker = make_worker();
      while (Chunk* chunk = threads.next()) {
        if (!worker(*chunk)) threads.stop();
        threads.finish(*chunk);
      }
    });
  }

  bool has_threads() const { return threads_.has_threads(); }

  // Works through the input: `fill(chunk, is_input_done)` fills the next chunk in input order
  // (false when it holds nothing to hand over) and sets `is_input_done` once the input has no
  // more; each chunk handed over is worked on by a worker, then `retire(chunk)` takes it on this
  // thread in the order they were filled (false: read no further, retire what is out). What
  // either throws ends the pipeline's work with it; a chunk a worker failed must end it so,
  // `retire` throwing what failed it, as no chunk after it is worked on.
  template <typename Fill, typename Retire>
  void run(Fill fill, Retire retire) {
    std::size_t filled = 0;
    std::size_t retired = 0;
    bool is_input_done = false;
    for (;;) {
      while (!is_input_done && filled - retired < in_hands_) {
        Chunk& chunk = chunks_[filled % chunks_.size()];
        chunk.is_done = false;
        if (!fill(chunk, is_input_done)) break;
        threads_.submit(chunk);
        ++filled;
      }
      if (filled == retired) return;
      Chunk& oldest = chunks_[retired % chunks_.size()];
      threads_.wait_until_done(oldest);
      ++retired;
      if (!retire(oldest)) is_input_done = true;
    }
  }

 private:
  using Threads = ChunkThreads<Chunk>;

  std::vector<Chunk> chunks_;
  std::size_t in_hands_;
  Threads threads_;  // last, so that its threads are joined before the chunks go
};

}  // namespace gridexposure::runtime
